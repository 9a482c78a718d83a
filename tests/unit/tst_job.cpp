#include "engine/params/ParameterFile.h"
#include "engine/station/Job.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A parameter file and its SHA-256 as sha256sum gives it.
const QByteArray kParameterText = "[Parameter]\n"
                                  "Format=1\n"
                                  "anr1=0123456\n"
                                  "anr2=0\n"
                                  "abt2=05\n"
                                  "abt3=05\n"
                                  "tsna=01\n"
                                  "feld=05\n"
                                  "tlage=015\n"
                                  "truhe=015\n"
                                  "o_alarm=Ein\n"
                                  "o_lage=Ein\n"
                                  "o_ruhe=Aus\n"
                                  "o_rscan=Ein\n";
const QString kParameterSha256 =
    u"ce9ca2e985c144a21a8b1ade6bc7c53cd9147522ef78150f6a47cda32fcedb6d"_s;
// The same entries with CR LF line ends: other bytes, another hash.
const QString kCrLfParameterSha256 =
    u"1a955ccd4a0bad1a42ae54c1f5f68bebfe7109dfbf5313d58d0e8bfca21be314"_s;

// A complete, valid job; each replacement swaps the line of its key (an empty
// line drops it), or adds the line at the end when no such key is written.
QByteArray jobWith(const QList<QPair<QByteArray, QByteArray>>& replacements = {}) {
    QList<QByteArray> lines = {"[Auftrag]",
                               "Format=1",
                               "Name=Linie 3 KRN11 B",
                               "Parameterdatei=krn11b.ini",
                               "Kennung=naechste",
                               "Option=B",
                               "Ports=1-8",
                               "Protokoll=linie3.sqlite",
                               "Pruefen=ja"};
    for (const auto& [key, line] : replacements) {
        const auto found = std::find_if(lines.begin(), lines.end(), [&key](const QByteArray& l) {
            return l.startsWith(key + '=');
        });
        if (found == lines.end())
            lines.append(line);
        else if (line.isEmpty())
            lines.erase(found);
        else
            *found = line;
    }
    return lines.join('\n') + '\n';
}

QByteArray without(const QByteArray& key) {
    return jobWith({{key, QByteArray()}});
}

} // namespace

