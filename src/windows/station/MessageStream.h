#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <functional>

// A stdio stream for the engine's messages ("krn-pp: …" lines, as it tells
// them on standard error) that hands each line to the window as well, and
// still writes it to standard error for the journal.
class MessageStream {
public:
    explicit MessageStream(std::function<void(const QString&)> line);
    ~MessageStream();
    MessageStream(const MessageStream&) = delete;
    MessageStream& operator=(const MessageStream&) = delete;

    // Standard error itself when no stream of its own could be had.
    std::FILE* file() const { return file_ ? file_ : stderr; }

private:
    static ssize_t write(void* cookie, const char* bytes, size_t size);

    std::function<void(const QString&)> line_;
    QByteArray pending_;
    std::FILE* file_;
};
