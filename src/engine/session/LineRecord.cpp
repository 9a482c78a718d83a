#include "engine/session/LineRecord.h"

#include "engine/record/Csv.h"
#include "engine/session/ConsoleFeedback.h"
#include "engine/session/RecordsListing.h"

#include <QFileInfo>

// --identity next: a range that is not set or used up would fail every
// handset after its "P?"; it is told before any is touched. Another station
// may still take the last numbers meanwhile: each handset's take tells then.
QString LineRecord::numbersRefusal() const {
    if (!invocation_.numberedOption)
        return {};
    const QChar option = *invocation_.numberedOption;
    const record::ReadRangeUses read = record_->rangeUses();
    if (!read.problem.isEmpty())
        return read.problem;
    for (const record::RangeUse& use : read.uses) {
        if (use.range.option != option)
            continue;
        return use.next ? QString() : record::usedUpMessage(use.range);
    }
    return record::noRangeMessage(option);
}

QString LineRecord::open() {
    if (invocation_.noRecord)
        return {};
    record::OpenedRecord opened =
        record::ProductionRecord::open(recordLocation(invocation_), record::Access::Write,
                                       [this](const QString& notice) { tellUser(err_, notice); });
    record_ = std::move(opened.record);
    return opened.refusal;
}

// A record that fails during the run must not cost the row: it goes to the
// station's default file (unless that is the file that failed), from where
// `records --copy-to` brings it over. When no record takes it, it is printed
// as a CSV line on standard error. Either way the run ends with status 6, so
// the line notices.
HandsetSession::Keeping LineRecord::keep(const record::Row& row) const {
    if (!record_)
        return {};
    const QString problem = record_->add(row);
    if (problem.isEmpty())
        return {};
    const QString defaultPath = record::ProductionRecord::defaultPath();
    if (isDefaultFile(defaultPath))
        return lost(row, problem);
    const record::OpenedRecord local = record::ProductionRecord::open(defaultPath);
    const QString localProblem = local.record ? local.record->add(row) : local.refusal;
    if (!localProblem.isEmpty())
        return lost(row, problem + QStringLiteral("\n") + localProblem);
    const bool onServer =
        invocation_.record && invocation_.record->kind == record::Location::Kind::Server;
    return {problem + QStringLiteral("\nZeile stattdessen in \"%1\" behalten; "
                                     "krn-pp records --copy-to %2 bringt sie %3")
                          .arg(local.record->path(), record_->path(),
                               onServer ? QStringLiteral("zum Server") : QStringLiteral("dorthin")),
            true};
}

bool LineRecord::isDefaultFile(const QString& defaultPath) const {
    if (invocation_.record && invocation_.record->kind == record::Location::Kind::Server)
        return false;
    const auto sameFile = [](const QString& path) {
        const QFileInfo file(path);
        return file.exists() ? file.canonicalFilePath() : file.absoluteFilePath();
    };
    return sameFile(record_->path()) == sameFile(defaultPath);
}

HandsetSession::Keeping LineRecord::lost(const record::Row& row, const QString& problem) const {
    const QByteArray line = record::csvLine(row);
    tellUser(err_, problem + QStringLiteral("\nZeile in keinem Protokoll; hier als CSV:"));
    std::fputs(line.constData(), err_);
    std::fflush(err_);
    return {problem, false};
}
