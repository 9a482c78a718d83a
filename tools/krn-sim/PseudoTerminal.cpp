/*
 * Opens a pseudo-terminal in the constructor and holds both of its descriptors until destruction,
 * while hangUp drops only the master. open runs the setup in a fixed order: allocate the master,
 * grant and unlock the slave, make the master non-blocking, resolve and open the slave, then
 * switch it to raw mode. Each failure goes through fail, which records the step and the errno
 * text. DeviceLink stands apart: it puts a symbolic link at a chosen path and removes it again
 * only while it still points to the device.
 */
#include "PseudoTerminal.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal() {
    // A master allocated before the failing step is closed and reset to -1, so masterDescriptor
    // never hands out a half-prepared terminal.
    if (!open()) {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }
}

PseudoTerminal::~PseudoTerminal() {
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

void PseudoTerminal::hangUp() {
    if (master_ >= 0)
        ::close(master_);
    // With -1 here the destructor does not close the descriptor a second time; the slave stays
    // open.
    master_ = -1;
}

bool PseudoTerminal::open() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        return fail("posix_openpt");
    if (::grantpt(master_) != 0)
        return fail("grantpt");
    if (::unlockpt(master_) != 0)
        return fail("unlockpt");
    // A non-blocking master lets the event loop read and write without stalling when nothing is
    // waiting.
    if (::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) != 0)
        return fail("fcntl");

    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0)
        return fail("ptsname_r");
    devicePath_ = QFile::decodeName(name);

    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return fail("open");
    // Raw mode on the line discipline: no echo, no CR/LF translation, no
    // special characters, so every byte 0x00-0xFF passes unchanged.
    termios settings{};
    if (::tcgetattr(slave, &settings) != 0) {
        ::close(slave);
        return fail("tcgetattr");
    }
    ::cfmakeraw(&settings);
    if (::tcsetattr(slave, TCSANOW, &settings) != 0) {
        ::close(slave);
        return fail("tcsetattr");
    }
    // slave_ is set only here, after every step succeeded, so isOpen is true only for a terminal
    // already in raw mode.
    slave_ = slave;
    return true;
}

// Must run right after the failing call, while errno still belongs to it; it always returns false
// so callers can return its result.
bool PseudoTerminal::fail(const char* step) {
    error_ =
        QLatin1String(step) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

DeviceLink::DeviceLink(QString linkPath, QString devicePath)
    : linkPath_(std::move(linkPath)), devicePath_(std::move(devicePath)) {
    const QFileInfo existing(linkPath_);
    // isSymLink is asked as well because a dangling link reports exists() as false.
    if (existing.exists() || existing.isSymLink()) {
        if (!existing.isSymLink()) {
            error_ = linkPath_ + QStringLiteral(" exists and is not a symbolic link");
            return;
        }
        QFile::remove(linkPath_);
    }
    created_ = QFile::link(devicePath_, linkPath_);
    if (!created_)
        error_ = QStringLiteral("cannot create the link ") + linkPath_;
}

DeviceLink::~DeviceLink() {
    // A link that now points elsewhere is left alone.
    if (created_ && QFileInfo(linkPath_).symLinkTarget() == devicePath_)
        QFile::remove(linkPath_);
}
