#pragma once

#include "engine/session/Results.h"
#include "programs/krn-pp/ConsoleResults.h"

#include <QStringList>

// A run's results, kept a line each as krn-pp prints them; failing() makes
// every later result fail, as a closed output does.
class CollectedResults final : public session::Results {
public:
    void show(const QString& place, std::span<const session::Result> results) override {
        if (failed_)
            return;
        for (const session::Result& result : results)
            lines_ +=
                QString::fromUtf8(resultLines(place, result)).split(u'\n', Qt::SkipEmptyParts);
    }
    bool failed() const override { return failed_; }
    QString problem() const override { return QStringLiteral("Ergebnis nicht geschrieben: Test"); }

    void failing() { failed_ = true; }
    const QStringList& lines() const { return lines_; }

private:
    QStringList lines_;
    bool failed_ = false;
};
