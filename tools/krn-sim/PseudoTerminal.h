#pragma once

#include <QString>

// A pseudo-terminal in raw mode whose slave side stands in for the handset's
// serial device. A slave descriptor stays open for the terminal's lifetime, so
// the master never sees a hang-up while the tool closes and reopens the device.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isOpen() const { return slave_ >= 0; }
    QString errorString() const { return error_; }
    int masterDescriptor() const { return master_; }
    QString devicePath() const { return devicePath_; }
    // Closes the master side, as when an adapter is pulled out: the device
    // disappears and whoever holds it open sees a hang-up.
    void hangUp();

private:
    bool open();
    bool fail(const char* step);

    int master_ = -1;
    int slave_ = -1;
    QString devicePath_;
    QString error_;
};

// A symbolic link to the device, for a fixed name such as KRN_PP_COM1=/tmp/krn.
// An existing link of that name is replaced; the link is removed again on
// destruction if it still points to the device.
class DeviceLink {
public:
    DeviceLink(QString linkPath, QString devicePath);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    bool isCreated() const { return created_; }
    QString errorString() const { return error_; }

private:
    QString linkPath_;
    QString devicePath_;
    QString error_;
    bool created_ = false;
};
