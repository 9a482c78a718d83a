#pragma once

#include "engine/session/ResultOutput.h"
#include "engine/session/Telling.h"

#include <cstdio>

// krn-pp's messages on standard error: each a line (or a few), "krn-pp:
// place: title: text", control characters named; no beep.
class ConsoleTelling final : public session::Telling {
public:
    explicit ConsoleTelling(std::FILE* stream = stderr) : stream_(stream) {}

    void tell(const session::Said& said) override;
    // The problem, then the row as a CSV line to keep.
    void rowLost(const record::Row& row, const QString& problem) override;

private:
    std::FILE* stream_;
};

// A message of krn-pp's own, "krn-pp: text".
void tellUser(std::FILE* stream, const QString& text);

// krn-pp's results on standard output, through the stream's buffer.
class StreamOutput final : public ResultOutput {
public:
    // `failedWith`: an errno value when the output is known to be unusable.
    explicit StreamOutput(std::FILE* stream, int failedWith = 0)
        : stream_(stream), failedWith_(failedWith) {}

    void append(const QByteArray& bytes) override;
    void flush() override;
    bool failed() const override { return failedWith_ != 0; }
    QString problem() const override;

private:
    std::FILE* stream_;
    int failedWith_;
};
