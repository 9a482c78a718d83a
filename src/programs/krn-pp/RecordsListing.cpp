/*
 * Carries out the records and range commands against the production record. Each function opens
 * the record itself, does one job, writes its result to out and reports any problem to err. A
 * record that cannot be opened, read or changed gives BadInputFile. Output that cannot be written
 * gives ResultNotWritten. Anything else gives Done. printRecords picks a workbook, a per-day
 * summary or a stream of rows. copyRecords opens the target before the source. numberRanges either
 * sets one range or lists how far each range is used.
 */
#include "programs/krn-pp/RecordsListing.h"

#include "engine/link/ShownText.h"
#include "engine/record/Csv.h"
#include "engine/record/ProductionRecord.h"
#include "engine/record/Summary.h"
#include "engine/record/Workbook.h"
#include "programs/krn-pp/ConsoleTelling.h"

namespace {

// "2026-12-13T08:15:02.123Z  krn-pp  write  Port 1 (/dev/ttyUSB0)
// KRN11B000123 -> KRN11B000123  Verified  Status 0  412 ms  geraet.ini"
// Identities, devices, commands and file names come from handsets, files and
// other stations: their control characters are shown by name, so a row can
// never send an escape sequence to the terminal that lists it.
QString line(const record::Row& row) {
    // With before "A" and after "B" this gives "A -> B"; when after is empty or the same as
    // before, it gives just before. When both are empty it is empty, and the field below shows
    // "-".
    const QString identities =
        row.identityBefore == row.identityAfter || row.identityAfter.isEmpty()
            ? row.identityBefore
            : QStringLiteral("%1 -> %2").arg(row.identityBefore, row.identityAfter);
    QStringList fields = {record::timeText(row.time),
                          row.program,
                          row.command,
                          QStringLiteral("Port %1 (%2)").arg(row.port).arg(row.device),
                          identities.isEmpty() ? QStringLiteral("-") : identities,
                          row.outcome,
                          QStringLiteral("Status %1").arg(row.status),
                          QStringLiteral("%1 ms").arg(row.durationMs)};
    // The file name is the only optional field, so rows without one have eight fields, not nine.
    if (!row.file.isEmpty())
        fields.append(row.file);
    return wire::shownText(fields.join(QStringLiteral("  ")));
}

// Reports the problem on err and passes the code through, so each failure path returns in one
// statement.
ExitCode told(std::FILE* err, const QString& problem, ExitCode code) {
    tellUser(err, problem);
    return code;
}

} // namespace

namespace {

// Line by line as the runs come; a result that cannot be written ends the
// reading.
QString streamRuns(const record::ProductionRecord& record, const record::RowFilter& filter,
                   StreamOutput& out, bool asCsv) {
    // The header goes out before any row is read, so an empty selection still yields a header
    // line.
    if (asCsv)
        out.append(record::csvHeaderLine());
    // The returned text is eachRun's reading problem, empty when the reading succeeded; whether
    // the output failed is asked separately by the caller. Text lines get their newline here and
    // are encoded as UTF-8; CSV lines are appended as csvLine returns them.
    return record.eachRun(filter, [&out, asCsv](const record::Row& row) {
        out.append(asCsv ? record::csvLine(row) : (line(row) + u'\n').toUtf8());
        return !out.failed();
    });
}

// The figures first: the workbook's rows then stream into it, the summary
// sheet after them.
ExitCode writeWorkbook(const record::ProductionRecord& record, const record::RowFilter& filter,
                       const QString& path, std::FILE* err) {
    // If the figures cannot be read, this returns BadInputFile before record::writeWorkbook is
    // ever called.
    const record::ReadSummary figures = record.summary(filter);
    if (!figures.problem.isEmpty())
        return told(err, figures.problem, ExitCode::BadInputFile);
    // Tells why writeWorkbook failed: if eachRun reported a problem, the record is to blame
    // (BadInputFile); otherwise the workbook itself was not written (ResultNotWritten).
    bool readFailed = false;
    const QString problem = record::writeWorkbook(
        path,
        [&](const auto& sink) {
            const QString read = record.eachRun(filter, sink);
            readFailed = !read.isEmpty();
            return read;
        },
        figures.days);
    if (problem.isEmpty())
        return ExitCode::Done;
    return told(err, problem, readFailed ? ExitCode::BadInputFile : ExitCode::ResultNotWritten);
}

} // namespace

ExitCode printRecords(const session::Invocation& invocation, StreamOutput& out, std::FILE* err) {
    const record::OpenedRecord opened =
        record::ProductionRecord::open(recordLocation(invocation), record::Access::Read);
    if (!opened.record)
        return told(err, opened.refusal, ExitCode::BadInputFile);
    // Only serial and since narrow the selection; until stays unset, so the rows run up to the
    // latest.
    const record::RowFilter filter{invocation.serial, invocation.since, std::nullopt};
    // --xlsx wins over --summary and --csv, and its result goes to the file path, not to out.
    if (!invocation.xlsx.isEmpty())
        return writeWorkbook(*opened.record, filter, invocation.xlsx, err);
    QString problem;
    if (invocation.summary) {
        const record::ReadSummary figures = opened.record->summary(filter);
        problem = figures.problem;
        // Nothing is printed when the figures could not be read, so a failed summary leaves the
        // output empty.
        if (problem.isEmpty())
            out.print(invocation.csv ? record::summaryCsv(figures.days)
                                     : record::summaryText(figures.days).toUtf8());
    } else {
        problem = streamRuns(*opened.record, filter, out, invocation.csv);
        // The stream is flushed after the last row, so the check below sees the result of writing
        // all of them.
        out.flush();
    }
    // Output failure is checked before the reading problem, so when both happen the status is
    // ResultNotWritten.
    if (out.failed())
        return told(err, out.problem(), ExitCode::ResultNotWritten);
    if (!problem.isEmpty())
        return told(err, problem, ExitCode::BadInputFile);
    return ExitCode::Done;
}

