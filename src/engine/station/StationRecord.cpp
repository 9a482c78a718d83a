#include "engine/station/StationRecord.h"

#include "engine/session/LineRecord.h"

#include <QFileInfo>

namespace {

const QString kNoFileTakesThem = QStringLiteral(
    " – die Geräte warten in ihren Ladeschalen, bis ein Produktionsprotokoll ihre Zeilen nimmt");

QString rowsText(int count) {
    return count == 1 ? QStringLiteral("1 Zeile") : QStringLiteral("%1 Zeilen").arg(count);
}

} // namespace

StationRecord::StationRecord(const session::Invocation& invocation, session::Telling& telling,
                             QObject* parent)
    : QObject(parent), invocation_(invocation), telling_(telling) {
    retry_.setInterval(kRetryGap);
    connect(&retry_, &QTimer::timeout, this, &StationRecord::retry);
}

QString StationRecord::open() {
    location_ = recordLocation(invocation_);
    defaultPath_ = record::ProductionRecord::defaultPath();
    recordIsDefault_ = session::isDefaultFile(location_);
    record::OpenedRecord opened = record::ProductionRecord::open(location_);
    if (!opened.record)
        return opened.refusal;
    record_ = std::move(opened.record);
    if (invocation_.numberedOption) {
        if (QString refusal = session::numbersRefusal(*record_, *invocation_.numberedOption);
            !refusal.isEmpty())
            return refusal;
    }
    behind_ = !recordIsDefault_ && QFileInfo::exists(defaultPath_);
    catchUp();
    if (broughtOver_ > 0)
        telling_.say(
            QStringLiteral("%1 aus \"%2\" ins Produktionsprotokoll \"%3\" nachgetragen")
                .arg(rowsText(std::exchange(broughtOver_, 0)), defaultPath_, location_.display()));
    return {};
}

// The station tells where its rows go while the record is away: a row kept
// there needs no word of its own. A completion that reached the default file
// while the record is back goes on to it at once.
HandsetSession::Keeping StationRecord::keep(const record::Row& row) {
    if (record_ && !followsItsBegunRow(row)) {
        const QString problem = record_->add(row);
        if (problem.isEmpty()) {
            confirmed();
            return {};
        }
        goneAway(problem);
    }
    const QString problem = recordIsDefault_ ? awayProblem_ : addToDefaultFile(row);
    if (!record_)
        tellAway(recordIsDefault_ ? QString() : problem);
    else if (!problem.isEmpty())
        defaultFileFailed(problem);
    if (problem.isEmpty()) {
        if (row.begun)
            begunInDefaultFile_.insert(row.id);
        behind_ = true;
        catchUp();
        return {};
    }
    if (row.begun)
        return {problem, false, true};
    telling_.rowLost(row, problem);
    return {problem, false};
}

void StationRecord::lost(const QString& problem) {
    if (!record_)
        return;
    goneAway(problem);
    tellAway({});
}

bool StationRecord::followsItsBegunRow(const record::Row& row) const {
    return !row.begun && !row.begunId.isEmpty() && begunInDefaultFile_.contains(row.begunId);
}

QString StationRecord::addToDefaultFile(const record::Row& row) {
    const record::OpenedRecord local = record::ProductionRecord::open(defaultPath_);
    const QString problem = local.record ? local.record->add(row) : local.refusal;
    if (problem.isEmpty())
        defaultFileTold_ = false;
    return problem;
}

// A connection to a server that broke stays broken, so the record is opened
// afresh once it answers again.
void StationRecord::goneAway(const QString& problem) {
    record_.reset();
    confirmed_ = false;
    awayProblem_ = problem;
    retry_.start();
    Q_EMIT recordAway();
}

// Once for each time the record goes; with why the default file takes no
// rows either, when it failed at the same moment.
void StationRecord::tellAway(const QString& defaultFileProblem) {
    if (std::exchange(awayTold_, true)) {
        if (!defaultFileProblem.isEmpty())
            defaultFileFailed(defaultFileProblem);
        return;
    }
    broughtOver_ = 0;
    if (!defaultFileProblem.isEmpty()) {
        defaultFileTold_ = true;
        return telling_.say(awayProblem_ + QStringLiteral("; ") + defaultFileProblem +
                            kNoFileTakesThem);
    }
    telling_.say(awayText());
}

