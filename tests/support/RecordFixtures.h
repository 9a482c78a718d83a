#pragma once

#include "engine/record/ChartData.h"
#include "engine/record/ProductionRecord.h"
#include "engine/record/Row.h"
#include "engine/record/Summary.h"
#include "engine/record/Workbook.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

// Rows and files the production record's tests share.

// A row with every field set, in forms that are easy to lose on the way to a
// file or a server: umlauts, both kinds of quotes, commas, line ends, blanks
// at the ends, a negative status, a duration beyond 32 bits.
record::Row fullRow();

// Removes the SQLite file at `path` with its WAL and shared-memory files, so
// the next open starts a new record.
void removeRecordFiles(const QString& path);

// Every run of a test's (small) record the filter lets through, oldest
// first, or why not.
struct ReadRuns {
    QList<record::Row> rows;
    QString problem;
};
ReadRuns readRuns(const record::ProductionRecord& record, const record::RowFilter& filter = {});

// The whole CSV text krn-pp writes for these rows.
QByteArray csvText(const QList<record::Row>& rows);

// The rows, handed to a workbook's sink one by one.
record::RowSource rowSource(const QList<record::Row>& rows);

// The figures per local day as the quality office defines them, worked out
// row by row from the runs (oldest first, as readRuns gives them): what the
// database's own counting must come to.
QList<record::DaySummary> referenceSummary(const QList<record::Row>& runs);

// The chart's counts worked out row by row from the runs.
record::ChartData referenceChart(const QList<record::Row>& runs, QDate from, QDate until);
