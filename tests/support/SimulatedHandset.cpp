#include "SimulatedHandset.h"

#include <QDeadlineTimer>

#include <csignal>
#include <sys/prctl.h>

using namespace std::chrono_literals;

KrnSimProcess::KrnSimProcess(const QString& program, QStringList options) {
    process_.setProgram(program);
    process_.setArguments(std::move(options));
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes or is killed by its time-out must not leave the
    // simulator behind.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_.start();

    const QDeadlineTimer deadline(10s);
    while (!process_.canReadLine() && process_.state() != QProcess::NotRunning &&
           !deadline.hasExpired())
        process_.waitForReadyRead(int(deadline.remainingTime()));
    if (process_.canReadLine())
        devicePath_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
}

KrnSimProcess::~KrnSimProcess() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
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
