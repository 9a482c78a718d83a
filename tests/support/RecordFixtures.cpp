/*
 * Builds the shared data and the reference figures for the production record's tests. fullRow and
 * csvText feed round trips through files, removeRecordFiles clears an SQLite record, and readRuns
 * and rowSource adapt the record's callback interfaces to plain lists. referenceSummary and
 * referenceChart recount the runs one row at a time in C++, independently of the database, so a
 * test can compare them with what the record's own queries return. Both expect the rows oldest
 * first, in the order readRuns collects them.
 */
#include "RecordFixtures.h"

#include "engine/record/Csv.h"

#include <QFile>
#include <QHash>
#include <QMap>

#include <algorithm>

using namespace Qt::StringLiterals;

record::Row fullRow() {
    record::Row row;
    row.id = u"3f1c2b9e-5d4a-4c1e-9a7b-0123456789ab"_s;
    row.time = record::timeFromText(u"2026-12-13T08:15:02.003Z"_s);
    row.host = u"linie-3.werk.example"_s;
    row.user = u"jürgen"_s;
    row.program = u"krn_pp"_s;
    row.command = u"Senden (Parameter)"_s;
    row.port = 16;
    row.device = u"/dev/serial/by-id/usb-FTDI_FT232R_A10K5XYZ-if00-port0"_s;
    row.adapterSerial = u"A10K5XYZ"_s;
    row.identityBefore = u"KRN11B000123"_s;
    row.identityAfter = u"KRN11D000042"_s;
    row.file = u"Gerät \"Station, Nord\", 'Süd'.ini"_s;
    row.fileSha256 = u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s;
    row.recordSent = u"<STX>P:KRN11D000042,0123456,0,05050105015015<ETX>\r\n zweite Zeile "_s;
    row.outcome = u"Verified"_s;
    // A negative status, so a signed status column that becomes unsigned shows.
    row.status = -7;
    // 9,876,543,210 is above 2^32 (4,294,967,296), so storing it in 32 bits, signed or not,
    // changes the value.
    row.durationMs = 9'876'543'210;
    return row;
}

void removeRecordFiles(const QString& path) {
    for (const QString& part : {path, path + u"-wal"_s, path + u"-shm"_s})
        QFile::remove(part);
}

ReadRuns readRuns(const record::ProductionRecord& record, const record::RowFilter& filter) {
    ReadRuns read;
    // The sink always returns true, so eachRun is never told to stop early. Whatever eachRun
    // returns is kept as problem, next to the rows read before it.
    read.problem = record.eachRun(filter, [&read](const record::Row& row) {
        read.rows.append(row);
        return true;
    });
    return read;
}

QByteArray csvText(const QList<record::Row>& rows) {
    QByteArray text = record::csvHeaderLine();
    for (const record::Row& row : rows)
        text += record::csvLine(row);
    return text;
}

record::RowSource rowSource(const QList<record::Row>& rows) {
    // The list is captured by value, so the source outlives the caller's list. Rows go out in list
    // order until the sink returns false, and the result is always an empty QString.
    return [rows](const std::function<bool(const record::Row&)>& sink) {
        for (const record::Row& row : rows) {
            if (!sink(row))
                break;
        }
        return QString();
    };
}

namespace {

QString handsetOf(const record::Row& row) {
    // The identity after the run wins when it is set; for fullRow that gives "KRN11D000042" rather
    // than "KRN11B000123".
    return row.identityAfter.isEmpty() ? row.identityBefore : row.identityAfter;
}

record::DaySummary summariseDay(QDate day, const QList<record::Row>& rows) {
    record::DaySummary result;
    result.day = day;
    // Maps each handset to whether its latest run so far passed. Because later rows overwrite
    // earlier ones, the rows must come oldest first.
    QHash<QString, bool> lastPassed;
    for (const record::Row& row : rows) {
        ++result.runs;
        // Only status 0 passes. Any other value, negative ones included, is tallied under its own
        // number.
        if (row.status == 0)
            ++result.passed;
        else
            ++result.failedByStatus[row.status];
        const QString handset = handsetOf(row);
        // A run without any identity still counts as a run, but never as a handset.
        if (handset.isEmpty())
            continue;
        // A handset counts here only when its very first run passes. Fail then pass gives
        // passedFirstTime 0 and handsetsPassed 1.
        if (!lastPassed.contains(handset) && row.status == 0)
            ++result.passedFirstTime;
        lastPassed.insert(handset, row.status == 0);
    }
    result.handsets = int(lastPassed.size());
    // Counts the handsets whose last run passed.
    result.handsetsPassed = int(std::count(lastPassed.cbegin(), lastPassed.cend(), true));
    return result;
}

} // namespace

QList<record::DaySummary> referenceSummary(const QList<record::Row>& runs) {
    QMap<QDate, QList<record::Row>> byDay;
    // Runs are grouped by their local date, and QMap keeps those days in ascending order, so the
    // result runs oldest day first.
    for (const record::Row& row : runs)
        byDay[row.time.toLocalTime().date()].append(row);
    QList<record::DaySummary> days;
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it)
        days.append(summariseDay(it.key(), it.value()));
    return days;
}

record::ChartData referenceChart(const QList<record::Row>& runs, QDate from, QDate until) {
    const record::ChartSlots bars = record::chartSlots(from, until);
    record::ChartData data{bars.categories, {}, bars.byDay};
    for (const record::Row& row : runs) {
        const QDateTime local = row.time.toLocalTime();
        // Rows before the first bar, or at or after the end of the last, are left out. With no
        // bars at all, every row is left out.
        if (bars.starts.isEmpty() || local < bars.starts.first() || local >= bars.end)
            continue;
        // upper_bound finds the first bar starting after the time, and one less is the bar holding
        // it. With hourly starts, 08:15 and 08:00 both give index 9 minus 1, which is 8.
        const auto after = std::upper_bound(bars.starts.cbegin(), bars.starts.cend(), local);
        const qsizetype slot = std::distance(bars.starts.cbegin(), after) - 1;
        QList<int>& counts = data.counts[row.outcome];
        // The first row of an outcome creates its list and grows it to one zero per bar. Later
        // rows leave the size unchanged.
        counts.resize(data.categories.size());
        ++counts[slot];
    }
    return data;
}