// "3 Zeilen nach postgresql://krn@10.0.0.5:5432/linie kopiert"
ExitCode copyRecords(const session::Invocation& invocation, StreamOutput& out, std::FILE* err) {
    // The target first: a server that is away is what a station must hear
    // about, even before it has a file of its own to copy.
    const record::OpenedRecord target =
        record::ProductionRecord::open(*invocation.copyTo, record::Access::Write,
                                       [err](const QString& notice) { tellUser(err, notice); });
    if (!target.record)
        return told(err, target.refusal, ExitCode::BadInputFile);
    const record::OpenedRecord source =
        record::ProductionRecord::open(recordLocation(invocation), record::Access::Read);
    if (!source.record)
        return told(err, source.refusal, ExitCode::BadInputFile);
    // Any copy problem gives BadInputFile and no count line, even when some batches were already
    // added.
    const record::CopiedRows copied = source.record->copyMissingTo(*target.record);
    if (!copied.problem.isEmpty())
        return told(err, copied.problem, ExitCode::BadInputFile);
    // Only exactly one row takes the singular: 0 or 2 rows print "Zeilen".
    out.printLine(QStringLiteral("%1 %2 nach %3 kopiert")
                      .arg(copied.added)
                      .arg(copied.added == 1 ? QStringLiteral("Zeile") : QStringLiteral("Zeilen"))
                      .arg(target.record->path()));
    if (out.failed())
        return told(err, out.problem(), ExitCode::ResultNotWritten);
    return ExitCode::Done;
}

// "Produktionsprotokoll postgresql://krn@10.0.0.5:5432/linie hat Version 2"
ExitCode upgradeRecord(const session::Invocation& invocation, StreamOutput& out, std::FILE* err) {
    const record::OpenedRecord upgraded = record::ProductionRecord::upgrade(
        recordLocation(invocation), [err](const QString& notice) { tellUser(err, notice); });
    if (!upgraded.record)
        return told(err, upgraded.refusal, ExitCode::BadInputFile);
    // The version printed is kSchemaVersion, the layout this program knows, which upgrade() has
    // brought the record to.
    out.printLine(QStringLiteral("Produktionsprotokoll %1 hat Version %2")
                      .arg(upgraded.record->path())
                      .arg(record::kSchemaVersion));
    if (out.failed())
        return told(err, out.problem(), ExitCode::ResultNotWritten);
    return ExitCode::Done;
}

namespace {

QString sixDigits(int number) {
    // Zero-pads to six decimal digits, e.g. 3 becomes "000003"; a wider number is not cut.
    return QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
}

// "B	100000	100999	3	100003"
QString rangeLine(const record::RangeUse& use) {
    // When next is unset, no free number is left in the range, and the last field reads
    // "aufgebraucht".
    return QStringList{QString(use.range.option), sixDigits(use.range.first),
                       sixDigits(use.range.last), QString::number(use.taken),
                       use.next ? sixDigits(*use.next) : QStringLiteral("aufgebraucht")}
        .join(u'\t');
}

ExitCode setNumberRange(const record::NumberRange& range, const record::Location& location,
                        StreamOutput& out, std::FILE* err) {
    // Opened for writing, and notices from opening reach err as they come.
    const record::OpenedRecord opened = record::ProductionRecord::open(
        location, record::Access::Write, [err](const QString& notice) { tellUser(err, notice); });
    if (!opened.record)
        return told(err, opened.refusal, ExitCode::BadInputFile);
    // A range the record refuses, such as first above last, gives BadInputFile, and the
    // confirmation line is printed only after the range is stored.
    if (const QString problem = opened.record->setRange(range); !problem.isEmpty())
        return told(err, problem, ExitCode::BadInputFile);
    out.printLine(QStringLiteral("Nummernbereich %1%2 %3–%4 gesetzt")
                      .arg(QLatin1String(record::kModel), QString(range.option),
                           sixDigits(range.first), sixDigits(range.last)));
    return out.failed() ? told(err, out.problem(), ExitCode::ResultNotWritten) : ExitCode::Done;
}

} // namespace

ExitCode numberRanges(const session::Invocation& invocation, StreamOutput& out, std::FILE* err) {
    // With a range given, it is set and nothing is listed.
    if (invocation.range)
        return setNumberRange(*invocation.range, recordLocation(invocation), out, err);
    const record::OpenedRecord opened =
        record::ProductionRecord::open(recordLocation(invocation), record::Access::Read);
    if (!opened.record)
        return told(err, opened.refusal, ExitCode::BadInputFile);
    const record::ReadRangeUses read = opened.record->rangeUses();
    // Every use is read before any line is printed, so a read problem leaves the output empty.
    if (!read.problem.isEmpty())
        return told(err, read.problem, ExitCode::BadInputFile);
    // No ranges set means no lines at all, with status Done.
    for (const record::RangeUse& use : read.uses)
        out.printLine(rangeLine(use));
    return out.failed() ? told(err, out.problem(), ExitCode::ResultNotWritten) : ExitCode::Done;
}
