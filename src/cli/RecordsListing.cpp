#include "cli/RecordsListing.h"

#include "record/Csv.h"
#include "record/ProductionRecord.h"
#include "record/Summary.h"

namespace {

// "2026-12-13T08:15:02.123Z  krn-pp  write  Port 1 (/dev/ttyUSB0)
// KRN11B000123 -> KRN11B000123  Verified  Status 0  412 ms  geraet.ini"
QString line(const record::Row& row) {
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
    if (!row.file.isEmpty())
        fields.append(row.file);
    return fields.join(QStringLiteral("  "));
}

} // namespace

ExitCode printRecords(const cli::Invocation& invocation, ResultOutput& out, std::FILE* err) {
    const QString path = invocation.recordPath.isEmpty() ? record::ProductionRecord::defaultPath()
                                                         : invocation.recordPath;
    const record::OpenedRecord opened = record::ProductionRecord::open(path);
    if (!opened.record) {
        std::fprintf(err, "krn-pp: %s\n", qUtf8Printable(opened.refusal));
        return ExitCode::BadInputFile;
    }
    const record::ReadRows read = opened.record->rows({invocation.serial, invocation.since});
    if (!read.problem.isEmpty()) {
        std::fprintf(err, "krn-pp: %s\n", qUtf8Printable(read.problem));
        return ExitCode::BadInputFile;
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
    if (out.failed()) {
        std::fprintf(err, "krn-pp: %s\n", qUtf8Printable(out.problem()));
        return ExitCode::ResultNotWritten;
    }
    return ExitCode::Done;
}
