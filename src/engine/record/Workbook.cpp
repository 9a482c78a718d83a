/*
 * Writes the production record as an .xlsx workbook with libxlsxwriter: the rows on one or more
 * sheets, then a summary sheet of the day figures. makeWorkbook builds the file in a temporary
 * folder in constant-memory mode. It pulls rows from the RowSource into RowSheets, while Errors
 * keeps the first library error of all the calls. writeWorkbook then copies the finished file
 * piece by piece into a QSaveFile at the target path. It returns an empty string on success and
 * otherwise the German reason.
 */
#include "engine/record/Workbook.h"

#include "engine/record/Csv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <functional>

namespace record {
namespace {

// Widths are in libxlsxwriter's character units. A text column gets its longest text plus 2, up to
// this limit.
constexpr double kWidestColumn = 70;
constexpr double kTimeColumnWidth = 24;

// The first error of a row of libxlsxwriter calls: each call reports its own,
// and a workbook with a cell missing is no workbook to hand on.
class Errors {
public:
    // Only the first failure is kept. Later calls still run, and their errors are dropped.
    void operator<<(lxw_error error) {
        if (first_ == LXW_NO_ERROR)
            first_ = error;
    }
    lxw_error first() const { return first_; }

private:
    lxw_error first_ = LXW_NO_ERROR;
};

struct Formats {
    lxw_format* header;
    lxw_format* time;
    lxw_format* day;
    lxw_format* percent;
};

// The formats belong to the workbook and live until it is closed.
Formats formatsOf(lxw_workbook* book) {
    Formats formats{workbook_add_format(book), workbook_add_format(book), workbook_add_format(book),
                    workbook_add_format(book)};
    format_set_bold(formats.header);
    // ".000" shows milliseconds, which cellTime carries as a fraction of the seconds.
    format_set_num_format(formats.time, "yyyy-mm-dd hh:mm:ss.000");
    format_set_num_format(formats.day, "yyyy-mm-dd");
    format_set_num_format(formats.percent, "0.0%");
    return formats;
}

lxw_datetime cellTime(const QDateTime& time) {
    // Cells hold wall-clock time with no zone, so the time is made local first. Example:
    // 12:00:05.250 becomes second 5.25.
    const QDateTime local = time.toLocalTime();
    const QDate date = local.date();
    const QTime clock = local.time();
    return {date.year(),  date.month(),   date.day(),
            clock.hour(), clock.minute(), clock.second() + clock.msec() / 1000.0};
}

lxw_datetime cellDay(QDate day) {
    return {day.year(), day.month(), day.day(), 0, 0, 0.0};
}

// A text as a string cell takes it. The file format writes a character XML
// cannot hold as "_xHHHH_" (libxlsxwriter does so for control characters),
// so a text that holds such a sequence itself has its "_" written as
// "_x005F_"; otherwise a spreadsheet would show a different text.
QByteArray cellText(const QString& text) {
    // Example: "a_x0041_b" is written as "a_x005F_x0041_b", which a spreadsheet reads back as
    // "a_x0041_b".
    static const QRegularExpression escapeLike(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
    // Without "_x" nothing can look like an escape, so the regular expression is skipped.
    if (!text.contains(QLatin1String("_x")))
        return text.toUtf8();
    return QString(text).replace(escapeLike, QStringLiteral("_x005F_\\1")).toUtf8();
}

// The text of one cell of a row, or nothing for a cell that is not text.
using TextOf = std::function<QString(const Row&)>;

struct Column {
    // kind picks the reader write() uses. number is empty for Text and Time columns.
    enum Kind { Time, Number, Text } kind;
    TextOf text;
    std::function<double(const Row&)> number;
};

// In the order of csvHeader().
QList<Column> rowColumns() {
    // Each column reads its field through a pointer to member of Row.
    const auto text = [](QString Row::*field) {
        return Column{Column::Text, [field](const Row& row) { return row.*field; }, {}};
    };
    // auto Row::* lets one helper serve int and qint64 fields alike. Number columns get both a
    // text reader and a numeric reader.
    const auto number = [](auto Row::*field) {
        return Column{Column::Number,
                      [field](const Row& row) { return QString::number(row.*field); },
                      [field](const Row& row) { return double(row.*field); }};
    };
    // Must match csvHeader() in count and order: widths_ is seeded from that header and indexed by
    // column, and the header row is written from it.
    return {Column{Column::Time, [](const Row& row) { return timeText(row.time); }, {}},
            text(&Row::host),
            text(&Row::user),
            text(&Row::program),
            text(&Row::command),
            number(&Row::port),
            text(&Row::device),
            text(&Row::adapterSerial),
            text(&Row::identityBefore),
            text(&Row::identityAfter),
            text(&Row::file),
            text(&Row::fileSha256),
            text(&Row::recordSent),
            Column{Column::Text, [](const Row& row) { return outcomeShown(row.outcome); }, {}},
            number(&Row::status),
            number(&Row::durationMs),
            text(&Row::id)};
}

void writeHeader(lxw_worksheet* sheet, const QStringList& names, const Formats& formats,
                 Errors& errors) {
    // The header goes in sheet row 0.
    for (qsizetype column = 0; column < names.size(); ++column)
        errors << worksheet_write_string(sheet, 0, lxw_col_t(column),
                                         names.at(column).toUtf8().constData(), formats.header);
}

// The rows' sheets, one after another as each fills up. Each column is
// made wide enough for its longest text, up to a limit: a long record text
// shows its start, the rest in the cell.
class RowSheets {
public:
    RowSheets(lxw_workbook* book, const Formats& formats, Errors& errors)
        : book_(book), formats_(formats), errors_(errors), columns_(rowColumns()) {}

    void add(const Row& row) {
        // A new sheet starts before the first row and whenever the current one holds kRowsPerSheet
        // data rows; the header row is not counted.
        if (!sheet_ || written_ == kRowsPerSheet)
            startSheet();
        // With the pre-increment the first data row lands in sheet row 1, below the header, and
        // written_ ends as the count of data rows.
        const auto at = lxw_row_t(++written_);
        for (qsizetype c = 0; c < columns_.size(); ++c)
            write(at, c, row);
    }

    void finish() {
        // An empty record still gets one sheet with just its header.
        if (!sheet_)
            startSheet();
        finishSheet();
    }

private:
    void startSheet() {
        // The previous sheet gets its widths, frozen header and filter before the next one is
        // added.
        if (sheet_)
            finishSheet();
        ++sheets_;
        // The sheets are named "Protokoll", "Protokoll 2", "Protokoll 3" and so on.
        const QByteArray name =
            sheets_ == 1 ? QByteArray("Protokoll") : "Protokoll " + QByteArray::number(sheets_);
        sheet_ = workbook_add_worksheet(book_, name.constData());
        written_ = 0;
        widths_.clear();
        // Widths start at each heading's length, so a column is never narrower than its heading.
        for (const QString& name : csvHeader())
            widths_.append(name.size());
        writeHeader(sheet_, csvHeader(), formats_, errors_);
    }

    void write(lxw_row_t at, qsizetype c, const Row& row) {
        const Column& column = columns_.at(c);
        const auto col = lxw_col_t(c);
        if (column.kind == Column::Time) {
            lxw_datetime time = cellTime(row.time);
            errors_ << worksheet_write_datetime(sheet_, at, col, &time, formats_.time);
        } else if (column.kind == Column::Number) {
            errors_ << worksheet_write_number(sheet_, at, col, column.number(row), nullptr);
        } else {
            const QString text = column.text(row);
            // Only text columns track their width; number columns keep their heading's width.
            widths_[c] = std::max(widths_.at(c), text.size());
            errors_ << worksheet_write_string(sheet_, at, col, cellText(text).constData(), nullptr);
        }
    }

    void finishSheet() {
        for (qsizetype c = 0; c < columns_.size(); ++c) {
            // Example: a longest text of 10 characters gives 12; one of 100 is held to 70.
            const double width = columns_.at(c).kind == Column::Time
                                     ? kTimeColumnWidth
                                     : std::min(double(widths_.at(c)) + 2, kWidestColumn);
            errors_ << worksheet_set_column(sheet_, lxw_col_t(c), lxw_col_t(c), width, nullptr);
        }
        worksheet_freeze_panes(sheet_, 1, 0);
        // The filter spans the header row through the last data row, across every column.
        errors_ << worksheet_autofilter(sheet_, 0, 0, lxw_row_t(written_),
                                        lxw_col_t(columns_.size() - 1));
    }

    lxw_workbook* book_;
    const Formats& formats_;
    Errors& errors_;
    const QList<Column> columns_;
    lxw_worksheet* sheet_ = nullptr;
    int sheets_ = 0;
    qint64 written_ = 0;
    QList<qsizetype> widths_;
};

// The summary CSV's header, so both forms name their columns alike.
QStringList summaryHeader() {
    // summaryCsv of no days is its header line alone; trimming drops the CR LF before the split.
    return QString::fromUtf8(summaryCsv({}).trimmed()).split(u',');
}

// A day's figure for a column of the summary header; the yield has its own
// cell format.
double figure(const DaySummary& day, const QString& name) {
    static const QString statusPrefix = QStringLiteral("status_");
    // Each name is matched exactly as summaryCsv spells it.
    if (name == QLatin1String("runs"))
        return day.runs;
    if (name == QLatin1String("handsets"))
        return day.handsets;
    if (name == QLatin1String("passed"))
        return day.passed;
    if (name == QLatin1String("failed"))
        return day.failed();
    if (name == QLatin1String("first_pass_yield"))
        return day.firstPassYield();
    // Any other name is a status column. Example: "status_3" gives 3 and so that day's failures
    // with status 3, or 0 if none.
    return day.failedByStatus.value(name.sliced(statusPrefix.size()).toInt());
}

void writeSummarySheet(lxw_workbook* book, const QList<DaySummary>& days, const Formats& formats,
                       Errors& errors) {
    // Added after the row sheets, so it comes last in the workbook.
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Zusammenfassung");
    const QStringList header = summaryHeader();
    writeHeader(sheet, header, formats, errors);
    for (qsizetype i = 0; i < days.size(); ++i) {
        const auto at = lxw_row_t(i + 1);
        lxw_datetime day = cellDay(days.at(i).day);
        errors << worksheet_write_datetime(sheet, at, 0, &day, formats.day);
        for (qsizetype c = 1; c < header.size(); ++c) {
            // The yield is a fraction shown with "0.0%": 0.8889 shows as 88.9%.
            const bool yield = header.at(c) == QLatin1String("first_pass_yield");
            errors << worksheet_write_number(sheet, at, lxw_col_t(c),
                                             figure(days.at(i), header.at(c)),
                                             yield ? formats.percent : nullptr);
        }
    }
    for (qsizetype c = 0; c < header.size(); ++c)
        errors << worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c),
                                       std::max(double(header.at(c).size()) + 2, 12.0), nullptr);
    worksheet_freeze_panes(sheet, 1, 0);
}

QString libraryProblem(lxw_error error) {
    switch (error) {
    // Known library errors become German reasons; any other keeps its number.
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return QStringLiteral("zu wenig Speicher");
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return QStringLiteral("Zwischendatei nicht anzulegen");
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        return QStringLiteral("ein Feld ist länger als 32767 Zeichen");
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
        return QStringLiteral("mehr Zeilen, als ein Arbeitsblatt fasst");
    default:
        return QStringLiteral("libxlsxwriter meldet Fehler %1").arg(int(error));
    }
}

QString notWritten(const QString& path, const QString& why) {
    return QStringLiteral("Arbeitsmappe nicht geschrieben: %1 (%2)")
        .arg(QDir::toNativeSeparators(path), why);
}

// The workbook made in a folder of its own; the first error of the
// library, if any, or why the rows did not all come.
struct Made {
    lxw_error error = LXW_NO_ERROR;
    QString rowsProblem;
};

Made makeWorkbook(const QString& scratchFile, const QString& scratchFolder, const RowSource& rows,
                  const QList<DaySummary>& days) {
    // options.tmpdir points into this buffer, which lasts until after workbook_close.
    QByteArray folder = QFile::encodeName(scratchFolder);
    lxw_workbook_options options{};
    // In constant-memory mode libxlsxwriter writes rows out to temporary files as they come, so
    // memory does not grow with the record, and each sheet's rows must come in ascending order.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = folder.data();
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(scratchFile).constData(), &options);
    // A null book is reported as lack of memory.
    if (!book)
        return {LXW_ERROR_MEMORY_MALLOC_FAILED, {}};
    const Formats formats = formatsOf(book);
    Errors errors;
    RowSheets sheets(book, formats, errors);
    Made made;
    // The sink says stop after the first library error, so the source can end early. The text it
    // returns, empty on success, tells why the rows did not all come.
    made.rowsProblem = rows([&sheets, &errors](const Row& row) {
        sheets.add(row);
        return errors.first() == LXW_NO_ERROR;
    });
    // The sheets and the summary are still written after a failure, so the book can be closed and
    // freed.
    sheets.finish();
    writeSummarySheet(book, days, formats, errors);
    // Closing writes the file, and its error counts like any other.
    errors << workbook_close(book);
    made.error = errors.first();
    return made;
}

