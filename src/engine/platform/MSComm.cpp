#include "engine/platform/MSComm.h"

#include "engine/platform/PortErrorText.h"
#include "engine/platform/PortMap.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QTimer>

#include <chrono>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

struct LineSettings {
    int baudRate = 0;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

std::optional<LineSettings> parseSettings(const QString& text) {
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    LineSettings line;
    bool ok = false;
    line.baudRate = parts[0].trimmed().toInt(&ok);
    if (!ok || line.baudRate <= 0)
        return std::nullopt;

    const QString parity = parts[1].trimmed().toUpper();
    if (parity == QLatin1String("N"))
        line.parity = QSerialPort::NoParity;
    else if (parity == QLatin1String("E"))
        line.parity = QSerialPort::EvenParity;
    else if (parity == QLatin1String("O"))
        line.parity = QSerialPort::OddParity;
    else
        return std::nullopt;

    const int dataBits = parts[2].trimmed().toInt(&ok);
    if (!ok || dataBits < 5 || dataBits > 8)
        return std::nullopt;
    line.dataBits = QSerialPort::DataBits(dataBits);

    const QString stopBits = parts[3].trimmed();
    if (stopBits == QLatin1String("1"))
        line.stopBits = QSerialPort::OneStop;
    else if (stopBits == QLatin1String("2"))
        line.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;
    return line;
}

#ifdef Q_OS_UNIX
bool mayOpen(const QString& device) {
    return ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0;
}

QString owningGroup(const QString& device) {
    struct stat status {};
    if (::stat(QFile::encodeName(device).constData(), &status) != 0)
        return {};
    const struct group* owner = ::getgrgid(status.st_gid);
    return owner ? QString::fromLocal8Bit(owner->gr_name) : QString();
}
#else
bool mayOpen(const QString&) {
    return true;
}
QString owningGroup(const QString&) {
    return {};
}
#endif

RuntimeError openFailure(const QSerialPort& port, const QString& device, int portNumber) {
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return {errors::kHardwareNotAvailable, porterrors::deviceNotFound(device, portNumber)};
    case QSerialPort::PermissionError:
        // Refused both for a lock held by another program and for missing
        // rights to the device: only the rights can be checked. A lock can
        // be held for a device name that is not there at all.
        if (!QFileInfo::exists(device))
            return {errors::kHardwareNotAvailable, porterrors::deviceNotFound(device, portNumber)};
        if (!mayOpen(device))
            return {errors::kPermissionDenied,
                    porterrors::permissionDenied(device, portNumber, owningGroup(device))};
        return {errors::kPortAlreadyOpen, porterrors::deviceBusy(device, portNumber)};
    case QSerialPort::OpenError:
        return {errors::kPortAlreadyOpen, porterrors::deviceBusy(device, portNumber)};
    default:
        return {errors::kCouldNotSetCommState, porterrors::openFailed(device, portNumber)};
    }
}

RuntimeError notOpen() {
    return {errors::kPortNotOpen, QStringLiteral("Schnittstelle nicht geöffnet")};
}

} // namespace

MSComm::MSComm(QObject* parent)
    : QObject(parent), port_(new QSerialPort(this)), closeTimer_(new QTimer(this)) {
    closeTimer_->setSingleShot(true);
    connect(closeTimer_, &QTimer::timeout, this, &MSComm::finishClose);
    connect(port_, &QSerialPort::readyRead, this, &MSComm::notifyReceived);
    connect(port_, &QSerialPort::bytesWritten, this, &MSComm::outputLeft);
    connect(port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // A hung-up device (adapter pulled, far end of a pty closed) keeps
        // raising read errors at full speed while the port stays open.
        if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError)
            closeAfterLineFailure();
    });
}

MSComm::~MSComm() {
    closeAndWait();
}

