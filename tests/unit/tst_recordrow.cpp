#include "record/Origin.h"
#include "record/Row.h"

#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;
using record::Row;

class RecordRowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString fileWith(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write the test file %s", qPrintable(path));
        return path;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void timesAreStoredAsUtcWithMilliseconds_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTC") << QDateTime(QDate(2026, 12, 13), QTime(8, 15, 2, 123), Qt::UTC)
                             << u"2026-12-13T08:15:02.123Z"_s;
        QTest::newRow("milliseconds padded")
            << QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)
            << u"2026-01-02T03:04:05.006Z"_s;
        QTest::newRow("an offset turned into UTC")
            << QDateTime(QDate(2026, 12, 13), QTime(0, 30), Qt::OffsetFromUTC, 3600)
            << u"2026-12-12T23:30:00.000Z"_s;
    }
    void timesAreStoredAsUtcWithMilliseconds() {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(record::timeText(time), text);
        QCOMPARE(record::timeFromText(text), time);
    }

    void aStartedRowNamesThisRunAndNoOther() {
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const Row row = record::startRow(u"krn-pp"_s, u"service rest"_s);
        const Row next = record::startRow(u"krn_pp"_s, u"Senden (Parameter)"_s);
        const QDateTime after = QDateTime::currentDateTimeUtc();

        QVERIFY(!QUuid::fromString(row.id).isNull());
        QCOMPARE(row.id.size(), 36);
        QVERIFY(row.id != next.id);
        QVERIFY(row.time >= before && row.time <= after);
        QCOMPARE(row.time.timeSpec(), Qt::UTC);
        QCOMPARE(row.host, QSysInfo::machineHostName());
        QVERIFY(!row.host.isEmpty());
        QCOMPARE(row.program, u"krn-pp"_s);
        QCOMPARE(row.command, u"service rest"_s);
        QCOMPARE(next.program, u"krn_pp"_s);
        QCOMPARE(next.command, u"Senden (Parameter)"_s);
    }

    void theUserIsTheAccountTheProcessRunsAs() {
        QProcess id;
        id.start(u"id"_s, {u"-un"_s});
        QVERIFY(id.waitForFinished());
        QCOMPARE(id.exitCode(), 0);
        const QString account = QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed();
        QVERIFY(!account.isEmpty());

        const QByteArray kept = qgetenv("USER");
        qputenv("USER", "jemand-anderes");
        const QString user = record::userName();
        qputenv("USER", kept);
        QCOMPARE(user, account);
        QCOMPARE(record::startRow(u"krn-pp"_s, u"write"_s).user, account);
    }

    void fileHashesAreSha256InHex_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("hash");
        QTest::newRow("empty")
            << QByteArray()
            << u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s;
        QTest::newRow("abc")
            << QByteArray("abc")
            << u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s;
        QTest::newRow("a million a, read in many pieces")
            << QByteArray(1'000'000, 'a')
            << u"cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"_s;
    }
    void fileHashesAreSha256InHex() {
        QFETCH(QByteArray, content);
        QFETCH(QString, hash);
        QCOMPARE(record::fileSha256(fileWith(u"geraet.ini"_s, content)), std::optional(hash));
    }

    void noHashForWhatCannotBeRead() {
        QVERIFY(!record::fileSha256(dir_.filePath(u"fehlt.ini"_s)));
        QVERIFY(!record::fileSha256(dir_.path()));
    }
};

QTEST_GUILESS_MAIN(RecordRowTest)
#include "tst_recordrow.moc"
