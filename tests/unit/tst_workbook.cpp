/*
 * Tests that record::writeWorkbook turns rows from a RowSource and day summaries into an xlsx
 * workbook with typed cells. Times become local-time dates, port, status, duration and summary
 * figures become numbers, and handset or file text stays a string even when it starts like a
 * formula or holds control characters. Each test writes into a shared temporary directory, and the
 * WorkbookReader helpers then read the file back as JSON with sheets, rows, cell value, type and
 * format, widths, freeze pane and filter. Other tests cover column widths, the summary sheet, the
 * error text for an unwritable path, replacing an existing file, and rows spilling into a second
 * sheet. initTestCase sets the time zone before any test runs, and every local-time expectation
 * depends on it.
 */
#include "RecordFixtures.h"
#include "WorkbookReader.h"

#include "engine/record/Csv.h"
#include "engine/record/Summary.h"
#include "engine/record/Workbook.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using record::Row;

namespace {

// Columns A to Q of the rows sheet; the full-sheet filter ranges end at Q for this reason.
constexpr int kColumns = 17;

// The reader gives each cell a "value" and a "type"; the tests compare the types "s" for string,
// "n" for number and "d" for date.
QString text(const QJsonObject& cell) {
    return cell.value(u"value"_s).toString();
}

QString type(const QJsonObject& cell) {
    return cell.value(u"type"_s).toString();
}

// What a script reads from a row's cells, in the CSV's column order; the
// outcome in German words, as the office reads it.
QStringList textsOf(const Row& row) {
    return {row.host,   row.user,          row.program,        row.command,
            row.device, row.adapterSerial, row.identityBefore, row.identityAfter,
            row.file,   row.fileSha256,    row.recordSent,     record::outcomeShown(row.outcome),
            row.id};
}
// The zero-based columns of the thirteen textsOf values, in the same order, so that
// kTextColumns[t] holds texts[t]. Columns 0 (time), 5 (port), 14 (status) and 15 (duration) are
// typed and are checked separately.
const QList<int> kTextColumns = {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 16};

Row handset(const QString& identity, const QString& time, int status) {
    // Identity before and after are set equal. The id joins identity and time, so two runs of the
    // same handset still get distinct ids.
    Row row = fullRow();
    row.id = identity + time;
    row.identityBefore = identity;
    row.identityAfter = identity;
    row.time = record::timeFromText(time);
    row.status = status;
    return row;
}

} // namespace

// The workbook read back by openpyxl: the cells have the types a spreadsheet
// sorts, sums and filters by, and no text from a handset or a file is a
// formula.
class WorkbookTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests; QTemporaryDir removes it with its files when the test object is
    // destroyed.
    QTemporaryDir dir_;

