#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// Where krn-pp writes its results. A script reads them from there, so a result
// that could not be written (output closed, disk full, reader gone) is
// remembered and makes the run fail.
class ResultOutput {
public:
    // `failedWith`: an errno value when the output is known to be unusable.
    // Without a stream, results are dropped: the station tells its own line
    // per handset.
    explicit ResultOutput(std::FILE* stream, int failedWith = 0)
        : stream_(stream), failedWith_(failedWith) {}

    void print(const QByteArray& bytes);
    void printLine(const QString& line);
    // For a result of many lines: written through the stream's buffer, so a
    // line costs no call of its own; flush() ends it.
    void append(const QByteArray& bytes);
    void flush();

    bool failed() const { return failedWith_ != 0; }
    // Why, in German.
    QString problem() const;

private:
    std::FILE* stream_;
    int failedWith_;
};
