#pragma once

#include "engine/platform/RuntimeError.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>

class QSerialPort;
class QTimer;

// The serial-port object the link talks through: a port chosen by number,
// configured by a settings text "baud,N,8,1", opened and closed through
// PortOpen. Bytes go out and come in one to one (codes 0 to 255).
// Closing never holds the caller: bytes still queued get their time on the
// line (their wire time and a margin) on the event loop, and closed() follows.
// Meanwhile the port counts as closed to its users (PortOpen() is false,
// nothing goes out or comes in), and an opening asked for waits for the close:
// one device is never opened twice, and no byte queued before is cut short
// by it. Failures come back as numbered errors:
//   8005 port already open, or held by another program
//   8010 no such device, or the device went away
//   8012 an operation that needs an open port while it is closed
//   others with the serial library's own description.
class MSComm : public QObject {
    Q_OBJECT

public:
    // Notification codes of CommEvent.
    static constexpr int kEventReceive = 2;
    // Bytes still queued when the port closes get their wire time and this
    // much more; then the rest is dropped.
    static constexpr std::chrono::milliseconds kDrainMargin{500};

    explicit MSComm(QObject* parent = nullptr);
    ~MSComm() override;

    int CommPort() const { return commPort_; }
    ErrorResult setCommPort(int portNumber);

    QString Settings() const { return settings_; }
    ErrorResult setSettings(const QString& settings);
    // The rate of the settings given last.
    int baudRate() const { return baudRate_; }

    int Handshaking() const { return handshaking_; }
    ErrorResult setHandshaking(int handshaking);

    bool PortOpen() const;
    ErrorResult setPortOpen(bool open);
    // True from a close that waits for queued bytes until closed().
    bool isClosing() const { return closing_; }
    // Closes as setPortOpen(false) does, but waits here for the queued bytes:
    // for an owner that goes now and has no event loop left to wait on.
    void closeAndWait();

    int RThreshold() const { return rThreshold_; }
    void setRThreshold(int threshold);

    // Queues the bytes for sending and returns at once.
    ErrorResult Output(const QByteArray& bytes);
    // Everything received so far, removed from the buffer; empty when none
    // or when the port is closed.
    QByteArray Input();
    // Drops what was received, including what the driver still holds.
    void discardInput();
    // Drops what is queued for sending and has not left yet.
    void discardOutput();
    // What is queued for sending and has not left the port's own buffer yet.
    qint64 bytesQueued() const;

    int CommEvent() const { return commEvent_; }

    // The device the current port number stands for, empty when none.
    QString deviceName() const;
    // Names the device outright instead of mapping the port number (the
    // command line's --device); empty maps the number again.
    void setDeviceOverride(const QString& device) { deviceOverride_ = device; }

    // How long `bytes` characters take on a line at `baudRate` with start bit,
    // 8 data bits and stop bit, rounded up; zero for a rate that is no rate.
    static std::chrono::milliseconds transmitTime(qsizetype bytes, int baudRate);

Q_SIGNALS:
    // Raised on the user-interface thread when characters arrived and
    // RThreshold is above 0; CommEvent tells what happened.
    void OnComm();
    // The device hung up and the port is closed. Characters that came before
    // were announced by OnComm first.
    void lineLost();
    // Everything written has left the port's own buffer.
    void outputDrained();
    // A close asked for through setPortOpen(false) is done: at once when
    // nothing was queued, otherwise once it has gone out or its time is up.
    void closed();
    // An opening asked for while the port was closing failed once the close
    // was done.
    void openFailed(const RuntimeError& error);

private:
    void notifyReceived();
    void scheduleNotifyIfPending();
    void closeAfterLineFailure();
    void reportLineLost(int opening);
    void drainOutput();
    ErrorResult openNow();
    void beginClose();
    void outputLeft();
    void finishClose();
    ErrorResult applySettings();

    QSerialPort* port_;
    // Ends a close: its deadline, or at once once the output is out.
    QTimer* closeTimer_;
    bool closing_ = false;
    bool openAfterClose_ = false;
    int commPort_ = 1;
    QString deviceOverride_;
    // The device the open port stands for.
    QString openedDevice_;
    QString settings_ = QStringLiteral("9600,N,8,1");
    int baudRate_ = 9600;
    int handshaking_ = 0;
    int rThreshold_ = 1;
    int commEvent_ = 0;
    bool notifyScheduled_ = false;
    // What was read when the line went away, for the OnComm that reports it.
    QByteArray leftover_;
    // Counts the openings, so that a loss is not reported once the port has
    // been opened again.
    int opening_ = 0;
};
