#pragma once

#include "engine/record/Csv.h"
#include "engine/session/ResultOutput.h"
#include "engine/session/Telling.h"

#include <QStringList>

#include <algorithm>

// What a run told, kept for the test: each message a line "place: title:
// text" (the parts given), each lost row its problem and its CSV line.
class CollectedTelling final : public session::Telling {
public:
    void tell(const session::Said& said) override {
        QStringList parts;
        for (const QString& part : {said.place, said.title, said.text}) {
            if (!part.isEmpty())
                parts.append(part);
        }
        lines_.append(parts.join(QStringLiteral(": ")));
    }
    void rowLost(const record::Row& row, const QString& problem) override {
        lines_.append(problem);
        lines_.append(QString::fromUtf8(record::csvLine(row)).trimmed());
    }

    const QStringList& lines() const { return lines_; }
    int count(const QString& part) const {
        return int(std::count_if(lines_.cbegin(), lines_.cend(),
                                 [&part](const QString& line) { return line.contains(part); }));
    }

private:
    QStringList lines_;
};

// A run's results, kept a line each; failing() makes every later write fail,
// as a closed output does.
class CollectedResults final : public ResultOutput {
public:
    void append(const QByteArray& bytes) override {
        if (!failed_)
            pending_ += bytes;
    }
    void flush() override {
        if (failed_)
            return;
        lines_ += QString::fromUtf8(pending_).split(u'\n', Qt::SkipEmptyParts);
        pending_.clear();
    }
    bool failed() const override { return failed_; }
    QString problem() const override { return QStringLiteral("Ergebnis nicht geschrieben: Test"); }

    void failing() { failed_ = true; }
    const QStringList& lines() const { return lines_; }

private:
    QByteArray pending_;
    QStringList lines_;
    bool failed_ = false;
};