// In pieces: a workbook of a year is larger than what is worth holding.
bool copyInto(QFile& from, QSaveFile& to) {
    // Pieces of 1 MiB.
    constexpr qint64 kPiece = 1 << 20;
    while (!from.atEnd()) {
        const QByteArray piece = from.read(kPiece);
        // An empty read before the end is a read error.
        if (piece.isEmpty() || to.write(piece) != piece.size())
            return false;
    }
    return true;
}

} // namespace

QString writeWorkbook(const QString& path, const RowSource& rows, const QList<DaySummary>& days) {
    // QTemporaryDir removes the folder and the scratch file on return, whatever the outcome.
    const QTemporaryDir scratch;
    if (!scratch.isValid())
        return notWritten(path, QStringLiteral("kein Platz für eine Zwischendatei"));
    const QString made = scratch.filePath(QStringLiteral("protokoll.xlsx"));
    const Made result = makeWorkbook(made, scratch.path(), rows, days);
    // A failure of the rows is reported ahead of a library error.
    if (!result.rowsProblem.isEmpty())
        return notWritten(path, result.rowsProblem);
    if (result.error)
        return notWritten(path, libraryProblem(result.error));
    QFile workbook(made);
    if (!workbook.open(QIODevice::ReadOnly))
        return notWritten(path, QStringLiteral("Zwischendatei nicht zu lesen"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return notWritten(path, QStringLiteral("Datei nicht anzulegen"));
    // commit() puts the file at the path in one step. Returning without it discards what was
    // written and leaves any earlier file at the path as it was.
    if (!copyInto(workbook, file) || !file.commit())
        return notWritten(path, QStringLiteral("Datei nicht zu schreiben"));
    // An empty string means the workbook was written.
    return {};
}

} // namespace record
