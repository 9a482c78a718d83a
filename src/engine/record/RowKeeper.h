#pragma once

#include "engine/record/Location.h"
#include "engine/record/ProductionRecord.h"
#include "engine/record/Row.h"

#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The window tool's rows on their way into the production record, on the
// record's own thread (RecordThread): the local file first, then the line's
// server when the settings name one. The two are independent: a row that one
// of them cannot take now stays with the keeper and goes there with the next
// row or the next retry, while the other one goes on taking rows.
namespace record {

// Bounds every call to a server from outside the thread that makes it: a
// call that takes longer than its limit, or one still running when the tool
// ends, is cut by shutting its connection's socket, which makes libpq fail
// the call at once. The server's own statement time-out and TCP keep-alive
// cover a server that is slow or gone; this covers one that accepts and then
// says nothing.
class ServerCallWatch {
public:
    static constexpr std::chrono::seconds kCallLimit{30};

    // On the thread that makes the call, around it.
    void begin(int socket);
    void end();
    // From any thread.
    void cutIfLongerThan(std::chrono::milliseconds limit);
    void cut();

private:
    std::mutex mutex_;
    int socket_ = -1;
    std::chrono::steady_clock::time_point started_;
};

class RowKeeper {
public:
    // What the user must hear, and whether anything waits for a retry; both
    // called on the record thread.
    struct Reports {
        std::function<void(const QString& message)> tell;
        std::function<void(bool waiting)> retryNeeded;
    };

    // `configured` is the settings' location text: empty for the default
    // file, a path, or a server's address (then the default file is the local
    // one).
    RowKeeper(QString configured, Reports reports, std::shared_ptr<ServerCallWatch> watch);

    // The row goes to the local file and then to the server; what either
    // missed before goes along.
    void keep(const Row& row);
    // Brings the local file and the server up to date, without a new row.
    void retry();
    // The run that gave `identity` to a handset, as the server shows it when
    // it is there, else the local file; nothing when the record cannot say.
    std::optional<Row> whereGiven(const QString& identity);
    // From now on the server is left alone: the tool ends, and what it has
    // not got stays in the local file for the next start or a copy.
    // May be called from any thread.
    void leaveServer() { serverLeft_ = true; }
    // Closes the connections: on the record thread, before it ends.
    void close();

    // From the thread that hands rows over, before it posts keep(): the row
    // counts as not kept until the local file has it.
    void handedOver() { ++notKept_; }
    // Rows handed over that the local file has not taken; from any thread.
    int rowsNotKept() const { return notKept_; }

private:
    // The settings are read once: a changed location counts from the next
    // start.
    void readSettings();
    bool openLocal();
    void writeLocal();
    void catchUpServer();
    bool openServer();
    void serverLost(const QString& problem);
    void localLost(const QString& problem);
    void updateRetry();
    template <typename Call> auto onServer(Call call);

    QString configured_;
    Reports reports_;
    std::shared_ptr<ServerCallWatch> watch_;
    bool settingsRead_ = false;
    QString localPath_;
    std::optional<Location> server_;
    std::unique_ptr<ProductionRecord> local_;
    std::unique_ptr<ProductionRecord> serverRecord_;
    // Rows the local file has not taken yet, oldest first.
    QList<Row> notLocal_;
    std::atomic<int> notKept_ = 0;
    // Of those, the ones that went to the server straight away.
    QSet<QString> onServerOnly_;
    // Whether the server may lack rows of the local file: at the start (rows
    // of an earlier session) and after a failure.
    bool serverBehind_ = true;
    std::atomic<bool> serverLeft_ = false;
    // Each outage is told once, and the next one again.
    bool localTold_ = false;
    bool serverTold_ = false;
};

} // namespace record
