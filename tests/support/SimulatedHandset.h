#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

// A running krn-sim for the duration of a test, started from the given
// program with the given command-line options. Its pseudo-terminal device is
// known once the constructor returns (empty when it failed to start). The
// destructor ends it.
class KrnSimProcess {
public:
    KrnSimProcess(const QString& program, QStringList options);
    ~KrnSimProcess();
    KrnSimProcess(const KrnSimProcess&) = delete;
    KrnSimProcess& operator=(const KrnSimProcess&) = delete;

    QString devicePath() const { return devicePath_; }
    bool isRunning() const;
    // Points the tool's port n at the simulator (KRN_PP_COM<n>).
    void useAsPort(int n) const;
    // SIGUSR1 takes the handset out of its cradle, SIGUSR2 places it.
    void sendSignal(int signalNumber) const;
    // The next line the simulator prints after its device path, without the
    // line end; empty when none comes within the timeout.
    QByteArray nextLine(std::chrono::milliseconds timeout);

private:
    QProcess process_;
    QString devicePath_;
};

// The test build passes the path of krn-sim to every test executable (not to
// this support library), so the parts that need it live here in the header.
#ifdef KRN_SIM_PATH
inline QString krnSimPath() {
    return QStringLiteral(KRN_SIM_PATH);
}

class SimulatedHandset : public KrnSimProcess {
public:
    explicit SimulatedHandset(QStringList options = {})
        : KrnSimProcess(krnSimPath(), std::move(options)) {}
};
#endif
