#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

// The production record in figures, a line per day, for the quality office:
// how many runs, how many handsets, how many runs passed and how many
// failed with which status, and the first-pass yield. The database counts
// them (ProductionRecord::summary()); this is their form.
namespace record {

struct DaySummary {
    QDate day; // local time, as the record's other views count days
    int runs = 0;
    // Distinct identities (after the run, else before); a run that never
    // learnt its handset's identity counts as a run but as no handset.
    int handsets = 0;
    int passed = 0; // runs that ended with status 0
    QMap<int, int> failedByStatus;
    // Handsets whose first run that day ended with status 0.
    int passedFirstTime = 0;
    // Handsets whose last run that day ended with status 0: the others are
    // still to be written again.
    int handsetsPassed = 0;

    int failed() const;
    // passedFirstTime / handsets; 0 without handsets.
    double firstPassYield() const;

    friend bool operator==(const DaySummary&, const DaySummary&) = default;
};

// A share as the summary shows it: German, one decimal, "33,3 %".
QString percentText(double share);

// A table to read, German, aligned in columns, with a heading line.
QString summaryText(const QList<DaySummary>& days);

// RFC 4180 CSV, UTF-8, CR LF, with the header
//   day,runs,handsets,passed,failed,status_1,…,status_10,first_pass_yield
// the yield as a fraction with four decimals ("0.8889").
QByteArray summaryCsv(const QList<DaySummary>& days);

} // namespace record
