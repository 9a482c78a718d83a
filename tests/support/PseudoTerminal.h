#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// A pseudo-terminal owned by a test: the tool opens the device path as its
// serial port, the test reads what the tool wrote and writes what a handset
// would answer. Raw mode both ways, so bytes pass unchanged.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isValid() const { return master_ >= 0 && !devicePath_.isEmpty(); }
    QString devicePath() const { return devicePath_; }

    // Points the tool's port N at this terminal (KRN_PP_COM<N>).
    void useAsPort(int portNumber) const;

    void write(const QByteArray& bytes);
    // Everything the tool has written, waiting (while processing events) up
    // to `atMost` for at least `minimum` bytes.
    QByteArray read(qsizetype minimum = 1,
                    std::chrono::milliseconds atMost = std::chrono::seconds(5));
    // At most `atMost` bytes of what the tool has written, without waiting.
    QByteArray readSome(qsizetype atMost);
    // Writes what the terminal takes now, without waiting; how much that was.
    qsizetype writeSome(const QByteArray& bytes);
    // Drops what is pending, without waiting.
    void drain();
    // Closes the far end and removes the device's name, as unplugging a
    // USB adapter would.
    void hangUp();

private:
    void removeDeviceName();

    int master_ = -1;
    int slaveKeeper_ = -1;
    QString devicePath_;
};
