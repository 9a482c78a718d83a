#pragma once

#include "link/Exchange.h"
#include "record/ProductionRecord.h"
#include "record/Row.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class DeviceLink;

// The window tool's rows in the production record: one for every send that
// changes the handset (identity, parameters, list, service functions,
// registration, calibration), kept once its exchange has ended. A record
// that cannot be used is said once; rows are tried again with the next send.
//
// With the record on a line's server (settings, [record] location=), each row
// goes to the local file first and then to the server, so a server that is
// away costs no row. Its absence is said once; rows it missed are copied over
// with the next row or, without one, by a timer ("recordRetry").
class WindowRecord : public QObject {
public:
    static constexpr std::chrono::seconds kRetryInterval{60};

    explicit WindowRecord(DeviceLink& link, QObject* parent = nullptr);

    // The run that gave `identity` to another handset than the one last
    // read on the port, as the record (the server when it is there, else the
    // local file) shows it; nothing when none did, when that handset is the
    // one on the port, or when the record cannot say.
    std::optional<record::Row> givenToAnotherHandset(const QString& identity);

private:
    void frameSent(const QByteArray& frame);
    void exchangeEnded(const exchange::Ended& ended);
    void keep(record::Row row);
    bool open();
    void tellOnce(const QString& problem);
    // Brings the server up to date with the local file; `row` is the one just
    // kept locally, nothing on a retry.
    void toServer(const std::optional<record::Row>& row);
    bool openServer();
    void serverLost(const QString& problem);

    DeviceLink& link_;
    std::unique_ptr<record::ProductionRecord> record_;
    // Set when the settings name a server.
    std::optional<record::Location> server_;
    std::unique_ptr<record::ProductionRecord> serverRecord_;
    // Whether the server may lack rows of the local file: at the start (rows
    // of an earlier session) and after a failure.
    bool serverBehind_ = true;
    bool serverTold_ = false;
    QTimer retry_;
    // The send whose exchange has not ended yet.
    std::optional<record::Row> sent_;
    QElapsedTimer clock_;
    QString lastIdentity_;
    bool told_ = false;
};
