#pragma once

#include "engine/session/Results.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

// krn-pp's output on standard output, through the stream's buffer. A write
// that failed is remembered: a script reads the results there.
class StreamOutput {
public:
    // `failedWith`: an errno value when the output is known to be unusable.
    explicit StreamOutput(std::FILE* stream, int failedWith = 0)
        : stream_(stream), failedWith_(failedWith) {}

    // For output of many lines: a line costs no call of its own; flush()
    // ends it.
    void append(const QByteArray& bytes);
    void flush();
    bool failed() const { return failedWith_ != 0; }
    // Why, in German.
    QString problem() const;

    void print(const QByteArray& bytes) {
        append(bytes);
        flush();
    }
    void printLine(const QString& line) { print((line + u'\n').toUtf8()); }

private:
    std::FILE* stream_;
    int failedWith_;
};

// A result as krn-pp prints it: a line each, the place in front of it when
// there is one ("Port 3: KRN11B000123 B"); read prints the set as a parameter
// file, so that it can be written to another handset as it is.
QByteArray resultLines(const QString& place, const session::Result& result);

// A run's results printed on krn-pp's output.
class ConsoleResults final : public session::Results {
public:
    explicit ConsoleResults(StreamOutput& out) : out_(out) {}

    void show(const QString& place, std::span<const session::Result> results) override;
    bool failed() const override { return out_.failed(); }
    QString problem() const override { return out_.problem(); }

private:
    StreamOutput& out_;
};