QString StationRecord::awayText() const {
    if (recordIsDefault_)
        return awayProblem_ + QStringLiteral(" – die Geräte warten in ihren Ladeschalen, bis es "
                                             "wieder erreichbar ist");
    if (invocation_.numberedOption)
        return awayProblem_ +
               QStringLiteral(" – die Geräte warten in ihren Ladeschalen, bis es wieder "
                              "erreichbar ist; die Zeilen der Geräte in Arbeit bleiben bis dahin "
                              "in \"%1\"")
                   .arg(defaultPath_);
    return awayProblem_ + QStringLiteral(" – die Station schreibt weiter; die Zeilen bleiben in "
                                         "\"%1\" und kommen ins Produktionsprotokoll, sobald es "
                                         "wieder erreichbar ist")
                              .arg(defaultPath_);
}

void StationRecord::defaultFileFailed(const QString& problem) {
    if (!std::exchange(defaultFileTold_, true))
        telling_.say(problem + kNoFileTakesThem);
}

void StationRecord::retry() {
    if (!record_)
        return probe();
    catchUp();
    if (record_ && !behind_)
        retry_.stop();
}

// Only once a connection of the prober's own got through is the record
// opened on the station's thread, which then seldom waits.
void StationRecord::probe() {
    if (std::exchange(probing_, true))
        return;
    if (!prober_)
        prober_ = std::make_unique<record::RecordThread>(QStringLiteral("record-probe"));
    prober_->post(
        [location = location_] { return record::ProductionRecord::open(location).refusal; }, this,
        [this](const QString& refusal) {
            probing_ = false;
            if (refusal.isEmpty())
                reconnect();
        });
}

// A server that answers is back; a file is back once it has taken rows
// again, as a full disk opens as well as any.
void StationRecord::reconnect() {
    if (record_)
        return;
    record::OpenedRecord opened = record::ProductionRecord::open(location_);
    if (!opened.record)
        return;
    record_ = std::move(opened.record);
    catchUp();
    if (!record_)
        return;
    if (!behind_)
        retry_.stop();
    if (location_.kind == record::Location::Kind::Server || broughtOver_ > 0)
        confirmed();
    Q_EMIT recordBack();
}

// Costs what was added to the default file since the last copy, so it runs
// after every row kept there while the record is present.
void StationRecord::catchUp() {
    if (!behind_ || !record_ || recordIsDefault_)
        return;
    if (!QFileInfo::exists(defaultPath_)) {
        behind_ = false;
        return;
    }
    const record::OpenedRecord source =
        record::ProductionRecord::open(defaultPath_, record::Access::Read);
    const record::CopiedRows copied = source.record ? source.record->copyMissingTo(*record_)
                                                    : record::CopiedRows{0, source.refusal, true};
    broughtOver_ += copied.added;
    if (copied.problem.isEmpty()) {
        behind_ = false;
        unreadableTold_ = false;
        return;
    }
    if (!copied.sourceFailed) {
        goneAway(copied.problem);
        return tellAway({});
    }
    if (!std::exchange(unreadableTold_, true))
        telling_.say(copied.problem + QStringLiteral(" – die Zeilen darin kommen ins "
                                                     "Produktionsprotokoll, sobald sie sich "
                                                     "lesen lassen"));
    retry_.start();
}

void StationRecord::confirmed() {
    if (std::exchange(confirmed_, true) || !std::exchange(awayTold_, false))
        return;
    QString text =
        QStringLiteral("Produktionsprotokoll \"%1\" wieder erreichbar").arg(location_.display());
    if (broughtOver_ > 0)
        text += QStringLiteral("; %1 aus \"%2\" nachgetragen")
                    .arg(rowsText(broughtOver_), defaultPath_);
    broughtOver_ = 0;
    telling_.say(text);
}
