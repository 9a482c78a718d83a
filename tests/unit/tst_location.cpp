#include "engine/record/Location.h"

#include <QTest>

using namespace Qt::StringLiterals;
using record::Location;

namespace {

Location server(const QString& user, const QString& host, int port, const QString& database) {
    return {Location::Kind::Server, QString(), user, host, port, database};
}

Location file(const QString& path) {
    return Location::file(path);
}

} // namespace

Q_DECLARE_METATYPE(Location)

class LocationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aLocationIsAFileOrAServer_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Location>("expected");
        QTest::addColumn<QString>("shown");
        QTest::newRow("full address") << u"postgresql://krn@10.0.0.5:5433/linie"_s
                                      << server(u"krn"_s, u"10.0.0.5"_s, 5433, u"linie"_s)
                                      << u"postgresql://krn@10.0.0.5:5433/linie"_s;
        QTest::newRow("port 5432 when none is given")
            << u"postgresql://krn@db.werk.example/linie"_s
            << server(u"krn"_s, u"db.werk.example"_s, 5432, u"linie"_s)
            << u"postgresql://krn@db.werk.example:5432/linie"_s;
        QTest::newRow("short scheme")
            << u"postgres://krn@db:6000/linie_3"_s << server(u"krn"_s, u"db"_s, 6000, u"linie_3"_s)
            << u"postgresql://krn@db:6000/linie_3"_s;
        QTest::newRow("IPv6 in brackets") << u"postgresql://krn@[fd00::5]:5433/linie"_s
                                          << server(u"krn"_s, u"fd00::5"_s, 5433, u"linie"_s)
                                          << u"postgresql://krn@[fd00::5]:5433/linie"_s;
        QTest::newRow("no user: libpq's default")
            << u"postgresql://localhost/linie"_s << server({}, u"localhost"_s, 5432, u"linie"_s)
            << u"postgresql://localhost:5432/linie"_s;
        QTest::newRow("a file") << u"linie.sqlite"_s << file(u"linie.sqlite"_s)
                                << u"linie.sqlite"_s;
        QTest::newRow("a path with @ and :") << u"/mnt/station@2/produktion:alt.sqlite"_s
                                             << file(u"/mnt/station@2/produktion:alt.sqlite"_s)
                                             << u"/mnt/station@2/produktion:alt.sqlite"_s;
    }

    void aLocationIsAFileOrAServer() {
        QFETCH(QString, text);
        QFETCH(Location, expected);
        QFETCH(QString, shown);
        const record::ParsedLocation parsed = record::parseLocation(text);
        QVERIFY2(parsed.location, qPrintable(parsed.refusal));
        QVERIFY(*parsed.location == expected);
        QCOMPARE(parsed.location->display(), shown);
    }

    void wrongAddressesAreRefusedWithoutRepeatingThem_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("secret");
        QTest::newRow("password") << u"postgresql://krn:Geheim99@db:5432/linie"_s
                                  << u"ein Passwort gehört nicht in die Adresse"_s << u"Geheim99"_s;
        QTest::newRow("password with @ and /")
            << u"postgresql://krn:a/b@c@db/linie"_s << u"ein Passwort gehört nicht in die Adresse"_s
            << u"a/b@c"_s;
        QTest::newRow("options") << u"postgresql://krn@db/linie?password=Geheim99"_s
                                 << u"keine Optionen"_s << u"Geheim99"_s;
        QTest::newRow("sslmode option") << u"postgresql://krn@db/linie?sslmode=disable"_s
                                        << u"keine Optionen"_s << u"sslmode"_s;
        QTest::newRow("other scheme")
            << u"mysql://krn@db/linie"_s << u"nur eine Datei oder postgresql://"_s << u"mysql"_s;
        QTest::newRow("no database")
            << u"postgresql://krn@db:5432"_s << u"Rechner oder Datenbank fehlt"_s << u"db:5432"_s;
        QTest::newRow("empty database")
            << u"postgresql://krn@db/"_s << u"ungültiger Datenbankname"_s << u"krn@db"_s;
        QTest::newRow("no host") << u"postgresql://krn@:5432/linie"_s << u"ungültiger Rechnername"_s
                                 << u"krn@"_s;
        QTest::newRow("port zero")
            << u"postgresql://krn@db:0/linie"_s << u"ungültiger Port"_s << u"db:0"_s;
        QTest::newRow("port too high")
            << u"postgresql://krn@db:65536/linie"_s << u"ungültiger Port"_s << u"65536"_s;
        QTest::newRow("port not a number")
            << u"postgresql://krn@db:x1/linie"_s << u"Rechner oder Datenbank fehlt"_s << u"x1"_s;
        QTest::newRow("path below the database")
            << u"postgresql://krn@db/linie/alt"_s << u"ungültiger Datenbankname"_s << u"alt"_s;
        QTest::newRow("blank in the user")
            << u"postgresql://k rn@db/linie"_s << u"ungültiger Benutzername"_s << u"k rn"_s;
    }

    void wrongAddressesAreRefusedWithoutRepeatingThem() {
        QFETCH(QString, text);
        QFETCH(QString, why);
        QFETCH(QString, secret);
        const record::ParsedLocation parsed = record::parseLocation(text);
        QVERIFY(!parsed.location);
        QVERIFY2(parsed.refusal.startsWith(u"Ungültiger Ort des Produktionsprotokolls: "_s + why),
                 qPrintable(parsed.refusal));
        QVERIFY2(!parsed.refusal.contains(secret), qPrintable(parsed.refusal));
    }
};

QTEST_APPLESS_MAIN(LocationTest)
#include "tst_location.moc"