// The station's job file, read from real files as the station will read it.
class JobTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkpath(u"auftraege"_s));
        QVERIFY(QDir(dir_.path()).mkpath(u"sets"_s));
        writeFile(u"auftraege/krn11b.ini"_s, kParameterText);
        writeFile(u"sets/crlf.ini"_s, QByteArray(kParameterText).replace("\n", "\r\n"));
        writeFile(u"auftraege/comma.ini"_s,
                  QByteArray(kParameterText).replace("anr2=0", "anr2=1,2"));
        const auto parsed = params::parseParameterFile(kParameterText);
        QVERIFY(std::holds_alternative<params::ParameterEntries>(parsed));
        entries_ = std::get<params::ParameterEntries>(parsed);
    }

    void aGoodJobIsReadWhole_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parameterFile");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QList<int>>("ports");
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("verify");
        const QString name = u"Linie 3 KRN11 B"_s;
        const QString beside = path(u"auftraege/krn11b.ini"_s);
        const QString besideRecord = path(u"auftraege/linie3.sqlite"_s);
        QTest::newRow("next number of option B")
            << jobWith() << name << beside << kParameterSha256 << u"B"_s
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8} << besideRecord << true;
        QTest::newRow("identities kept, without option")
            << jobWith({{"Kennung", "Kennung=behalten"}, {"Option", ""}}) << name << beside
            << kParameterSha256 << QString() << QList<int>{1, 2, 3, 4, 5, 6, 7, 8} << besideRecord
            << true;
        QTest::newRow("option D, a list of ports, no verify")
            << jobWith({{"Option", "Option=D"},
                        {"Ports", "Ports=1,3,5-6,16"},
                        {"Pruefen", "Pruefen=nein"}})
            << name << beside << kParameterSha256 << u"D"_s << QList<int>{1, 3, 5, 6, 16}
            << besideRecord << false;
        QTest::newRow("no record: the default file")
            << without("Protokoll") << name << beside << kParameterSha256 << u"B"_s
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8} << QString() << true;
        QTest::newRow("a server record")
            << jobWith({{"Protokoll", "Protokoll=postgresql://krn@10.0.0.5/linie"}}) << name
            << beside << kParameterSha256 << u"B"_s << QList<int>{1, 2, 3, 4, 5, 6, 7, 8}
            << u"postgresql://krn@10.0.0.5:5432/linie"_s << true;
        QTest::newRow("an absolute record path")
            << jobWith({{"Protokoll", "Protokoll=" + path(u"p.sqlite"_s).toUtf8()}}) << name
            << beside << kParameterSha256 << u"B"_s << QList<int>{1, 2, 3, 4, 5, 6, 7, 8}
            << path(u"p.sqlite"_s) << true;
        QTest::newRow("a relative parameter path into another folder")
            << jobWith({{"Parameterdatei", "Parameterdatei=../sets/crlf.ini"}}) << name
            << path(u"sets/crlf.ini"_s) << kCrLfParameterSha256 << u"B"_s
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8} << besideRecord << true;
        QTest::newRow("an absolute parameter path")
            << jobWith({{"Parameterdatei", "Parameterdatei=" + path(u"sets/crlf.ini"_s).toUtf8()}})
            << name << path(u"sets/crlf.ini"_s) << kCrLfParameterSha256 << u"B"_s
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8} << besideRecord << true;
        QTest::newRow("byte order mark, CR LF, comments, blanks, quotes")
            << "\xEF\xBB\xBF; Linie 3\r\n#\r\n" +
                   jobWith({{"Name", "  Name = \" Linie 3 KRN11 B\"  "}, {"Ports", "Ports = 2"}})
                       .replace("\n", "\r\n")
            << u" Linie 3 KRN11 B"_s << beside << kParameterSha256 << u"B"_s << QList<int>{2}
            << besideRecord << true;
    }
    void aGoodJobIsReadWhole() {
        QFETCH(QByteArray, text);
        QFETCH(QString, name);
        QFETCH(QString, parameterFile);
        QFETCH(QString, sha256);
        QFETCH(QString, option);
        QFETCH(QList<int>, ports);
        QFETCH(QString, record);
        QFETCH(bool, verify);
        const station::LoadedJob loaded = station::loadJob(writeFile(u"auftraege/job.ini"_s, text));
        QCOMPARE(loaded.refusal, QString());
        QVERIFY(loaded.job);
        const station::Job& job = *loaded.job;
        QCOMPARE(job.name, name);
        QCOMPARE(job.parameterFile, parameterFile);
        QCOMPARE(job.parameters, entries_);
        QCOMPARE(job.parameterFileSha256, sha256);
        QCOMPARE(job.numberedOption ? QString(*job.numberedOption) : QString(), option);
        QCOMPARE(job.ports, ports);
        QCOMPARE(job.record ? job.record->display() : QString(), record);
        QCOMPARE(job.verify, verify);
    }

    void refusals_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("problem");
        for (const char* key : {"Format", "Name", "Parameterdatei", "Kennung", "Ports", "Pruefen"})
            QTest::addRow("%s missing", key)
                << without(key) << QString::fromLatin1(key) + u": fehlt"_s;
        QTest::newRow("unknown key")
            << jobWith({{"Geraete", "Geraete=8"}}) << u"Geraete: unbekannter Schlüssel"_s;
        QTest::newRow("key twice") << jobWith() + "Ports=9\n" << u"Ports: mehrfach angegeben"_s;
        QTest::newRow("outside the section")
            << "Name=x\n" + jobWith() << u"Name: außerhalb des Abschnitts [Auftrag]"_s;
        QTest::newRow("a parameter file's section")
            << QByteArray(jobWith()).replace("[Auftrag]", "[Parameter]")
            << u"Format: außerhalb des Abschnitts [Auftrag]"_s;
        QTest::newRow("line without =") << jobWith() + "Pruefen\n"
                                        << u"Pruefen: Zeile ohne \"=\""_s;
        QTest::newRow("not UTF-8")
            << jobWith({{"Name", "Name=Linie \xE4"}}) << u"Name: kein gültiges UTF-8"_s;
        QTest::newRow("bad Format") << jobWith({{"Format", "Format=2"}})
                                    << u"Format: Formatversion \"2\" wird nicht unterstützt "
                                       "(erwartet 1)"_s;
        QTest::newRow("empty name") << jobWith({{"Name", "Name="}}) << u"Name: leer"_s;
        QTest::newRow("control character in the name")
            << jobWith({{"Name", "Name=Linie\x1b[2J"}}) << u"Name: Steuerzeichen nicht erlaubt"_s;
        QTest::newRow("empty parameter path")
            << jobWith({{"Parameterdatei", "Parameterdatei="}}) << u"Parameterdatei: leer"_s;
        QTest::newRow("bad Kennung") << jobWith({{"Kennung", "Kennung=next"}})
                                     << u"Kennung: nur \"behalten\" oder \"naechste\" erlaubt"_s;
        QTest::newRow("Kennung with an umlaut")
            << jobWith({{"Kennung", "Kennung=nächste"}})
            << u"Kennung: nur \"behalten\" oder \"naechste\" erlaubt"_s;
        QTest::newRow("Option with behalten") << jobWith({{"Kennung", "Kennung=behalten"}})
                                              << u"Option: gilt nur mit Kennung=naechste"_s;
        QTest::newRow("Option missing with naechste")
            << without("Option") << u"Option: fehlt (Kennung=naechste braucht B, M oder D)"_s;
        for (const char* letter : {"X", "b", "BM", ""})
            QTest::addRow("Option letter \"%s\"", letter)
                << jobWith({{"Option", QByteArray("Option=") + letter}})
                << u"Option: nur B, M oder D erlaubt"_s;
        QTest::newRow("port 0") << jobWith({{"Ports", "Ports=0-3"}})
                                << u"Ports: Ungültige Portnummer: 0-3 (1 bis 16; Listen wie "
                                   "1,3,5-8)"_s;
        QTest::newRow("beyond the highest port")
            << jobWith({{"Ports", "Ports=1,17"}})
            << u"Ports: Ungültige Portnummer: 17 (1 bis 16; Listen wie 1,3,5-8)"_s;
        QTest::newRow("port twice")
            << jobWith({{"Ports", "Ports=1-4,3"}}) << u"Ports: Port 3 doppelt angegeben"_s;
        QTest::newRow("ports garbage")
            << jobWith({{"Ports", "Ports=alle"}})
            << u"Ports: Ungültige Portnummer: alle (1 bis 16; Listen wie 1,3,5-8)"_s;
        QTest::newRow("ports empty") << jobWith({{"Ports", "Ports="}}) << u"Ports: leer"_s;
        QTest::newRow("Pruefen not ja/nein") << jobWith({{"Pruefen", "Pruefen=Ja"}})
                                             << u"Pruefen: nur \"ja\" oder \"nein\" erlaubt"_s;
        const QString badRecord = u"Protokoll: Ungültiger Ort des Produktionsprotokolls: %1 (Form "
                                  "postgresql://BENUTZER@RECHNER:PORT/DATENBANK)"_s;
        QTest::newRow("Protokoll with a password, not repeated")
            << jobWith({{"Protokoll", "Protokoll=postgresql://krn:geheim@host/linie"}})
            << badRecord.arg(u"ein Passwort gehört nicht in die Adresse, es kommt aus PGPASSWORD "
                             "oder ~/.pgpass"_s);
        QTest::newRow("Protokoll of another database")
            << jobWith({{"Protokoll", "Protokoll=mysql://host/linie"}})
            << badRecord.arg(u"nur eine Datei oder postgresql:// ist möglich"_s);
        QTest::newRow("Protokoll empty")
            << jobWith({{"Protokoll", "Protokoll="}}) << u"Protokoll: leer"_s;
        QTest::newRow("first bad key in file order")
            << jobWith({{"Kennung", "Kennung=x"}, {"Pruefen", "Pruefen=x"}})
            << u"Kennung: nur \"behalten\" oder \"naechste\" erlaubt"_s;
        QTest::newRow("a bad value before a missing key")
            << jobWith({{"Format", ""}, {"Pruefen", "Pruefen=x"}})
            << u"Pruefen: nur \"ja\" oder \"nein\" erlaubt"_s;
        QTest::newRow("parameter file missing")
            << jobWith({{"Parameterdatei", "Parameterdatei=none.ini"}})
            << u"Parameterdatei \"%1\" nicht geladen: Datei nicht gefunden"_s.arg(
                   path(u"auftraege/none.ini"_s));
        QTest::newRow("parameter file refused")
            << jobWith({{"Parameterdatei", "Parameterdatei=comma.ini"}})
            << u"Parameterdatei \"%1\" nicht geladen: anr2: Rufnummer ungültig (kein Komma "
               "erlaubt)"_s.arg(path(u"auftraege/comma.ini"_s));
        QTest::newRow("parameter path is the job's folder")
            << jobWith({{"Parameterdatei", "Parameterdatei=."}})
            << u"Parameterdatei \"%1\" nicht geladen: ist ein Verzeichnis"_s.arg(
                   path(u"auftraege"_s));
        QByteArray large = jobWith();
        large += ';' + QByteArray(station::kLargestJobFile - large.size(), 'x');
        QTest::newRow("one byte too large") << large << u"größer als 64 KiB"_s;
    }
    void refusals() {
        QFETCH(QByteArray, text);
        QFETCH(QString, problem);
        const QString job = writeFile(u"auftraege/job.ini"_s, text);
        const station::LoadedJob loaded = station::loadJob(job);
        QVERIFY(!loaded.job);
        QCOMPARE(loaded.refusal, u"Auftrag \"%1\" nicht geladen: %2"_s.arg(job, problem));
    }

    void aMissingJobFileIsNamedInFull() {
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        const station::LoadedJob loaded = station::loadJob(u"auftraege/none.ini"_s);
        QDir::setCurrent(previous);
        QVERIFY(!loaded.job);
        QCOMPARE(loaded.refusal, u"Auftrag \"%1\" nicht geladen: Datei nicht gefunden"_s.arg(
                                     path(u"auftraege/none.ini"_s)));
    }

private:
    QString path(const QString& name) const { return dir_.filePath(name); }

    QString writeFile(const QString& name, const QByteArray& text) const {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(text) != text.size())
            qFatal("cannot write the test file %s", qPrintable(name));
        return file.fileName();
    }

    QTemporaryDir dir_;
    params::ParameterEntries entries_;
};

QTEST_GUILESS_MAIN(JobTest)
#include "tst_job.moc"
