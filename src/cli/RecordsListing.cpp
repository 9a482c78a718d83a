/*
 * Lists or exports the production record and copies its rows into another record. printRecords
 * opens the record given in the invocation, or the default file, and reads the rows filtered by
 * serial and since. It then writes a workbook, a day summary, CSV or one shown line per row, in
 * that order of precedence. copyRecords opens a source and a target and adds the rows the target
 * lacks. Each problem goes to err and sets the exit code: opening, reading and copying problems
 * give BadInputFile, output problems ResultNotWritten.
 */
#include "cli/RecordsListing.h"

#include "cli/ConsoleFeedback.h"
#include "link/ShownText.h"
#include "record/Csv.h"
#include "record/ProductionRecord.h"
#include "record/Summary.h"
#include "record/Workbook.h"

namespace {

// "2026-12-13T08:15:02.123Z  krn-pp  write  Port 1 (/dev/ttyUSB0)
// KRN11B000123 -> KRN11B000123  Verified  Status 0  412 ms  geraet.ini"
// Identities, devices, commands and file names come from handsets, files and
// other stations: their control characters are shown by name, so a row can
// never send an escape sequence to the terminal that lists it.
QString line(const record::Row& row) {
    // Only the identity before is shown when it did not change or when no identity after is known.
    // Two different identities A and B give "A -> B".
    const QString identities =
        row.identityBefore == row.identityAfter || row.identityAfter.isEmpty()
            ? row.identityBefore
            : QStringLiteral("%1 -> %2").arg(row.identityBefore, row.identityAfter);
    // Fields are joined by two spaces; "-" stands in the identity column when a row has no
    // identity at all.
    QStringList fields = {record::timeText(row.time),
                          row.program,
                          row.command,
                          QStringLiteral("Port %1 (%2)").arg(row.port).arg(row.device),
                          identities.isEmpty() ? QStringLiteral("-") : identities,
                          row.outcome,
                          QStringLiteral("Status %1").arg(row.status),
                          QStringLiteral("%1 ms").arg(row.durationMs)};
    // The file name is added only when the row has one, so other rows end with the duration.
    if (!row.file.isEmpty())
        fields.append(row.file);
    return wire::shownText(fields.join(QStringLiteral("  ")));
}

// Shows the problem to the user and hands back the exit code, so each failure branch is a single
// return.
ExitCode told(std::FILE* err, const QString& problem, ExitCode code) {
    tellUser(err, problem);
    return code;
}

} // namespace

// With no record named in the invocation, the default file path is used.
record::Location recordLocation(const cli::Invocation& invocation) {
    return invocation.record.value_or(
        record::Location::file(record::ProductionRecord::defaultPath()));
}

ExitCode printRecords(const cli::Invocation& invocation, ResultOutput& out, std::FILE* err) {
    const record::OpenedRecord opened = record::ProductionRecord::open(recordLocation(invocation));
    if (!opened.record)
        return told(err, opened.refusal, ExitCode::BadInputFile);
    const record::ReadRows read = opened.record->rows({invocation.serial, invocation.since});
    if (!read.problem.isEmpty())
        return told(err, read.problem, ExitCode::BadInputFile);
    // A workbook path takes precedence over the summary and CSV choices. The workbook holds both
    // the rows and their day summary.
    if (!invocation.xlsx.isEmpty()) {
        const QString problem =
            record::writeWorkbook(invocation.xlsx, read.rows, record::summary(read.rows));
        return problem.isEmpty() ? ExitCode::Done : told(err, problem, ExitCode::ResultNotWritten);
    }
    if (invocation.summary) {
        const QList<record::DaySummary> days = record::summary(read.rows);
        out.print(invocation.csv ? record::summaryCsv(days) : record::summaryText(days).toUtf8());
    } else if (invocation.csv) {
        out.print(record::csv(read.rows));
    } else {
        for (const record::Row& row : read.rows)
            out.printLine(line(row));
    }
    // Checked once after printing: a failed output turns Done into ResultNotWritten.
    if (out.failed())
        return told(err, out.problem(), ExitCode::ResultNotWritten);
    return ExitCode::Done;
}

// "3 Zeilen nach postgresql://krn@10.0.0.5:5432/linie kopiert"
ExitCode copyRecords(const cli::Invocation& invocation, ResultOutput& out, std::FILE* err) {
    const record::OpenedRecord source = record::ProductionRecord::open(recordLocation(invocation));
    if (!source.record)
        return told(err, source.refusal, ExitCode::BadInputFile);
    const record::OpenedRecord target = record::ProductionRecord::open(*invocation.copyTo);
    if (!target.record)
        return told(err, target.refusal, ExitCode::BadInputFile);
    // Only rows the target lacks are copied. copied.added counts them and chooses the word: 1
    // gives "1 Zeile", 0 or 3 give "Zeilen".
    const record::CopiedRows copied = source.record->copyMissingTo(*target.record);
    if (!copied.problem.isEmpty())
        return told(err, copied.problem, ExitCode::BadInputFile);
    out.printLine(QStringLiteral("%1 %2 nach %3 kopiert")
                      .arg(copied.added)
                      .arg(copied.added == 1 ? QStringLiteral("Zeile") : QStringLiteral("Zeilen"))
                      .arg(target.record->path()));
    if (out.failed())
        return told(err, out.problem(), ExitCode::ResultNotWritten);
    return ExitCode::Done;
}
