#pragma once

// What the benchmarks share: a pseudo-terminal standing in for the handset,
// a message service that answers at once, and the link settings the main
// window would set at start-up. Header only: every bench_*.cpp is one
// executable.

#include "link/Wire.h"
#include "platform/Messages.h"
#include "shared/Allgemein.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

// Widgets run headless unless the caller chose a platform.
inline void preferOffscreen() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The far end of a pseudo-terminal, raw both ways, with blocking writes. The
// tool opens the other end as port 1.
class FarEnd {
public:
    FarEnd() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            std::perror("pseudo-terminal");
            std::exit(1);
        }
        const QByteArray device = ptsname(master_);
        makeRaw(master_);
        // Held open so the master never sees a hang-up while the tool's port
        // opens and closes.
        slaveKeeper_ = ::open(device.constData(), O_RDWR | O_NOCTTY);
        makeRaw(slaveKeeper_);
        qputenv("KRN_PP_COM1", device);
    }
    ~FarEnd() {
        ::close(slaveKeeper_);
        ::close(master_);
    }
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    void write(const char* bytes, qsizetype size) const {
        while (size > 0) {
            const ssize_t n = ::write(master_, bytes, size_t(size));
            if (n <= 0)
                return;
            bytes += n;
            size -= n;
        }
    }
    void write(const QByteArray& bytes) const { write(bytes.constData(), bytes.size()); }

    // What the tool wrote: blocks until something arrives; 0 or less when the
    // terminal is gone.
    qsizetype read(char* buffer, qsizetype size) const {
        return qsizetype(::read(master_, buffer, size_t(size)));
    }

private:
    static void makeRaw(int fd) {
        termios attributes{};
        tcgetattr(fd, &attributes);
        cfmakeraw(&attributes);
        tcsetattr(fd, TCSANOW, &attributes);
    }

    int master_ = -1;
    int slaveKeeper_ = -1;
};

// Answers every message box at once and counts them.
class CountingMessages final : public MessageService {
public:
    void show(const QString& text, const QString&) override {
        ++shown;
        lastText = text;
    }
    void beep() override {}

    int shown = 0;
    QString lastText;
};

// What the main window's start-up sets before a link is used: port 1 at
// 115200 baud, no start character, CR as end character.
inline void setLinkDefaults(LinkSettingsType& settings) {
    Allgemein& g = allgemein();
    g.BaudRateTable[10] = QStringLiteral("115200");
    g.ControlCharNames = wire::controlCharNames();
    settings.PortIndex = 0;
    settings.BaudIndex = 10;
    settings.EndChar = QStringLiteral("13");
}

inline double seconds(timeval time) {
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

// User plus system time of the calling thread, in seconds.
inline double threadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User plus system time of the whole process, in seconds.
inline double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace bench
