#pragma once

#include "engine/record/Csv.h"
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
