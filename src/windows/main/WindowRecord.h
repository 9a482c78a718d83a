#pragma once

#include "engine/link/Exchange.h"
#include "engine/operations/SendRun.h"
#include "engine/record/RecordThread.h"
#include "engine/record/Row.h"
#include "windows/controls/WindowSends.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DeviceLink;

namespace record {
class RowKeeper;
class ServerCallWatch;
} // namespace record

// The window tool's rows in the production record: every send that changes
// the handset (identity, parameters, list, service functions, registration,
// calibration) is a run, as in krn-pp: a begun row as its frame goes out and a
// completion once it has ended, however it ended; a parameter set that the
// window reads back ends Verified or NotVerified. The windows say what each
// send is for (windowsends::send); the rows are built from that. The rows go to the record's own
// thread, which writes them to the local file and then to the line's server when the settings name
// one
// ([record] location=); the window only hands them over. What the record
// cannot take now is kept and tried again with the next row or by a timer
// ("recordRetry"); each outage of the file or the server is told once.
class WindowRecord : public QObject, public windowsends::Journal {
public:
    static constexpr std::chrono::seconds kRetryInterval{60};

    explicit WindowRecord(DeviceLink& link, QObject* parent = nullptr);
    ~WindowRecord() override;

    // Hands `done` the run that gave `identity` to another handset than the
    // one last read on the port, as the record (the server when it is there,
    // else the local file) shows it; nothing when none did, when that handset
    // is the one on the port, or when the record cannot say. `done` runs on
    // `receiver`, later.
    void whereGivenToAnotherHandset(const QString& identity, QObject* receiver,
                                    std::function<void(std::optional<record::Row>)> done);

    // At the end of the tool: the rows handed over reach the local file, the
    // server is left for the next start, and the record's thread ends, all
    // within a short deadline.
    void finish();
    // The tool is asked to end (SIGTERM, SIGINT): a send still waiting for
    // its reply is kept as stopped, as krn-pp and the station keep theirs,
    // and the record finishes.
    void stop();

    void expect(std::optional<operations::SendIntent> intent) override;

private:
    void frameSent(const QByteArray& frame);
    void exchangeEnded(const exchange::Ended& ended);
    // The run under way ends with `completion`.
    void complete(const record::Row& completion);
    void handsetGone();
    struct PortSeen {
        int index = 0;
        QString device;
        QString adapterSerial;
    };
    const PortSeen& portSeen();
    void keep(const record::Row& row);
    void retry();
    // After each row and retry: whether the record still lacks anything.
    void retryAnswered(bool stillWaiting);
    void tell(const QString& message);

    DeviceLink& link_;
    std::shared_ptr<record::ServerCallWatch> watch_;
    std::shared_ptr<record::RowKeeper> keeper_;
    record::RecordThread thread_;
    QTimer retry_;
    QTimer watching_;
    // What the next frame written is for.
    std::optional<operations::SendIntent> expected_;
    // The send that has not ended yet.
    std::optional<operations::SendRun> run_;
    QElapsedTimer clock_;
    // The port the rows name, until it closes.
    std::optional<PortSeen> portSeen_;
    // The handset on the port as last read; empty when not known.
    QString lastIdentity_;
    // A retry handed over and not yet answered.
    bool retryQueued_ = false;
    bool finished_ = false;
};
