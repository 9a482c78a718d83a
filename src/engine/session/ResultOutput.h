#pragma once

#include <QByteArray>
#include <QString>

// Where a run's results go. A script reads them there, so a result that could
// not be written (output closed, disk full, reader gone) is remembered and
// makes the run fail.
class ResultOutput {
public:
    virtual ~ResultOutput() = default;

    // For a result of many lines: a line costs no call of its own; flush()
    // ends it.
    virtual void append(const QByteArray& bytes) = 0;
    virtual void flush() = 0;
    virtual bool failed() const = 0;
    // Why, in German.
    virtual QString problem() const = 0;

    // Flushed at once: the result must have arrived before the status says so.
    void print(const QByteArray& bytes) {
        append(bytes);
        flush();
    }
    void printLine(const QString& line) { print((line + u'\n').toUtf8()); }
};

// The results of a station's sessions: the station tells its own line per
// handset.
class DroppedResults final : public ResultOutput {
public:
    void append(const QByteArray&) override {}
    void flush() override {}
    bool failed() const override { return false; }
    QString problem() const override { return {}; }
};
