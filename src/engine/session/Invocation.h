#pragma once

#include "engine/record/Location.h"
#include "engine/record/ProductionRecord.h"
#include "engine/record/SendRow.h"

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// What krn-pp is asked to do, taken apart and checked: the sessions and the
// line run carry it out on the handsets and the production record.
namespace session {

enum class Command {
    Help,
    Version,
    Identify,
    Read,
    Write,
    Diff,
    List,
    Rest,
    Areas,
    Power,
    Calibrate,
    Register,
    Records,
    Range,
    Ports,
    Station,
};

// One handset's place: the port number as the windows count it, and the
// device given for it (empty: the device that number maps to).
struct Port {
    int number = 1;
    QString device;

    bool operator==(const Port&) const = default;
};

struct Invocation {
    Command command = Command::Help;
    QList<Port> ports{Port{}};
    // --port auto: the one port where a handset answers "P?", found before
    // the run; ports stays empty until then.
    bool findPort = false;
    QString file;     // write, diff, list
    QString identity; // write: empty means the handset's own, read first
    // write --identity next --option B|M|D: the next free number of the
    // record's range for that option letter, one per handset.
    std::optional<QChar> numberedOption;
    QString colour = QStringLiteral("1");
    QString time = QStringLiteral("01");
    bool on = false;                   // areas, power
    QByteArray pin;                    // register
    bool pinFromStandardInput = false; // "register -": the PIN is the first line of stdin
    bool verbose = false;
    bool verify = true; // write: read the handset back and compare
    // write for a station: its job's name, kept in every row.
    QString job;
    // The program that every row names: krn-pp, or the station's window.
    const char* program = record::kCommandLineProgram;
    // The production record: the file or server given, none at all, or the
    // default file.
    std::optional<record::Location> record;
    bool noRecord = false;
    // records: which rows and how.
    QString serial;
    std::optional<QDate> since;
    bool csv = false;
    // records: figures per day in place of the rows.
    bool summary = false;
    // records: the rows and their figures as a workbook in this file.
    QString xlsx;
    // ports: also ask every port with a device "P?".
    bool probe = false;
    // records: where the rows go that it lacks.
    std::optional<record::Location> copyTo;
    // records --upgrade: make or migrate a server's layout, as its owner.
    bool upgrade = false;
    // range: the range to set; nothing lists the ranges set.
    std::optional<record::NumberRange> range;

    // Whether the command talks to handsets (and so opens ports).
    bool talksToHandsets() const;
};

} // namespace session

// The record a call names, or the default file.
record::Location recordLocation(const session::Invocation& invocation);
