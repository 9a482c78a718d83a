#include "AnsweringTerminal.h"
#include "CliRun.h"
#include "CsvReader.h"
#include "SimulatedHandset.h"
#include "WorkbookReader.h"

#include "params/ParameterFile.h"
#include "params/ParameterRecord.h"
#include "record/Origin.h"
#include "record/ProductionRecord.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

params::ParameterEntries setToWrite() {
    params::ParameterEntries entries;
    entries.anr1 = QStringLiteral("0301234567");
    entries.anr2 = QStringLiteral("112");
    entries.abt2 = QStringLiteral("12");
    entries.abt3 = QStringLiteral("34");
    entries.tsna = QStringLiteral("7");
    entries.feld = QStringLiteral("55");
    entries.tlage = QStringLiteral("120");
    entries.truhe = QStringLiteral("900");
    return entries;
}

QList<record::Row> rowsIn(const QString& path) {
    const record::OpenedRecord opened = record::ProductionRecord::open(path);
    if (!opened.record)
        return {};
    return opened.record->rows().rows;
}

QByteArray bytesOfDatabase(const QString& path) {
    QByteArray bytes;
    for (const QString& part :
         {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        QFile file(part);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

} // namespace

// krn-pp's rows in the production record: one per handset, committed before
// the result is told, readable again with "records".
class CliRecordTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString record_;

private Q_SLOTS:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        record_ = dir_->filePath(QStringLiteral("linie.sqlite"));
    }

    void aWriteOnTwoPortsAddsARowPerHandset() {
        const SimulatedHandset first({QStringLiteral("--serial"), QStringLiteral("1")});
        const SimulatedHandset second({QStringLiteral("--serial"), QStringLiteral("2")});
        const QString file =
            writeFile(*dir_, QStringLiteral("geraet.ini"), params::parameterFileText(setToWrite()));

        const Run run = runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                                first.devicePath(), QStringLiteral("--device"), second.devicePath(),
                                QStringLiteral("write"), file});

        QCOMPARE(run.exitCode, 0);
        const QList<record::Row> rows = rowsIn(record_);
        QCOMPARE(rows.size(), 2);
        QSet<QString> identities;
        for (const record::Row& row : rows) {
            QCOMPARE(row.program, QStringLiteral("krn-pp"));
            QCOMPARE(row.command, QStringLiteral("write"));
            QCOMPARE(row.identityBefore, row.identityAfter);
            identities.insert(row.identityAfter);
            QCOMPARE(row.device, row.port == 1 ? first.devicePath() : second.devicePath());
            QCOMPARE(row.file, QStringLiteral("geraet.ini"));
            QCOMPARE(row.fileSha256, *record::fileSha256(file));
            QVERIFY2(row.recordSent.startsWith(QStringLiteral("<STX>P:") + row.identityAfter +
                                               QStringLiteral(",0301234567,112,00123407")),
                     qPrintable(row.recordSent));
            QCOMPARE(row.outcome, QStringLiteral("Verified"));
            QCOMPARE(row.status, 0);
            QVERIFY(row.time.isValid());
            QVERIFY(!row.id.isEmpty());
        }
        QCOMPARE(identities,
                 (QSet<QString>{QStringLiteral("KRN11B000001"), QStringLiteral("KRN11B000002")}));
    }

    void failuresAreRowsToo() {
        AnsweringTerminal refusing;
        refusing.answerEveryFrameWith(QByteArray("\x02\x15\x03"));

        const Run run =
            runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                    refusing.devicePath(), QStringLiteral("service"), QStringLiteral("rest")});

        QCOMPARE(run.exitCode, 3);
        const QList<record::Row> rows = rowsIn(record_);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().command, QStringLiteral("service rest"));
        QCOMPARE(rows.first().recordSent, QStringLiteral("<STX>S<ETX>"));
        QCOMPARE(rows.first().outcome, QStringLiteral("Refused"));
        QCOMPARE(rows.first().status, 3);
    }

    // The PIN never reaches the record, not even its length.
    void thePinIsNotInTheDatabase() {
        const SimulatedHandset handset;

        const Run run = runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                                handset.devicePath(), QStringLiteral("service"),
                                QStringLiteral("register"), QStringLiteral("-")},
                               QProcessEnvironment::systemEnvironment(), "47110815\n");

        QCOMPARE(run.exitCode, 0);
        const QList<record::Row> rows = rowsIn(record_);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().command, QStringLiteral("service register *"));
        QCOMPARE(rows.first().recordSent, QStringLiteral("AT ^ SOAC*,1<CR>"));
        QVERIFY(!bytesOfDatabase(record_).contains("47110815"));
    }

    // Before any handset is touched.
    void anUnusableRecordEndsTheRunWith6_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a database")
            << QByteArray("Das ist keine Datenbank.\n") << QStringLiteral("keine SQLite-Datenbank");
        QTest::newRow("a folder") << QByteArray() << QString();
    }
    void anUnusableRecordEndsTheRunWith6() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        if (content.isEmpty())
            QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("linie.sqlite")));
        else
            QVERIFY(!writeFile(*dir_, QStringLiteral("linie.sqlite"), content).isEmpty());
        AnsweringTerminal terminal;
        terminal.acknowledgeEveryFrame();

        const Run run =
            runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                    terminal.devicePath(), QStringLiteral("service"), QStringLiteral("rest")});

        QCOMPARE(run.exitCode, 6);
        QVERIFY2(
            run.err.startsWith(QStringLiteral("krn-pp: Produktionsprotokoll \"%1\"").arg(record_)),
            qPrintable(run.err));
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QTest::qWait(100);
        QVERIFY(terminal.frames().isEmpty());
    }

    void noRecordKeepsNone() {
        const SimulatedHandset handset;
        const QString defaultRecord = record::ProductionRecord::defaultPath();
        QFile::remove(defaultRecord);

        const Run run = runCli(onDevice(
            handset.devicePath(), {QStringLiteral("--no-record"), QStringLiteral("identify")}));

        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFile::exists(defaultRecord));
    }

    // Processes that write the same file at once all get their rows.
    void concurrentCallsLoseNoRow() {
        constexpr int kCalls = 4;
        std::vector<std::unique_ptr<SimulatedHandset>> handsets;
        std::vector<std::unique_ptr<QProcess>> calls;
        for (int call = 0; call < kCalls; ++call) {
            QStringList arguments{QStringLiteral("--record"), record_};
            for (int port = 0; port < 2; ++port) {
                handsets.push_back(std::make_unique<SimulatedHandset>());
                arguments << QStringLiteral("--device") << handsets.back()->devicePath();
            }
            arguments << QStringLiteral("identify");
            calls.push_back(std::make_unique<QProcess>());
            calls.back()->start(QStringLiteral(KRN_PP_CLI_PATH), arguments);
        }
        for (const auto& call : calls) {
            QVERIFY(call->waitForFinished(20000));
            QCOMPARE(call->exitCode(), 0);
        }

        const QList<record::Row> rows = rowsIn(record_);
        QCOMPARE(rows.size(), 2 * kCalls);
        QSet<QString> devices;
        QSet<QString> ids;
        for (const record::Row& row : rows) {
            devices.insert(row.device);
            ids.insert(row.id);
        }
        QCOMPARE(devices.size(), 2 * kCalls);
        QCOMPARE(ids.size(), 2 * kCalls);
    }

    // The quality office reads a station's file with read access only: a
    // file of mode 0444 in a folder it may not write, while the station still
    // has it open (its WAL files read-only to the reader) and after it left.
    void readersNeedNoWriteAccess_data() {
        QTest::addColumn<bool>("writerOpen");
        QTest::newRow("while a station writes") << true;
        QTest::newRow("after the station left") << false;
    }
    void readersNeedNoWriteAccess() {
        QFETCH(bool, writerOpen);
        const QString folder = dir_->filePath(QStringLiteral("linie"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/produktion.sqlite");
        record::Row row = record::startRow(QStringLiteral("krn-pp"), QStringLiteral("write"));
        row.identityAfter = QStringLiteral("KRN11D004711");
        auto station = std::make_unique<record::OpenedRecord>(record::ProductionRecord::open(path));
        QVERIFY(station->record);
        QCOMPARE(station->record->add(row), QString());
        if (!writerOpen)
            station.reset();
        const QFileDevice::Permissions readable =
            QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        for (const QString& part :
             {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
            if (QFile::exists(part))
                QVERIFY(QFile::setPermissions(part, readable));
        }
        QVERIFY(QFile::setPermissions(dir_->path(),
                                      readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                          QFileDevice::ExeOther | QFileDevice::WriteOwner));
        QVERIFY(QFile::setPermissions(folder, readable | QFileDevice::ExeOwner |
                                                  QFileDevice::ExeGroup | QFileDevice::ExeOther |
                                                  QFileDevice::WriteOwner));
        QCOMPARE(QFile::exists(path + QStringLiteral("-wal")), writerOpen);
        const QStringList filesBefore = QDir(folder).entryList(QDir::Files);

        for (const QStringList& how : {QStringList{}, QStringList{QStringLiteral("--summary")},
                                       QStringList{QStringLiteral("--csv")}}) {
            QProcess reader;
            reader.start(
                QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                            QStringLiteral("--clear-groups"), QStringLiteral(KRN_PP_CLI_PATH),
                            QStringLiteral("records"), QStringLiteral("--record"), path} +
                    how);
            QVERIFY(reader.waitForFinished(30'000));
            const QByteArray out = reader.readAllStandardOutput();
            QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
            if (how.isEmpty() || how.first() == QStringLiteral("--csv"))
                QVERIFY2(out.contains("KRN11D004711"), out.constData());
            else
                QVERIFY2(out.contains("      1       1         1"), out.constData());
        }
        QCOMPARE(QDir(folder).entryList(QDir::Files), filesBefore);
    }

    void rangesAreSetAndListed() {
        const QStringList onRecord{QStringLiteral("--record"), record_};
        QCOMPARE(runCli(onRecord + QStringList{QStringLiteral("range"), QStringLiteral("B"),
                                               QStringLiteral("100-102")})
                     .out,
                 QByteArray("Nummernbereich KRN11B 000100–000102 gesetzt\n"));
        QCOMPARE(runCli(onRecord + QStringList{QStringLiteral("range"), QStringLiteral("d"),
                                               QStringLiteral("0-999999")})
                     .exitCode,
                 0);
        {
            const record::OpenedRecord opened = record::ProductionRecord::open(record_);
            QVERIFY(opened.record);
            QCOMPARE(opened.record->takeNextNumber(u'B', QStringLiteral("lauf")).identity,
                     QStringLiteral("KRN11B000100"));
        }
        const Run listed = runCli(onRecord + QStringList{QStringLiteral("range")});
        QCOMPARE(listed.exitCode, 0);
        QCOMPARE(listed.out, QByteArray("B\t000100\t000102\t1\t000101\n"
                                        "D\t000000\t999999\t0\t000000\n"));
    }

    void aWrongRangeIsAWrongCall_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no option") << QStringList{QStringLiteral("range"), QStringLiteral("1-2")};
        QTest::newRow("another option")
            << QStringList{QStringLiteral("range"), QStringLiteral("X"), QStringLiteral("1-2")};
        QTest::newRow("first above last")
            << QStringList{QStringLiteral("range"), QStringLiteral("B"), QStringLiteral("5-4")};
        QTest::newRow("seven digits") << QStringList{QStringLiteral("range"), QStringLiteral("B"),
                                                     QStringLiteral("0-1000000")};
        QTest::newRow("a negative number")
            << QStringList{QStringLiteral("range"), QStringLiteral("B"), QStringLiteral("-1-4")};
    }
    void aWrongRangeIsAWrongCall() {
        QFETCH(QStringList, arguments);
        const Run run = runCli(QStringList{QStringLiteral("--record"), record_} + arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY(!QFile::exists(record_));
    }

    void recordsListsAndExportsTheRows() {
        const SimulatedHandset first({QStringLiteral("--serial"), QStringLiteral("11")});
        const SimulatedHandset second({QStringLiteral("--serial"), QStringLiteral("22")});
        for (const SimulatedHandset* handset : {&first, &second, &first})
            QCOMPARE(runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                             handset->devicePath(), QStringLiteral("identify")})
                         .exitCode,
                     0);

        const Run listed = runCli({QStringLiteral("records"), QStringLiteral("--record"), record_,
                                   QStringLiteral("--serial"), QStringLiteral("KRN11B000011")});
        const Run exported = runCli({QStringLiteral("records"), QStringLiteral("--record"), record_,
                                     QStringLiteral("--csv"), QStringLiteral("--since"),
                                     QDate::currentDate().toString(Qt::ISODate)});

        QCOMPARE(listed.exitCode, 0);
        const QList<QByteArray> lines = listed.out.split('\n');
        QCOMPARE(lines.size(), 3); // two rows and what follows the last line end
        for (const QByteArray& line : lines.first(2))
            QVERIFY2(line.contains("  krn-pp  identify  Port 1 (") &&
                         line.contains("  KRN11B000011  Acknowledged  Status 0  "),
                     line.constData());
        QCOMPARE(exported.exitCode, 0);
        const std::optional<QList<QStringList>> table = parsedCsv(exported.out);
        QVERIFY(table);
        QCOMPARE(table->size(), 4);
        QCOMPARE(table->first().first(), QStringLiteral("time"));
        QCOMPARE(table->at(2).at(9), QStringLiteral("KRN11B000022"));
        QCOMPARE(table->at(3).at(6), first.devicePath());
    }

    // A handset or a file name that holds escape sequences: the listing names
    // each control character, so nothing reaches the terminal that could
    // clear it, retitle it or colour it.
    void recordsShowsControlCharactersByName() {
        record::Row row =
            record::startRow(QStringLiteral("krn-pp"), QStringLiteral("write\u001b[2J"));
        row.device = QStringLiteral("/dev/tty\u009b31m");
        row.identityBefore = QStringLiteral("KRN11B\u001b]0;owned\u0007");
        row.identityAfter = QStringLiteral("KRN11B000001\u007f");
        row.file = QStringLiteral("ger\u00e4t\r\n\u001b[31m.ini");
        row.outcome = QStringLiteral("Verified\u001bc");
        {
            const record::OpenedRecord opened = record::ProductionRecord::open(record_);
            QVERIFY(opened.record);
            QCOMPARE(opened.record->add(row), QString());
        }

        const Run listed = runCli({QStringLiteral("records"), QStringLiteral("--record"), record_});

        QCOMPARE(listed.exitCode, 0);
        for (const char control : {'\x1b', '\x07', '\x7f', '\r'})
            QVERIFY2(!listed.out.contains(control), listed.out.constData());
        QVERIFY2(!listed.out.contains("\xc2\x9b"), listed.out.constData());
        QCOMPARE(listed.out.count('\n'), 1);
        const QString line = QString::fromUtf8(listed.out);
        for (const QString& shown :
             {QStringLiteral("  krn-pp  write<ESC>[2J  Port 0 (/dev/tty<CSI>31m)  "),
              QStringLiteral("  KRN11B<ESC>]0;owned<BEL> -> KRN11B000001<DEL>  Verified<ESC>c  "),
              QStringLiteral("  ger\u00e4t<CR><LF><ESC>[31m.ini\n")})
            QVERIFY2(line.contains(shown), qPrintable(line));
    }

    // The rows the filter selects, and their figures, as a workbook; a file
    // name that looks like a formula stays text.
    void recordsWritesTheSelectedRowsAsAWorkbook() {
        {
            const record::OpenedRecord opened = record::ProductionRecord::open(record_);
            QVERIFY(opened.record);
            for (const char* identity : {"KRN11B000001", "KRN11B000002", "KRN11B000001"}) {
                record::Row row =
                    record::startRow(QStringLiteral("krn-pp"), QStringLiteral("write"));
                row.identityBefore = QString::fromLatin1(identity);
                row.identityAfter = row.identityBefore;
                row.file = QStringLiteral("=HYPERLINK(\"http://x\",\"y\").ini");
                row.durationMs = 412;
                QCOMPARE(opened.record->add(row), QString());
            }
        }
        const QString workbook = dir_->filePath(QStringLiteral("protokoll.xlsx"));

        const Run run = runCli({QStringLiteral("records"), QStringLiteral("--record"), record_,
                                QStringLiteral("--serial"), QStringLiteral("000001"),
                                QStringLiteral("--xlsx"), workbook});

        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray());
        const QJsonObject book = readWorkbook(workbook);
        const QJsonObject rows = workbookSheet(book, QStringLiteral("Protokoll"));
        QCOMPARE(rows.value(QStringLiteral("rows")).toArray().size(), 3);
        for (int row : {1, 2}) {
            QCOMPARE(workbookCell(rows, row, 8).value(QStringLiteral("value")).toString(),
                     QStringLiteral("KRN11B000001"));
            const QJsonObject file = workbookCell(rows, row, 10);
            QCOMPARE(file.value(QStringLiteral("type")).toString(), QStringLiteral("s"));
            QCOMPARE(file.value(QStringLiteral("value")).toString(),
                     QStringLiteral("=HYPERLINK(\"http://x\",\"y\").ini"));
            QCOMPARE(workbookCell(rows, row, 15).value(QStringLiteral("value")).toDouble(), 412.0);
        }
        const QJsonObject days = workbookSheet(book, QStringLiteral("Zusammenfassung"));
        QCOMPARE(days.value(QStringLiteral("rows")).toArray().size(), 2);
        QCOMPARE(workbookCell(days, 1, 1).value(QStringLiteral("value")).toDouble(), 2.0);
        QCOMPARE(workbookCell(days, 1, 2).value(QStringLiteral("value")).toDouble(), 1.0);
    }

    void aWorkbookThatCannotBeWrittenEndsWith8() {
        const QString workbook = dir_->filePath(QStringLiteral("fehlt/protokoll.xlsx"));

        const Run run = runCli({QStringLiteral("records"), QStringLiteral("--record"), record_,
                                QStringLiteral("--xlsx"), workbook});

        QCOMPARE(run.exitCode, 8);
        QVERIFY2(run.err.contains(QStringLiteral("Arbeitsmappe nicht geschrieben: ") + workbook),
                 qPrintable(run.err));
        QVERIFY(!QFile::exists(workbook));
    }

    // The figures of the day from real runs: a handset that passes, one that
    // is refused and then passes, and the same read as CSV.
    void recordsSummaryCountsTheDay() {
        const SimulatedHandset good({QStringLiteral("--serial"), QStringLiteral("1")});
        AnsweringTerminal refusing;
        refusing.answerEveryFrameWith(QByteArray("\x02\x15\x03"));
        QCOMPARE(runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                         good.devicePath(), QStringLiteral("identify")})
                     .exitCode,
                 0);
        QCOMPARE(runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                         refusing.devicePath(), QStringLiteral("service"), QStringLiteral("rest")})
                     .exitCode,
                 3);
        QCOMPARE(runCli({QStringLiteral("--record"), record_, QStringLiteral("--device"),
                         good.devicePath(), QStringLiteral("service"), QStringLiteral("rest")})
                     .exitCode,
                 0);
        const QString today = QDate::currentDate().toString(Qt::ISODate);

        const Run text = runCli({QStringLiteral("records"), QStringLiteral("--record"), record_,
                                 QStringLiteral("--summary")});
        const Run csv = runCli({QStringLiteral("records"), QStringLiteral("--record"), record_,
                                QStringLiteral("--summary"), QStringLiteral("--csv"),
                                QStringLiteral("--since"), today});

        QCOMPARE(text.exitCode, 0);
        const QStringList lines = QString::fromUtf8(text.out).split(u'\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("Tag ")), qPrintable(lines.at(0)));
        // The refused rest never learnt its handset: a run, no handset.
        QCOMPARE(lines.at(1).simplified(),
                 QStringLiteral("%1 3 1 2 100,0 %  Status 3: 1").arg(today).simplified());
        QCOMPARE(csv.exitCode, 0);
        const std::optional<QList<QStringList>> table = parsedCsv(csv.out);
        QVERIFY(table);
        QCOMPARE(table->size(), 2);
        QCOMPARE(table->at(1),
                 (QStringList{today, QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2"),
                              QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
                              QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
                              QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                              QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1.0000")}));
    }
};

QTEST_GUILESS_MAIN(CliRecordTest)
#include "tst_clirecord.moc"
