/*
 * Keeps a process-wide map from file numbers to open QFile objects. Opening adds an entry, close()
 * erases it and so closes the file, and every other call looks the number up first. Reads take one
 * byte at a time, and writes are flushed at once. Failures come back as RuntimeError with German
 * text built from errno.
 */
#include "engine/platform/TextFiles.h"

#include "engine/platform/SystemErrorText.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <map>
#include <memory>

namespace textfiles {
namespace {

std::map<int, std::unique_ptr<QFile>>& openFiles() {
    static std::map<int, std::unique_ptr<QFile>> files;
    return files;
}

QFile* fileFor(int number) {
    const auto it = openFiles().find(number);
    return it == openFiles().end() ? nullptr : it->second.get();
}

// Called right after the failing call, while errno still tells why.
RuntimeError accessFailure(const QString& name) {
    // errno is copied first, since building the message may change it.
    const int cause = errno;
    return RuntimeError{
        errors::kPathFileAccessError,
        QStringLiteral("Pfad/Datei-Zugriffsfehler: %1 (%2)").arg(name, systemerrors::text(cause))};
}

ErrorResult open(int number, const QString& name, QIODevice::OpenMode mode) {
    if (fileFor(number))
        return RuntimeError{errors::kFileAlreadyOpen, QStringLiteral("Datei bereits geöffnet")};
    auto file = std::make_unique<QFile>(name);
    // Cleared so that a failure which sets no errno does not show a leftover cause.
    errno = 0;
    if (!file->open(mode)) {
        const RuntimeError failure = accessFailure(name);
        // Only a failed read of a file that is not there becomes kFileNotFound. Any other failure,
        // output included, stays a path access error.
        const bool missing = (mode & QIODevice::ReadOnly) && !file->exists();
        return missing ? RuntimeError{errors::kFileNotFound,
                                      QStringLiteral("Datei nicht gefunden: %1").arg(name)}
                       : failure;
    }
    openFiles()[number] = std::move(file);
    return std::nullopt;
}

ErrorResult writeOut(int number, std::initializer_list<QByteArrayView> pieces) {
    QFile* file = fileFor(number);
    if (!file)
        return RuntimeError{errors::kBadFileNumber, QStringLiteral("Dateinummer ungültig")};
    errno = 0;
    for (const QByteArrayView piece : pieces) {
        if (file->write(piece.data(), piece.size()) < 0)
            return accessFailure(file->fileName());
    }
    // Flushing after every call hands the record to the system before returning, so a failure
    // shows here and not at close.
    if (!file->flush())
        return accessFailure(file->fileName());
    return std::nullopt;
}

} // namespace

int freeFile() {
    // With 1 and 2 open this answers 3; with only 2 open it answers 1, since a gap is reused
    // first.
    int number = 1;
    while (fileFor(number))
        ++number;
    return number;
}

ErrorResult openForInput(int number, const QString& name) {
    return open(number, name, QIODevice::ReadOnly);
}

ErrorResult openForOutput(int number, const QString& name) {
    return open(number, name, QIODevice::WriteOnly | QIODevice::Truncate);
}

bool isOpen(int number) {
    return fileFor(number) != nullptr;
}

bool atEnd(int number) {
    QFile* file = fileFor(number);
    return !file || file->atEnd();
}

QByteArray lineInput(int number) {
    QFile* file = fileFor(number);
    QByteArray line;
    if (!file)
        return line;
    char c = 0;
    while (file->getChar(&c)) {
        if (c == '\n')
            break;
        // peek takes the LF of a CR LF pair only when it is there, so a lone CR ends the line
        // without eating the next line's first byte.
        if (c == '\r') {
            char next = 0;
            if (file->peek(&next, 1) == 1 && next == '\n')
                file->getChar(&next);
            break;
        }
        line.append(c);
    }
    // At the end of the file, or for a number that is not open, the line is empty.
    return line;
}

ErrorResult print(int number, const QByteArray& record) {
    return writeOut(number, {record, "\r\n"});
}

ErrorResult printRecords(int number, QByteArrayView records) {
    return writeOut(number, {records});
}

void close(int number) {
    openFiles().erase(number);
}

QString openProblem(const RuntimeError& error, const QString& name) {
    const QString path = QFileInfo(name).absoluteFilePath();
    return error.number == errors::kFileNotFound
               ? QStringLiteral("Datei nicht gefunden: %1").arg(path)
               : QStringLiteral("Datei nicht lesbar: %1").arg(path);
}

} // namespace textfiles
