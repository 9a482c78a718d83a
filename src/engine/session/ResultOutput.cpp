/*
 * Writes results to a C stream and remembers the first failure of a write or flush as an errno
 * value; after that, further writes and flushes are skipped.
 */
#include "engine/session/ResultOutput.h"

#include "engine/platform/SystemErrorText.h"

#include <cerrno>

// Flushed at once: the result must have arrived before the status says so.
void ResultOutput::print(const QByteArray& bytes) {
    append(bytes);
    flush();
}

void ResultOutput::append(const QByteArray& bytes) {
    if (failed() || !stream_)
        return;
    // errno is cleared so that a stale value is not taken; a failure that leaves errno at zero is
    // recorded as EIO.
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream_) != size_t(bytes.size()))
        failedWith_ = errno != 0 ? errno : EIO;
}

void ResultOutput::flush() {
    if (failed() || !stream_)
        return;
    errno = 0;
    if (std::fflush(stream_) != 0)
        failedWith_ = errno != 0 ? errno : EIO;
}

void ResultOutput::printLine(const QString& line) {
    print((line + u'\n').toUtf8());
}

QString ResultOutput::problem() const {
    return QStringLiteral("Ergebnis nicht geschrieben: %1").arg(systemerrors::text(failedWith_));
}