// While the port closes, the number is for the next opening.
ErrorResult MSComm::setCommPort(int portNumber) {
    if (PortOpen())
        return RuntimeError{errors::kPortAlreadyOpen,
                            QStringLiteral("Schnittstelle bereits geöffnet")};
    if (portNumber < 1)
        return RuntimeError{errors::kInvalidPortNumber, QStringLiteral("Ungültige Portnummer")};
    commPort_ = portNumber;
    return std::nullopt;
}

ErrorResult MSComm::setSettings(const QString& settings) {
    const std::optional<LineSettings> line = parseSettings(settings);
    if (!line)
        return RuntimeError{errors::kInvalidPropertyValue,
                            QStringLiteral("Ungültiger Eigenschaftswert")};
    settings_ = settings;
    baudRate_ = line->baudRate;
    // A closing port lets its output go at the rate it was written with.
    return PortOpen() ? applySettings() : std::nullopt;
}

ErrorResult MSComm::setHandshaking(int handshaking) {
    if (handshaking != 0)
        return RuntimeError{errors::kInvalidPropertyValue,
                            QStringLiteral("Ungültiger Eigenschaftswert")};
    handshaking_ = handshaking;
    return std::nullopt;
}

bool MSComm::PortOpen() const {
    return port_->isOpen() && !closing_;
}

QString MSComm::deviceName() const {
    // Mapping a number walks the system's serial devices.
    if (port_->isOpen())
        return openedDevice_;
    return deviceOverride_.isEmpty() ? portmap::deviceFor(commPort_) : deviceOverride_;
}

std::chrono::milliseconds MSComm::transmitTime(qsizetype bytes, int baudRate) {
    constexpr qint64 bitsPerCharacter = 10;
    if (baudRate <= 0 || bytes <= 0)
        return std::chrono::milliseconds(0);
    const qint64 bits = qint64(bytes) * bitsPerCharacter * 1000;
    return std::chrono::milliseconds((bits + baudRate - 1) / baudRate);
}

ErrorResult MSComm::setPortOpen(bool open) {
    if (!open) {
        beginClose();
        return std::nullopt;
    }
    if (closing_) {
        openAfterClose_ = true;
        return std::nullopt;
    }
    if (port_->isOpen())
        return RuntimeError{errors::kPortAlreadyOpen,
                            QStringLiteral("Schnittstelle bereits geöffnet")};
    return openNow();
}

ErrorResult MSComm::openNow() {
    leftover_.clear();
    ++opening_;
    const QString device = deviceName();
    if (device.isEmpty())
        return RuntimeError{errors::kHardwareNotAvailable, porterrors::noDeviceForPort(commPort_)};
    port_->setPortName(device);
    if (!port_->open(QIODevice::ReadWrite))
        return openFailure(*port_, device, commPort_);
    openedDevice_ = device;
    if (ErrorResult failure = applySettings()) {
        port_->close();
        return failure;
    }
    scheduleNotifyIfPending();
    return std::nullopt;
}

// A list on a slow line takes its time to leave; a far end that reads nothing
// any more must not hold the port for longer than that. A close asked for
// again while one runs only takes back an opening asked for meanwhile.
void MSComm::beginClose() {
    openAfterClose_ = false;
    if (closing_ || !port_->isOpen())
        return;
    const qint64 queued = port_->bytesToWrite();
    if (queued == 0) {
        finishClose();
        return;
    }
    closing_ = true;
    closeTimer_->start(transmitTime(queued, baudRate_) + kDrainMargin);
}

// Not closed inside the port's own signal: its notifier is still at work.
void MSComm::outputLeft() {
    if (port_->bytesToWrite() != 0)
        return;
    Q_EMIT outputDrained();
    if (closing_)
        closeTimer_->start(0);
}

// Whoever hears of the close may open the port at once.
void MSComm::finishClose() {
    closeTimer_->stop();
    closing_ = false;
    if (port_->isOpen())
        port_->close();
    const bool reopen = std::exchange(openAfterClose_, false);
    Q_EMIT closed();
    if (!reopen || port_->isOpen())
        return;
    if (ErrorResult failure = openNow())
        Q_EMIT openFailed(*failure);
}

