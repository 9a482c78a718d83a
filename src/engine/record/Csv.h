#pragma once

#include "engine/record/Row.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// The production record as CSV (RFC 4180) for spreadsheets and the line's own
// tools: UTF-8 without byte order mark, CR LF after every line, a header line
//
//   time,host,user,program,command,port,device,adapter_serial,identity_before,
//   identity_after,file,file_sha256,record,outcome,status,duration_ms,id
//
// (one line), then one line per row in the order given, written as the rows
// come. The time is UTC as
// stored (2026-12-13T08:15:02.123Z). A field holding a comma, a double quote,
// CR or LF is put in double quotes, a double quote inside doubled.
//
// A text field that starts with "=", "+", "-", "@", TAB or CR gets a leading
// "'", so a spreadsheet shows it as text instead of running it as a formula
// (a file named =HYPERLINK(…).ini, an identity a handset made up). The time
// and the number fields (port, status, duration_ms) stay as they are.
namespace record {

// The names of the fields, in their order: the CSV's header line, and the
// workbook's header row.
const QStringList& csvHeader();

// The header line, and a row's line, each with its CR LF.
QByteArray csvHeaderLine();
QByteArray csvLine(const Row& row);

} // namespace record
