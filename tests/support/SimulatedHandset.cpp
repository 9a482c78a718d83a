/*
 * Runs krn-sim as a child process for a test and reads the device path from the first line it
 * prints. The constructor blocks until that line arrives, the process ends or 10 s pass. nextLine
 * serves both that first read and later reads by tests. The destructor stops the process, first
 * politely, then by force.
 */
#include "SimulatedHandset.h"

#include <QDeadlineTimer>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>

using namespace std::chrono_literals;

KrnSimProcess::KrnSimProcess(const QString& program, QStringList options) {
    process_.setProgram(program);
    process_.setArguments(std::move(options));
    process_.setStandardInputFile(QProcess::nullDevice());
    // The simulator's stderr goes to the test's output, while stdout stays readable for nextLine.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes or is killed by its time-out must not leave the
    // simulator behind.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_.start();

    // Empty when no full line comes within 10 s or the process ends first.
    devicePath_ = QString::fromLocal8Bit(nextLine(10s));
}

KrnSimProcess::~KrnSimProcess() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    // terminate sends SIGTERM. If the process has not ended within 5 s, kill follows, and the wait
    // after it has no limit.
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

bool KrnSimProcess::isRunning() const {
    return process_.state() == QProcess::Running;
}

void KrnSimProcess::useAsPort(int n) const {
    qputenv("KRN_PP_COM" + QByteArray::number(n), devicePath_.toLocal8Bit());
}

void KrnSimProcess::sendSignal(int signalNumber) const {
    ::kill(pid_t(process_.processId()), signalNumber);
}

QByteArray KrnSimProcess::nextLine(std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    // The loop ends on a complete line, on process exit or at the deadline. A line without its
    // line end still yields an empty result.
    while (!process_.canReadLine() && process_.state() != QProcess::NotRunning &&
           !deadline.hasExpired())
        process_.waitForReadyRead(int(deadline.remainingTime()));
    return process_.canReadLine() ? process_.readLine().trimmed() : QByteArray();
}
