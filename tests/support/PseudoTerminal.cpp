#include "PseudoTerminal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

PseudoTerminal::PseudoTerminal() {
    // Not inherited by the programs a test starts: a copy of the master in
    // the tool's own process would keep the line up after hangUp().
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        return;
    const QByteArray terminalPath(ptsname(master_));
    termios attributes{};
    tcgetattr(master_, &attributes);
    cfmakeraw(&attributes);
    tcsetattr(master_, TCSANOW, &attributes);
    // Holding the slave open keeps the master from seeing a hang-up while the
    // tool closes and reopens its port.
    slaveKeeper_ = ::open(terminalPath.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveKeeper_ >= 0) {
        tcgetattr(slaveKeeper_, &attributes);
        cfmakeraw(&attributes);
        tcsetattr(slaveKeeper_, TCSANOW, &attributes);
    }
    // The tool gets a name of this terminal's own. The system hands a freed
    // terminal's number to the next one that is opened, maybe by a test
    // running beside this one: after hangUp() the name must lead nowhere, as
    // an unplugged adapter's does.
    static int created = 0;
    const QString link = QDir::temp().filePath(
        QStringLiteral("krn-pty-%1-%2").arg(QCoreApplication::applicationPid()).arg(++created));
    QFile::remove(link);
    if (QFile::link(QString::fromLocal8Bit(terminalPath), link))
        devicePath_ = link;
}

PseudoTerminal::~PseudoTerminal() {
    removeDeviceName();
    if (slaveKeeper_ >= 0)
        ::close(slaveKeeper_);
    if (master_ >= 0)
        ::close(master_);
}

void PseudoTerminal::useAsPort(int portNumber) const {
    qputenv(QByteArray("KRN_PP_COM" + QByteArray::number(portNumber)).constData(),
            devicePath_.toLocal8Bit());
}

void PseudoTerminal::write(const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(master_, bytes.constData() + written, size_t(bytes.size() - written));
        if (n > 0)
            written += n;
        else // The terminal is full: let the tool read.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

QByteArray PseudoTerminal::read(qsizetype minimum, std::chrono::milliseconds atMost) {
    QByteArray received;
    const QDeadlineTimer deadline(atMost);
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, n);
            continue;
        }
        if (received.size() >= minimum || deadline.hasExpired())
            return received;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        pollfd readable{master_, POLLIN, 0};
        ::poll(&readable, 1, 5);
    }
}

QByteArray PseudoTerminal::readSome(qsizetype atMost) {
    QByteArray received(atMost, Qt::Uninitialized);
    const ssize_t n = master_ < 0 ? -1 : ::read(master_, received.data(), size_t(atMost));
    received.resize(n > 0 ? n : 0);
    return received;
}

qsizetype PseudoTerminal::writeSome(const QByteArray& bytes) {
    const ssize_t n = master_ < 0 ? -1 : ::write(master_, bytes.constData(), size_t(bytes.size()));
    return n > 0 ? n : 0;
}

void PseudoTerminal::drain() {
    char buffer[4096];
    while (::read(master_, buffer, sizeof buffer) > 0) {
    }
}

void PseudoTerminal::removeDeviceName() {
    if (!devicePath_.isEmpty())
        QFile::remove(devicePath_);
}

void PseudoTerminal::hangUp() {
    removeDeviceName();
    if (slaveKeeper_ >= 0)
        ::close(slaveKeeper_);
    slaveKeeper_ = -1;
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}