void MSComm::closeAndWait() {
    closeTimer_->stop();
    closing_ = false;
    openAfterClose_ = false;
    if (!port_->isOpen())
        return;
    drainOutput();
    port_->close();
}

ErrorResult MSComm::applySettings() {
    const LineSettings line = *parseSettings(settings_);
    const bool ok = port_->setBaudRate(line.baudRate) && port_->setParity(line.parity) &&
                    port_->setDataBits(line.dataBits) && port_->setStopBits(line.stopBits) &&
                    port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok)
        return RuntimeError{errors::kCouldNotSetCommState,
                            porterrors::settingsRefused(deviceName(), commPort_)};
    return std::nullopt;
}

void MSComm::setRThreshold(int threshold) {
    rThreshold_ = threshold;
    scheduleNotifyIfPending();
}

ErrorResult MSComm::Output(const QByteArray& bytes) {
    if (!PortOpen())
        return notOpen();
    if (port_->write(bytes) != bytes.size())
        return RuntimeError{errors::kTransferError,
                            porterrors::writeFailed(deviceName(), commPort_)};
    return std::nullopt;
}

QByteArray MSComm::Input() {
    QByteArray bytes = std::exchange(leftover_, {});
    // What has come is all in the port's buffer: reading just that spares
    // readAll's growing and its extra pass for more.
    if (PortOpen())
        bytes += port_->read(port_->bytesAvailable());
    return bytes;
}

void MSComm::discardInput() {
    leftover_.clear();
    if (!port_->isOpen())
        return;
    port_->readAll();
    port_->clear(QSerialPort::Input);
}

// A close that waited for the output has nothing left to wait for.
void MSComm::discardOutput() {
    if (!port_->isOpen())
        return;
    port_->clear(QSerialPort::Output);
    if (closing_)
        closeTimer_->start(0);
}

qint64 MSComm::bytesQueued() const {
    return port_->isOpen() ? port_->bytesToWrite() : 0;
}

void MSComm::notifyReceived() {
    notifyScheduled_ = false;
    if (rThreshold_ <= 0 || !PortOpen() || port_->bytesAvailable() == 0)
        return;
    commEvent_ = kEventReceive;
    Q_EMIT OnComm();
    // readyRead is not raised again while a handler runs a nested event loop
    // (a message box, say): look again once it has returned.
    scheduleNotifyIfPending();
}

void MSComm::scheduleNotifyIfPending() {
    if (notifyScheduled_ || rThreshold_ <= 0 || !PortOpen() || port_->bytesAvailable() == 0)
        return;
    notifyScheduled_ = true;
    QTimer::singleShot(0, this, &MSComm::notifyReceived);
}

void MSComm::drainOutput() {
    const QDeadlineTimer deadline(transmitTime(port_->bytesToWrite(), baudRate_) + kDrainMargin);
    while (port_->bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!port_->waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
}

// Closed at once: a hung-up device raises read errors at full speed while
// the port stays open. What was read before still counts, so it is kept and
// announced, and then the loss, once the failing call has returned.
void MSComm::closeAfterLineFailure() {
    if (!port_->isOpen())
        return;
    // Closing anyway: what was still queued is gone, and nobody waits for
    // the port any more.
    if (closing_) {
        port_->close();
        closeTimer_->start(0);
        return;
    }
    leftover_ += port_->readAll();
    port_->close();
    QTimer::singleShot(0, this, [this, opening = opening_] { reportLineLost(opening); });
}

void MSComm::reportLineLost(int opening) {
    if (opening != opening_)
        return;
    if (!leftover_.isEmpty() && rThreshold_ > 0) {
        commEvent_ = kEventReceive;
        Q_EMIT OnComm();
    }
    Q_EMIT lineLost();
}
