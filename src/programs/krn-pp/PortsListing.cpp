/*
 * Lists the serial ports as tab-separated lines, optionally after asking each port that has a
 * device who answers there. start() reads the port entries once into entries_. Without probing it
 * prints at once. With probing it hands the ports that have devices to a ProbeRound and prints
 * when that round reports finished. print() writes one line per entry, adds the probe answer as a
 * last field when probing, and then emits finished: ResultNotWritten if the output failed,
 * otherwise Done.
 */
#include "programs/krn-pp/PortsListing.h"

namespace {

// The identity that answered on the port, or why none did; empty for a port
// that was not asked (no device).
QString answerFor(int number, const QList<session::ProbedPort>& probed) {
    // A linear search by port number: a port that has no entry in the probe results falls through
    // to an empty field, so every line keeps the same number of columns when probing.
    for (const session::ProbedPort& port : probed) {
        if (port.port.number == number)
            return port.answer.text();
    }
    return {};
}

} // namespace

PortsListing::PortsListing(const session::Invocation& invocation, StreamOutput& out,
                           session::Telling& telling, QObject* parent)
    : QObject(parent), invocation_(invocation), out_(out), telling_(telling) {}

PortsListing::~PortsListing() = default;

void PortsListing::start() {
    entries_ = portlist::entries(portmap::listDevices());
    // The empty list is never looked at, because print() only asks answerFor when probing is on.
    if (!invocation_.probe)
        return print({});
    // round_ owns the ProbeRound, so it lives until the listing is destroyed, past its finished
    // signal.
    round_ = std::make_unique<ProbeRound>(session::portsWithDevices(entries_), invocation_.verbose,
                                          telling_);
    // print is connected before start(), so a finished signal emitted while the round starts is
    // not missed.
    connect(round_.get(), &ProbeRound::finished, this, &PortsListing::print);
    round_->start();
}

// "2\t/dev/ttyUSB1\tFTDI\tFT232R USB UART\tA50285BI[\tKRN11B000123 B]"
void PortsListing::print(const QList<session::ProbedPort>& probed) {
    for (const portlist::PortEntry& entry : entries_) {
        QStringList fields = portlist::columns(entry);
        if (invocation_.probe)
            fields.append(answerFor(entry.number, probed));
        out_.printLine(fields.join(u'\t'));
    }
    // The output is checked once, after all lines are written: one failure reports the stream's
    // problem and gives ResultNotWritten, whatever the ports showed.
    if (out_.failed()) {
        telling_.say(out_.problem());
        return Q_EMIT finished(ExitCode::ResultNotWritten);
    }
    Q_EMIT finished(ExitCode::Done);
}