private Q_SLOTS:
    void initTestCase() {
        // If the directory cannot be made, failing here stops the later tests, which all write
        // into it.
        QVERIFY(dir_.isValid());
        // Local time an hour off UTC in winter, so a time written as UTC
        // would show.
        qputenv("TZ", "Europe/Berlin");
    }

    void theRowsSheetHasTypedCells() {
        // Each text starts with a formula character (=, +, @) or carries ESC, BEL, tab, CR LF or a
        // C1 character. Each must be read back as a string, exactly as given.
        Row formula = fullRow();
        formula.id = u"zweite"_s;
        formula.time = record::timeFromText(u"2026-07-01T22:30:00.250Z"_s);
        formula.file = u"=HYPERLINK(\"http://x\",\"y\").ini"_s;
        formula.command = u"+1+1"_s;
        formula.device = u"/dev/tty_x0041_USB0_x"_s;
        formula.user = u"@SUMME(A1)"_s;
        formula.identityBefore = u"KRN11B\u001b[2J\u0007"_s;
        formula.recordSent = u"<STX>P:\t-1<ETX>\r\n\u009b31m"_s;
        formula.port = 1;
        formula.status = 0;
        formula.durationMs = 412;
        const QList<Row> rows = {fullRow(), formula};
        const QString path = dir_.filePath(u"typen.xlsx"_s);

        // An empty string means the workbook was written; otherwise the string describes the
        // problem.
        QCOMPARE(record::writeWorkbook(path, rowSource(rows), referenceSummary(rows)), QString());

        const QJsonObject book = readWorkbook(path);
        const QJsonArray sheets = book.value(u"sheets"_s).toArray();
        QCOMPARE(sheets.size(), 2);
        QCOMPARE(sheets.at(0).toObject().value(u"name"_s).toString(), u"Protokoll"_s);
        QCOMPARE(sheets.at(1).toObject().value(u"name"_s).toString(), u"Zusammenfassung"_s);
        const QJsonObject sheet = workbookSheet(book, u"Protokoll"_s);
        QCOMPARE(sheet.value(u"freeze"_s).toString(), u"A2"_s);
        // The autofilter covers the header and the two data rows, A1:Q3.
        QCOMPARE(sheet.value(u"filter"_s).toString(), u"A1:Q3"_s);
        const QJsonArray table = sheet.value(u"rows"_s).toArray();
        QCOMPARE(table.size(), 3);
        for (int column = 0; column < kColumns; ++column) {
            QCOMPARE(type(workbookCell(sheet, 0, column)), u"s"_s);
            QCOMPARE(text(workbookCell(sheet, 0, column)), record::csvHeader().at(column));
        }
        for (int i = 0; i < rows.size(); ++i) {
            const Row& row = rows.at(i);
            const QJsonObject time = workbookCell(sheet, i + 1, 0);
            QCOMPARE(type(time), u"d"_s);
            // The expected text is the local time with milliseconds. A time stored as UTC would
            // differ by the Berlin offset.
            QCOMPARE(text(time), row.time.toLocalTime().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s));
            for (const auto& [column, value] :
                 {std::pair{5, double(row.port)}, std::pair{14, double(row.status)},
                  std::pair{15, double(row.durationMs)}}) {
                const QJsonObject cell = workbookCell(sheet, i + 1, column);
                QCOMPARE(type(cell), u"n"_s);
                QCOMPARE(cell.value(u"value"_s).toDouble(), value);
            }
            const QStringList texts = textsOf(row);
            for (int t = 0; t < kTextColumns.size(); ++t) {
                const QJsonObject cell = workbookCell(sheet, i + 1, kTextColumns.at(t));
                QCOMPARE(type(cell), u"s"_s);
                QCOMPARE(text(cell), texts.at(t));
            }
        }
        // Literal values check the conversion without toLocalTime. The July row at 22:30 UTC
        // becomes 00:30 the next day under summer time, UTC+2.
        QCOMPARE(text(workbookCell(sheet, 1, 0)), u"2026-12-13T09:15:02.003"_s);
        QCOMPARE(text(workbookCell(sheet, 2, 0)), u"2026-07-02T00:30:00.250"_s);
    }

    // Wide enough to read, never so wide that one long record hides the rest.
    void columnsAreWideEnoughToRead() {
        Row row = fullRow();
        // A 500-character record must not widen its column beyond the cap checked for M. L holds
        // the SHA-256 hex digest, which is 64 characters long, and F, the port, stays narrow.
        row.recordSent = QString(500, u'x');
        const QString path = dir_.filePath(u"breiten.xlsx"_s);

        QCOMPARE(record::writeWorkbook(path, rowSource({row}), {}), QString());

        const QJsonObject widths =
            workbookSheet(readWorkbook(path), u"Protokoll"_s).value(u"widths"_s).toObject();
        const auto width = [&](const char* column) {
            return widths.value(QLatin1String(column)).toDouble();
        };
        QVERIFY2(width("A") >= 23, qPrintable(QString::number(width("A"))));
        QVERIFY(width("G") >= row.device.size());
        QVERIFY(width("L") >= 64);
        QVERIFY(width("M") <= 71);
        QVERIFY(width("F") >= 4 && width("F") < 12);
    }

    // Two days, a handset failing before it passes and one passing at once:
    // the summary's figures as numbers, the yield a number shown as percent.
    void theSummarySheetHoldsTheFigures() {
        const QList<Row> rows = {handset(u"KRN11B000001"_s, u"2026-12-13T08:00:00.000Z"_s, 4),
                                 handset(u"KRN11B000001"_s, u"2026-12-13T08:05:00.000Z"_s, 0),
                                 handset(u"KRN11B000002"_s, u"2026-12-13T08:10:00.000Z"_s, 0),
                                 handset(u"KRN11B000003"_s, u"2026-12-14T23:30:00.000Z"_s, 0)};
        const QString path = dir_.filePath(u"summe.xlsx"_s);

        QCOMPARE(record::writeWorkbook(path, rowSource(rows), referenceSummary(rows)), QString());

        const QJsonObject sheet = workbookSheet(readWorkbook(path), u"Zusammenfassung"_s);
        QCOMPARE(sheet.value(u"freeze"_s).toString(), u"A2"_s);
        const QJsonArray table = sheet.value(u"rows"_s).toArray();
        QCOMPARE(table.size(), 3);
        // The expected header is the summary CSV header: summaryCsv with no days, trimmed of the
        // line end and split at commas.
        const QStringList header = QString::fromUtf8(record::summaryCsv({}).trimmed()).split(u',');
        QCOMPARE(table.at(0).toArray().size(), header.size());
        for (int column = 0; column < header.size(); ++column)
            QCOMPARE(text(workbookCell(sheet, 0, column)), header.at(column));
        // 23:30 UTC on the 14th is the 15th in Berlin.
        const QList<std::pair<QString, QList<double>>> expected = {
            {u"2026-12-13T00:00:00.000"_s, {3, 2, 2, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0.5}},
            {u"2026-12-15T00:00:00.000"_s, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0}}};
        for (int i = 0; i < expected.size(); ++i) {
            const QJsonObject day = workbookCell(sheet, i + 1, 0);
            QCOMPARE(type(day), u"d"_s);
            QCOMPARE(text(day), expected.at(i).first);
            // Every column after the date must be a number; column − 1 indexes the expected
            // figures.
            for (int column = 1; column < header.size(); ++column) {
                const QJsonObject cell = workbookCell(sheet, i + 1, column);
                QCOMPARE(type(cell), u"n"_s);
                QCOMPARE(cell.value(u"value"_s).toDouble(), expected.at(i).second.at(column - 1));
            }
            // The yield is the last column. Its "0.0%" format shows 0.5 as 50.0%.
            const QJsonObject yield = workbookCell(sheet, i + 1, header.size() - 1);
            QCOMPARE(yield.value(u"format"_s).toString(), u"0.0%"_s);
        }
    }

    void aFileThatCannotBeWrittenIsNamed() {
        // The "fehlt" subdirectory does not exist, so the write must fail.
        const QString path = dir_.filePath(u"fehlt/protokoll.xlsx"_s);

        const QString problem = record::writeWorkbook(path, rowSource({fullRow()}), {});

        // The message must name the path, and no partial file may be left behind.
        QVERIFY2(problem.startsWith(u"Arbeitsmappe nicht geschrieben: "_s + path),
                 qPrintable(problem));
        QVERIFY(!QFile::exists(path));
    }

    // Made in full before the old file is replaced; then replaced whole.
    void anOldFileIsReplaced() {
        const QString path = dir_.filePath(u"alt.xlsx"_s);
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // 100000 bytes of "x" are not a workbook. Reading the result as a workbook shows that the
        // old file was not kept.
        old.write(QByteArray(100'000, 'x'));
        old.close();

        QCOMPARE(record::writeWorkbook(path, rowSource({}), {}), QString());

        const QJsonObject sheet = workbookSheet(readWorkbook(path), u"Protokoll"_s);
        // No rows and no summary still give a header row, so the filter spans A1:Q1.
        QCOMPARE(sheet.value(u"rows"_s).toArray().size(), 1);
        QCOMPARE(sheet.value(u"filter"_s).toString(), u"A1:Q1"_s);
    }

    // A year of a line is more rows than a sheet holds: they go on in a
    // second sheet, each with its header, and the summary comes after. The
    // rows come one by one and are not held, as the record hands them over;
    // the workbook is read back as a spreadsheet user's tool reads one that
    // large (openpyxl, read-only).
    void rowsBeyondOneSheetGoOnInTheNext() {
        // The first sheet holds the header plus kRowsPerSheet rows, 1048576 rows in all, which is
        // the xlsx row limit. The three extra rows go on to the second sheet.
        const qint64 total = record::kRowsPerSheet + 3;
        const QString path = dir_.filePath(u"jahr.xlsx"_s);
        const QDateTime start = record::timeFromText(u"2026-01-05T06:00:00.000Z"_s);
        qint64 handed = 0;
        // The source pushes one reused Row at a time and stops once the sink returns false. handed
        // counts the rows taken, and the check after the write requires every row to have been
        // consumed.
        const record::RowSource rows = [&](const std::function<bool(const Row&)>& sink) {
            Row row = fullRow();
            for (; handed < total; ++handed) {
                row.id = QString::number(handed);
                row.time = start.addSecs(handed);
                row.identityAfter = u"KRN11B%1"_s.arg(handed % 1000000, 6, 10, QLatin1Char('0'));
                if (!sink(row))
                    break;
            }
            return QString();
        };
        // One summary day, so a summary sheet follows the two rows sheets.
        record::DaySummary day;
        day.day = QDate(2026, 1, 5);
        day.runs = 1;
        QCOMPARE(record::writeWorkbook(path, rows, {day}), QString());
        QCOMPARE(handed, total);

        const QJsonArray sheets = readWorkbookRows(path).value(u"sheets"_s).toArray();
        QCOMPARE(sheets.size(), 3);
        const QJsonObject first = sheets.at(0).toObject();
        const QJsonObject second = sheets.at(1).toObject();
        QCOMPARE(first.value(u"name"_s).toString(), u"Protokoll"_s);
        QCOMPARE(second.value(u"name"_s).toString(), u"Protokoll 2"_s);
        QCOMPARE(sheets.at(2).toObject().value(u"name"_s).toString(), u"Zusammenfassung"_s);
        QCOMPARE(first.value(u"extent"_s).toString(), u"A1:Q1048576"_s);
        QCOMPARE(first.value(u"rows"_s).toInt(), 1048576);
        // The second sheet holds its own header plus the three remaining rows, A1:Q4.
        QCOMPARE(second.value(u"extent"_s).toString(), u"A1:Q4"_s);
        QCOMPARE(second.value(u"rows"_s).toInt(), 4);
        const auto cell = [](const QJsonObject& sheet, const char* part, int row, int column) {
            return sheet.value(QLatin1String(part))
                .toArray()
                .at(row)
                .toArray()
                .at(column)
                .toString();
        };
        for (const QJsonObject& sheet : {first, second})
            QCOMPARE(cell(sheet, "first", 0, 16), u"id"_s);
        QCOMPARE(cell(first, "first", 1, 16), u"0"_s);
        // The second sheet continues at id kRowsPerSheet, which is 1048575. Its identity is
        // 1048575 % 1000000 = 48575, padded to six digits: KRN11B048575.
        QCOMPARE(cell(second, "first", 1, 16), QString::number(record::kRowsPerSheet));
        QCOMPARE(cell(second, "first", 1, 9), u"KRN11B048575"_s);
        // Row 1 of "last" is the final row handed over, with id total − 1.
        QCOMPARE(cell(second, "last", 1, 16), QString::number(total - 1));
    }
};

// No widgets are needed here, so the GUI-less main is enough.
QTEST_GUILESS_MAIN(WorkbookTest)
#include "tst_workbook.moc"
