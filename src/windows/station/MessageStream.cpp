/*
 * Wraps a callback in a stdio stream through fopencookie: every write is copied to standard error
 * and gathered until a newline, and each whole line, without its newline, goes to the callback.
 */
#include "windows/station/MessageStream.h"

MessageStream::MessageStream(std::function<void(const QString&)> line) : line_(std::move(line)) {
    cookie_io_functions_t functions{};
    functions.write = &MessageStream::write;
    file_ = fopencookie(this, "w", functions);
    // Unbuffered: a line reaches the window when it is told.
    if (file_)
        std::setvbuf(file_, nullptr, _IONBF, 0);
}

MessageStream::~MessageStream() {
    if (file_)
        std::fclose(file_);
}

ssize_t MessageStream::write(void* cookie, const char* bytes, size_t size) {
    auto* stream = static_cast<MessageStream*>(cookie);
    std::fwrite(bytes, 1, size, stderr);
    // A partial line waits for later writes: writing "ab" and then "c\nd" gives one call with
    // "abc" and keeps "d".
    stream->pending_.append(bytes, qsizetype(size));
    for (qsizetype end = stream->pending_.indexOf('\n'); end >= 0;
         end = stream->pending_.indexOf('\n')) {
        stream->line_(QString::fromUtf8(stream->pending_.left(end)));
        stream->pending_.remove(0, end + 1);
    }
    return ssize_t(size);
}
