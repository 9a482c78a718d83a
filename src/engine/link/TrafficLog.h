#pragma once

#include "engine/link/Wire.h"

#include <QObject>

// The traffic box's text: one readable line per frame sent or received,
// bounded to its last 20000 characters. The link writes here whether or not
// the trace window is shown; the window mirrors it.
class TrafficLog : public QObject {
    Q_OBJECT

public:
    explicit TrafficLog(QObject* parent = nullptr);

    // Appends the line and CR LF, dropping the oldest characters beyond the
    // limit.
    void appendLine(QStringView line);
    void appendLine(QLatin1StringView line);
    void clear();

    QString text() const { return text_.text(); }
    qint64 appendedTotal() const { return text_.appendedTotal(); }

Q_SIGNALS:
    void appended();
    void cleared();

private:
    wire::BoundedText text_;
};
