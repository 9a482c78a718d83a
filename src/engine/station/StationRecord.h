#pragma once

#include "engine/record/Location.h"
#include "engine/record/ProductionRecord.h"
#include "engine/record/RecordThread.h"
#include "engine/session/HandsetSession.h"
#include "engine/session/Invocation.h"
#include "engine/session/Telling.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <memory>

// A station's production record, which the station outlives. While the
// record (the job's server or file) is away, the rows go to the station's
// default file, and the record is tried again every few seconds; once it is
// back, what the default file holds that the record lacks is copied over
// (copyMissingTo, which copies nothing twice) and the rows go to the record
// again. A completion goes where its begun row went, so the record never
// holds the end of a run before its beginning. Numbers come from the record
// alone: while it is away there are none, and a handset that needs one
// waits. Where no file takes a begun row (the default file is the record, or
// fails as well), the run waits for the record too: its handset stays
// untouched. The record going and coming back are told once each.
//
// Rows that are in the default file when the station stops stay there: the
// next start brings them over, as does `krn-pp records --copy-to`.
class StationRecord : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kRetryGap{3};

    StationRecord(const session::Invocation& invocation, session::Telling& telling,
                  QObject* parent = nullptr);

    // Opens the record, sees that it can give the job's numbers and brings
    // over what the default file holds from earlier; empty when the station
    // may start, else why not.
    QString open();
    // Where the row went. A begun row that no file takes `waits`: its
    // handset waits for the record. Any other row no file takes is told
    // as lost.
    HandsetSession::Keeping keep(const record::Row& row);
    // The record that gives numbers; null while it is away.
    const record::ProductionRecord* numbers() const { return record_.get(); }
    bool away() const { return !record_; }
    // A run found the record failing under it.
    void lost(const QString& problem);

Q_SIGNALS:
    // The record can take no rows and give no numbers now, or can again; a
    // file that fails tells whether it takes rows only by being given one.
    void recordAway();
    void recordBack();

private:
    bool followsItsBegunRow(const record::Row& row) const;
    // Empty when the default file took the row, else why not.
    QString addToDefaultFile(const record::Row& row);
    void goneAway(const QString& problem);
    void tellAway(const QString& defaultFileProblem);
    void retry();
    void probe();
    void reconnect();
    // Copies what the default file holds that the record lacks.
    void catchUp();
    // The record has taken rows again.
    void confirmed();
    void defaultFileFailed(const QString& problem);
    QString awayText() const;

    const session::Invocation& invocation_;
    session::Telling& telling_;
    record::Location location_;
    QString defaultPath_;
    bool recordIsDefault_ = false;
    // Null while the record is away, and why.
    std::unique_ptr<record::ProductionRecord> record_;
    QString awayProblem_;
    // The record has taken rows since it was last opened; until then a file
    // that was away counts as not back.
    bool confirmed_ = true;
    // The default file may hold rows the record lacks.
    bool behind_ = false;
    // Rows brought over since the record went.
    int broughtOver_ = 0;
    bool awayTold_ = false;
    bool defaultFileTold_ = false;
    // The default file could not be read to copy it over.
    bool unreadableTold_ = false;
    // The begun rows that went to the default file, by id.
    QSet<QString> begunInDefaultFile_;
    QTimer retry_;
    bool probing_ = false;
    // Tries the record without holding up the station's thread: a server
    // that is gone from the network takes seconds to say so. Last, so that
    // it ends first.
    std::unique_ptr<record::RecordThread> prober_;
};
