#pragma once

#include "link/Exchange.h"
#include "record/ProductionRecord.h"
#include "record/Row.h"

#include <QElapsedTimer>
#include <QObject>

#include <memory>
#include <optional>

class DeviceLink;

// The window tool's rows in the production record: one for every send that
// changes the handset (identity, parameters, list, service functions,
// registration, calibration), kept once its exchange has ended. A record
// that cannot be used is said once; rows are tried again with the next send.
class WindowRecord : public QObject {
public:
    explicit WindowRecord(DeviceLink& link, QObject* parent = nullptr);

private:
    void frameSent(const QByteArray& frame);
    void exchangeEnded(const exchange::Ended& ended);
    void keep(record::Row row);
    bool open();
    void tellOnce(const QString& problem);

    DeviceLink& link_;
    std::unique_ptr<record::ProductionRecord> record_;
    // The send whose exchange has not ended yet.
    std::optional<record::Row> sent_;
    QElapsedTimer clock_;
    QString lastIdentity_;
    bool told_ = false;
};
