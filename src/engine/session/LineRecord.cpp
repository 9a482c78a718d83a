#include "engine/session/LineRecord.h"

#include "engine/record/Csv.h"

#include <QFileInfo>

namespace session {

// --identity next: a range that is not set or used up would fail every
// handset after its "P?"; it is told before any is touched. Another station
// may still take the last numbers meanwhile: each handset's take tells then.
QString numbersRefusal(const record::ProductionRecord& record, QChar option) {
    const record::ReadRangeUses read = record.rangeUses();
    if (!read.problem.isEmpty())
        return read.problem;
    for (const record::RangeUse& use : read.uses) {
        if (use.range.option != option)
            continue;
        return use.next ? QString() : record::usedUpMessage(use.range);
    }
    return record::noRangeMessage(option);
}

bool isDefaultFile(const record::Location& location) {
    if (location.kind == record::Location::Kind::Server)
        return false;
    const auto sameFile = [](const QString& path) {
        const QFileInfo file(path);
        return file.exists() ? file.canonicalFilePath() : file.absoluteFilePath();
    };
    return sameFile(location.path) == sameFile(record::ProductionRecord::defaultPath());
}

} // namespace session

QString LineRecord::numbersRefusal() const {
    if (!invocation_.numberedOption)
        return {};
    return session::numbersRefusal(*record_, *invocation_.numberedOption);
}

QString LineRecord::open() {
    if (invocation_.noRecord)
        return {};
    record::OpenedRecord opened =
        record::ProductionRecord::open(recordLocation(invocation_), record::Access::Write,
                                       [this](const QString& notice) { telling_.say(notice); });
    record_ = std::move(opened.record);
    return opened.refusal;
}

// A record that fails during the run must not cost the row: it goes to the
// station's default file (unless that is the file that failed), from where
// `records --copy-to` brings it over. When no record takes it, it is printed
// as a CSV line on standard error. Either way the run ends with status 6, so
// the line notices.
HandsetSession::Keeping LineRecord::keep(const record::Row& row) {
    if (!record_)
        return {};
    const QString defaultPath = record::ProductionRecord::defaultPath();
    if (followsItsBegunRow(row)) {
        const QString problem = keepInDefaultFile(row, defaultPath);
        return problem.isEmpty() ? HandsetSession::Keeping{} : lost(row, problem);
    }
    const QString problem = record_->add(row);
    if (problem.isEmpty())
        return {};
    if (session::isDefaultFile(recordLocation(invocation_)))
        return lost(row, problem);
    if (const QString localProblem = keepInDefaultFile(row, defaultPath); !localProblem.isEmpty())
        return lost(row, problem + QStringLiteral("\n") + localProblem);
    const bool onServer =
        invocation_.record && invocation_.record->kind == record::Location::Kind::Server;
    return {problem + QStringLiteral("\nZeile stattdessen in \"%1\" behalten; "
                                     "krn-pp records --copy-to %2 bringt sie %3")
                          .arg(QFileInfo(defaultPath).absoluteFilePath(), record_->path(),
                               onServer ? QStringLiteral("zum Server") : QStringLiteral("dorthin")),
            true};
}

bool LineRecord::followsItsBegunRow(const record::Row& row) const {
    return !row.begun && !row.begunId.isEmpty() && begunInDefaultFile_.contains(row.begunId);
}

QString LineRecord::keepInDefaultFile(const record::Row& row, const QString& defaultPath) {
    const record::OpenedRecord local = record::ProductionRecord::open(defaultPath);
    const QString problem = local.record ? local.record->add(row) : local.refusal;
    if (problem.isEmpty() && row.begun)
        begunInDefaultFile_.insert(row.id);
    return problem;
}

HandsetSession::Keeping LineRecord::lost(const record::Row& row, const QString& problem) const {
    if (!row.begun)
        telling_.rowLost(row, problem);
    return {problem, false};
}
