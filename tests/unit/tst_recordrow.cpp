/*
 * Tests the record row and its CSV form. record::startRow fills a Row for one run. csvText writes
 * rows as CSV bytes after a header line, and parsedCsv reads them back, giving nullopt when it
 * cannot parse the text. Further tests cover time texts in both directions, the user name lookup
 * and file hashing with record::fileSha256. plainRow gives a baseline that each test changes.
 * fieldsOf lists a row's fields in header order, so read-back records can be compared field by
 * field.
 */
#include "CliRun.h"
#include "CsvReader.h"
#include "RecordFixtures.h"

#include "engine/record/Csv.h"
#include "engine/record/Origin.h"
#include "engine/record/Row.h"

#include <QProcess>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <optional>

using namespace Qt::StringLiterals;
using record::Row;

namespace {

// The 17 columns in written order. The formula test relies on these positions: time is 0, port 5,
// status 14 and duration_ms 15.
const QStringList kHeader = {u"time"_s,
                             u"host"_s,
                             u"user"_s,
                             u"program"_s,
                             u"command"_s,
                             u"port"_s,
                             u"device"_s,
                             u"adapter_serial"_s,
                             u"identity_before"_s,
                             u"identity_after"_s,
                             u"file"_s,
                             u"file_sha256"_s,
                             u"record"_s,
                             u"outcome"_s,
                             u"status"_s,
                             u"duration_ms"_s,
                             u"id"_s};

// Each set field is plain text that needs neither quoting nor defusing. The adapter serial, file,
// file hash and sent record are left empty.
Row plainRow() {
    Row row;
    row.id = u"9b2e"_s;
    row.time = record::timeFromText(u"2026-12-13T08:15:02.123Z"_s);
    row.host = u"linie-3"_s;
    row.user = u"pruefer"_s;
    row.program = u"krn-pp"_s;
    row.command = u"write"_s;
    row.port = 1;
    row.device = u"/dev/ttyUSB0"_s;
    row.identityBefore = u"KRN11B000123"_s;
    row.identityAfter = u"KRN11B000123"_s;
    row.outcome = u"Acknowledged"_s;
    return row;
}

// Time goes through timeText and numbers through QString::number. The sent record belongs in the
// column named "record".
QStringList fieldsOf(const Row& row) {
    return {record::timeText(row.time),
            row.host,
            row.user,
            row.program,
            row.command,
            QString::number(row.port),
            row.device,
            row.adapterSerial,
            row.identityBefore,
            row.identityAfter,
            row.file,
            row.fileSha256,
            row.recordSent,
            row.outcome,
            QString::number(row.status),
            QString::number(row.durationMs),
            row.id};
}

} // namespace

class RecordRowTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests as the place for the files the hash tests write. initTestCase checks
    // that it was created.
    QTemporaryDir dir_;

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void aRowOfPlainTextsIsOneLineAsItStands() {
        Row row = plainRow();
        row.status = -3;
        row.durationMs = 1234;
        // Every line ends in CRLF, the last one included. Empty fields are adjacent commas, and
        // the negative status is written bare.
        QCOMPARE(csvText({row}),
                 QByteArray("time,host,user,program,command,port,device,adapter_serial,"
                            "identity_before,identity_after,file,file_sha256,record,outcome,"
                            "status,duration_ms,id\r\n"
                            "2026-12-13T08:15:02.123Z,linie-3,pruefer,krn-pp,write,1,/dev/ttyUSB0,,"
                            "KRN11B000123,KRN11B000123,,,,Acknowledged,-3,1234,9b2e\r\n"));
    }

    void noRowsGiveTheHeaderAlone() {
        // With no rows, the output holds only the header line.
        QCOMPARE(parsedCsv(csvText({})), QList<QStringList>{kHeader});
    }

    void fieldsAreQuotedOnlyWhenTheyMustBe_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << u"Senden (Parameter)"_s << QByteArray(",Senden (Parameter),");
        QTest::newRow("empty") << QString() << QByteArray(",,");
        QTest::newRow("umlauts in UTF-8") << u"Grün"_s << QByteArray(",Gr\xc3\xbcn,");
        // A field is quoted when it holds a comma, a quote, a line feed or a carriage return. A
        // quote inside is doubled.
        QTest::newRow("a comma") << u"a,b"_s << QByteArray(",\"a,b\",");
        QTest::newRow("a quote") << u"12\"3"_s << QByteArray(",\"12\"\"3\",");
        QTest::newRow("a line feed") << u"a\nb"_s << QByteArray(",\"a\nb\",");
        QTest::newRow("a carriage return") << u"a\rb"_s << QByteArray(",\"a\rb\",");
        // Leading and trailing blanks do not cause quoting and are kept.
        QTest::newRow("blanks stay bare") << u"  a  "_s << QByteArray(",  a  ,");
        QTest::newRow("beyond the basic plane")
            << u"Ger\u00e4t \U0001F4DF"_s << QByteArray(",Ger\xc3\xa4t \xf0\x9f\x93\x9f,");
        // A lone high surrogate is written as a fixed three-byte sequence in front of the x; it
        // does not stop the write.
        QTest::newRow("a broken surrogate pair")
            << QString(QChar(0xd83d)) + u"x"_s << QByteArray(",\xef\xbf\xbdx,");
        QTest::newRow("a quote beside an umlaut")
            << u"\u00fc\"\u00fc"_s << QByteArray(",\"\xc3\xbc\"\"\xc3\xbc\",");
    }
    void fieldsAreQuotedOnlyWhenTheyMustBe() {
        QFETCH(QString, value);
        QFETCH(QByteArray, written);
        Row row = plainRow();
        row.command = value;
        const QByteArray text = csvText({row});
        // The value replaces command, which sits between program and port, so the expected bytes
        // are searched between ",krn-pp" and "1,".
        QVERIFY2(text.contains(",krn-pp" + written + "1,"), text.constData());
    }

    // What a spreadsheet would run comes out as text; the rest as it stands.
    void formulaLikeTextsAreDefused_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("read");
        // A text starting with =, +, -, @, a tab or a carriage return is read back with an
        // apostrophe in front.
        QTest::newRow("a hyperlink formula")
            << u"=HYPERLINK(\"http://x\",\"y\").ini"_s << u"'=HYPERLINK(\"http://x\",\"y\").ini"_s;
        QTest::newRow("plus") << u"+49 30 123"_s << u"'+49 30 123"_s;
        QTest::newRow("minus") << u"-2+3"_s << u"'-2+3"_s;
        QTest::newRow("at") << u"@SUMME(A1)"_s << u"'@SUMME(A1)"_s;
        QTest::newRow("tab") << u"\t=1+1"_s << u"'\t=1+1"_s;
        // A leading carriage return also makes the field quoted, yet the read-back text differs
        // from the input only by the apostrophe.
        QTest::newRow("carriage return") << u"\r=1+1"_s << u"'\r=1+1"_s;
        // Only the first character counts, so an equals sign later in the text is left alone.
        QTest::newRow("equals inside") << u"a=b"_s << u"a=b"_s;
        // A text that already starts with an apostrophe gets no second one.
        QTest::newRow("apostrophe already") << u"'=1"_s << u"'=1"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void formulaLikeTextsAreDefused() {
        QFETCH(QString, value);
        QFETCH(QString, read);
        Row row = plainRow();
        row.host = value;
        row.user = value;
        row.program = value;
        row.command = value;
        row.device = value;
        row.adapterSerial = value;
        row.identityBefore = value;
        row.identityAfter = value;
        row.file = value;
        row.fileSha256 = value;
        row.recordSent = value;
        row.outcome = value;
        row.id = value;
        // Negative numbers show that the number columns are not defused: -7 and -1 read back
        // unchanged.
        row.status = -7;
        row.durationMs = -1;
        row.port = 3;

        const std::optional<QList<QStringList>> records = parsedCsv(csvText({row}));
        QVERIFY(records);
        QCOMPARE(records->size(), 2);
        const QStringList& fields = records->at(1);
        QCOMPARE(fields.at(0), u"2026-12-13T08:15:02.123Z"_s);
        QCOMPARE(fields.at(5), u"3"_s);
        QCOMPARE(fields.at(14), u"-7"_s);
        QCOMPARE(fields.at(15), u"-1"_s);
        // Every text column, meaning all columns except time, port, status and duration_ms.
        for (int text : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 16})
            QCOMPARE(fields.at(text), read);
    }

    void everyFieldReadsBackThroughAnotherParser() {
        // This row mixes quotes, commas, CR and LF inside one field, and non-ASCII letters. Its
        // duration lies beyond the 32-bit range, so it must be written out in full.
        Row awkward = plainRow();
        awkward.user = u"Jürgen \"Jo\" Maßmann"_s;
        awkward.command = u"Senden (Parameter)"_s;
        awkward.file = u"Station, Nord.ini"_s;
        awkward.fileSha256 = u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s;
        awkward.recordSent = u"<STX>P:KRN11B000123,0123456<ETX>\r\nzweite\rdritte\nvierte \"\""_s;
        awkward.adapterSerial = u"A10K5XYZ"_s;
        awkward.outcome = u"Differs"_s;
        awkward.status = 7;
        awkward.durationMs = 9'876'543'210;
        // Only id and time are set, so empty texts and default numbers must also read back as
        // fieldsOf gives them.
        Row empty;
        empty.id = u"leer"_s;
        empty.time = record::timeFromText(u"2026-12-13T09:00:00.000Z"_s);
        const QList<Row> rows = {plainRow(), awkward, empty};

        const std::optional<QList<QStringList>> records = parsedCsv(csvText(rows));
        QVERIFY(records);
        QCOMPARE(records->size(), rows.size() + 1);
        QCOMPARE(records->at(0), kHeader);
        for (qsizetype i = 0; i < rows.size(); ++i)
            QCOMPARE(records->at(i + 1), fieldsOf(rows[i]));
    }

    void timesAreStoredAsUtcWithMilliseconds_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTC") << QDateTime(QDate(2026, 12, 13), QTime(8, 15, 2, 123), Qt::UTC)
                             << u"2026-12-13T08:15:02.123Z"_s;
        QTest::newRow("milliseconds padded")
            << QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)
            << u"2026-01-02T03:04:05.006Z"_s;
        // At one hour ahead of UTC, 00:30 becomes 23:30 UTC on the previous day.
        QTest::newRow("an offset turned into UTC")
            << QDateTime(QDate(2026, 12, 13), QTime(0, 30), Qt::OffsetFromUTC, 3600)
            << u"2026-12-12T23:30:00.000Z"_s;
    }
    void timesAreStoredAsUtcWithMilliseconds() {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(record::timeText(time), text);
        // QDateTime equality compares instants, so the parsed UTC value equals the offset input.
        QCOMPARE(record::timeFromText(text), time);
    }

    // Two calls show that each started row gets its own id. The clock readings before and after
    // bracket the row's time.
    void aStartedRowNamesThisRunAndNoOther() {
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const Row row = record::startRow(u"krn-pp"_s, u"service rest"_s);
        const Row next = record::startRow(u"krn_pp"_s, u"Senden (Parameter)"_s);
        const QDateTime after = QDateTime::currentDateTimeUtc();

        QVERIFY(!QUuid::fromString(row.id).isNull());
        // 36 characters is the textual UUID without braces.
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
        // The account name is taken from `id -un`, which reports the account the process runs as.
        id.start(u"id"_s, {u"-un"_s});
        QVERIFY(id.waitForFinished());
        QCOMPARE(id.exitCode(), 0);
        const QString account = QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed();
        QVERIFY(!account.isEmpty());

        const QByteArray kept = qgetenv("USER");
        // USER is set to a different name to show that userName does not take it from USER. The
        // old value is put back before any check can end the test early.
        qputenv("USER", "jemand-anderes");
        const QString user = record::userName();
        qputenv("USER", kept);
        QCOMPARE(user, account);
        QCOMPARE(record::startRow(u"krn-pp"_s, u"write"_s).user, account);
    }

    void fileHashesAreSha256InHex_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("hash");
        // Each row pairs file content with its expected SHA-256 as lowercase hex.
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
        // writeFile returns the path of the written file, and the hash comes back as an optional
        // text.
        QCOMPARE(record::fileSha256(writeFile(dir_, u"geraet.ini"_s, content)),
                 std::optional(hash));
    }

    void noHashForWhatCannotBeRead() {
        // Both a missing file and a directory give no hash at all, rather than a digest of empty
        // content.
        QVERIFY(!record::fileSha256(dir_.filePath(u"fehlt.ini"_s)));
        QVERIFY(!record::fileSha256(dir_.path()));
    }
};

QTEST_GUILESS_MAIN(RecordRowTest)
#include "tst_recordrow.moc"
