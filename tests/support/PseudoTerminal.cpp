#include "PseudoTerminal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

PseudoTerminal::PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        return;
    devicePath_ = QString::fromLocal8Bit(ptsname(master_));
    termios attributes{};
    tcgetattr(master_, &attributes);
    cfmakeraw(&attributes);
    tcsetattr(master_, TCSANOW, &attributes);
    // Holding the slave open keeps the master from seeing a hang-up while the
    // tool closes and reopens its port.
    slaveKeeper_ = ::open(devicePath_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (slaveKeeper_ >= 0) {
        tcgetattr(slaveKeeper_, &attributes);
        cfmakeraw(&attributes);
        tcsetattr(slaveKeeper_, TCSANOW, &attributes);
    }
}

PseudoTerminal::~PseudoTerminal() {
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

void PseudoTerminal::drain() {
    char buffer[4096];
    while (::read(master_, buffer, sizeof buffer) > 0) {
    }
}

void PseudoTerminal::hangUp() {
    if (slaveKeeper_ >= 0)
        ::close(slaveKeeper_);
    slaveKeeper_ = -1;
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}
