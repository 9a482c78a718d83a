#include "engine/platform/StopSignals.h"
#include "engine/record/RecordThread.h"
#include "engine/session/LineRun.h"
#include "engine/station/Job.h"
#include "engine/station/StationRun.h"
#include "programs/krn-pp/CommandLine.h"
#include "programs/krn-pp/ConsoleTelling.h"
#include "programs/krn-pp/PortsListing.h"
#include "programs/krn-pp/RecordsListing.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

int wrongCall(const QString& message) {
    tellUser(stderr, message);
    return int(ExitCode::WrongCall);
}

// "register -": the first line of standard input, so the PIN never shows
// among the arguments of the process.
std::optional<QString> pinLine() {
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
}

// A closed descriptor would go to the next file the process opens, and the
// results with it: it is taken by /dev/null, and the output counts as failed.
bool closedButReserved(int descriptor) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
        return false;
    const int reserved = ::open("/dev/null", O_RDWR);
    if (reserved >= 0 && reserved != descriptor) {
        ::dup2(reserved, descriptor);
        ::close(reserved);
    }
    return true;
}

// Runs what talks to the ports on the event loop until it tells how it ended.
template <class Run, class Output>
int runToTheEnd(const session::Invocation& invocation, Output& out,
                const std::function<void(Run&)>& prepare = {}) {
    ConsoleTelling telling;
    Run run(invocation, out, telling);
    QObject::connect(&run, &Run::finished, QCoreApplication::instance(),
                     [](ExitCode code) { QCoreApplication::exit(int(code)); });
    if (prepare)
        prepare(run);
    QTimer::singleShot(0, &run, &Run::start);
    return QCoreApplication::exec();
}

// A station works until a signal asks it to end; the jobs under way end then
// with their rows completed, and the status is 10 as for any run stopped. A
// result line that cannot be written ends it the same way, with status 8.
int runStation(const session::Invocation& invocation, session::Results& results) {
    const station::LoadedJob loaded = station::loadJob(invocation.file);
    if (!loaded.job) {
        tellUser(stderr, loaded.refusal);
        return int(ExitCode::BadInputFile);
    }
    const station::Job& job = *loaded.job;
    const session::Invocation write = station::writeOf(job);
    ConsoleTelling telling;
    StationRun run(write, station::inputOf(job), results, telling);
    StopSignals stopSignals(int(ExitCode::Stopped));
    QObject::connect(&stopSignals, &StopSignals::stopAsked, &run, [&run](int signal) {
        tellUser(
            stderr,
            QStringLiteral("abgebrochen: %1 beendete die Station").arg(StopSignals::name(signal)));
        run.stop();
        QCoreApplication::exit(int(ExitCode::Stopped));
    });
    QObject::connect(&run, &StationRun::ended, QCoreApplication::instance(),
                     [](ExitCode code) { QCoreApplication::exit(int(code)); });
    if (const std::optional<station::Refusal> refused = run.start()) {
        telling.say(refused->why);
        return int(refused->code);
    }
    QStringList ports;
    for (int number : job.ports)
        ports.append(QString::number(number));
    tellUser(stderr, QStringLiteral("Auftrag \"%1\" an Port %2, Parameterdatei \"%3\" (SHA-256 %4)")
                         .arg(job.name, ports.join(QStringLiteral(", ")), job.parameterFile,
                              job.parameterFileSha256));
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char* argv[]) {
    const bool outputClosed = closedButReserved(STDOUT_FILENO);
    closedButReserved(STDERR_FILENO);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("krn-pp"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KRN_PP_VERSION));
    // A reader that went away is an output failure to report, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    auto parsed = cli::parseArguments(arguments);
    if (const auto* wrong = std::get_if<cli::WrongCall>(&parsed))
        return wrongCall(wrong->message);
    session::Invocation& invocation = std::get<session::Invocation>(parsed);
    StreamOutput out(stdout, outputClosed ? EBADF : 0);
    if (invocation.command == session::Command::Help) {
        out.print(cli::usage().toUtf8());
        return out.failed() ? int(ExitCode::ResultNotWritten) : int(ExitCode::Done);
    }
    if (invocation.command == session::Command::Version) {
        out.print(QByteArrayLiteral("krn-pp " KRN_PP_VERSION "\n"));
        return out.failed() ? int(ExitCode::ResultNotWritten) : int(ExitCode::Done);
    }
    if (invocation.pinFromStandardInput) {
        const std::optional<QString> line = pinLine();
        if (!line)
            return wrongCall(QStringLiteral("Keine PIN auf der Standardeingabe"));
        const auto pin = cli::checkedPin(*line);
        if (const auto* wrong = std::get_if<cli::WrongCall>(&pin))
            return wrongCall(wrong->message);
        invocation.pin = std::get<QByteArray>(pin);
    }
    if (invocation.command == session::Command::Records && invocation.upgrade)
        return int(upgradeRecord(invocation, out, stderr));
    if (invocation.command == session::Command::Range)
        return int(numberRanges(invocation, out, stderr));
    if (invocation.command == session::Command::Records && invocation.copyTo)
        return int(copyRecords(invocation, out, stderr));
    if (invocation.command == session::Command::Records)
        return int(printRecords(invocation, out, stderr));
    if (invocation.command == session::Command::Ports)
        return runToTheEnd<PortsListing>(invocation, out);
    ConsoleResults results(out);
    if (invocation.command == session::Command::Station) {
        const int status = runStation(invocation, results);
        // A try of a record that did not answer in time still has a thread
        // at work: the drivers it uses must not be torn down under it.
        if (record::RecordThread::abandoned()) {
            std::fflush(nullptr);
            std::_Exit(status);
        }
        return status;
    }
    // A run stopped by a signal still completes its rows.
    StopSignals stopSignals(int(ExitCode::Stopped));
    return runToTheEnd<LineRun>(invocation, results, [&stopSignals](LineRun& run) {
        QObject::connect(&stopSignals, &StopSignals::stopAsked, &run, &LineRun::stop);
    });
}
