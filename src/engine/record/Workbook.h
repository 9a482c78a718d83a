#pragma once

#include "engine/record/Row.h"
#include "engine/record/Summary.h"

#include <QList>
#include <QString>

#include <functional>

// The production record as an Excel workbook for the quality office: a
// German spreadsheet opens a comma CSV as one column, a workbook as a table.
//
// Sheet "Protokoll": a header row with the CSV's field names (so scripts that
// read either find the same columns), frozen and with an autofilter, then a
// row per Row in the order given. A sheet holds 1 048 576 rows, the header's
// included; further rows go on in "Protokoll 2", "Protokoll 3" … alike. The time is a date-time
// cell in local time (the stored time is UTC; local time is what the summary's days and the
// window's days count in), shown as 2026-12-13 09:15:02.123. port, status
// and duration_ms are number cells. Every other field is a text cell as it
// stands: text cells are never run as formulas, so "=HYPERLINK(…)" needs no
// defusing apostrophe here, unlike in the CSV.
//
// Sheet "Zusammenfassung": the figures per day as record::summaryCsv() has
// them, with its header; the day a date cell, the figures number cells, the
// first-pass yield a number shown as a percentage.
namespace record {

// The rows of a sheet beside its header row.
inline constexpr qint64 kRowsPerSheet = 1048575;

// Hands rows to `sink` one by one, in their order, until it has none left or
// `sink` returns false; empty, or why not in German.
using RowSource = std::function<QString(const std::function<bool(const Row&)>& sink)>;

// Writes the workbook to `path` as the rows come, holding no more of them
// than the one being written (libxlsxwriter's constant-memory mode), and
// replaces a file there only once the whole workbook is made. Empty when it
// was written; otherwise why not, in German, naming the file.
QString writeWorkbook(const QString& path, const RowSource& rows, const QList<DaySummary>& days);

} // namespace record
