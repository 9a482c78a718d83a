/*
 * Reads the input file a command needs before the handset session starts. Write and diff load it
 * as a parameter file, list reads it line by line as text, and other commands return an empty
 * input with no file. For a file that was read, it keeps the bare file name and a SHA-256 of its
 * bytes, so the run can name the file it used.
 */
#include "cli/RunInput.h"

#include "params/ParameterFile.h"
#include "platform/TextFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {

// The hash of the bytes the file held when it was read for the run.
QString sha256Of(const QString& path) {
    QFile file(path);
    // A file that cannot be opened here gives an empty hash rather than a failure.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

std::variant<RunInput, InputProblem> readRunInput(const cli::Invocation& invocation) {
    RunInput input;
    using cli::Command;
    if (invocation.command == Command::Write || invocation.command == Command::Diff) {
        const params::LoadedParameterFile loaded = params::loadParameterFile(invocation.file);
        if (!loaded.entries)
            return InputProblem{ExitCode::BadInputFile, loaded.refusal};
        input.entries = *loaded.entries;
    } else if (invocation.command == Command::List) {
        const int file = textfiles::freeFile();
        if (ErrorResult failure = textfiles::openForInput(file, invocation.file))
            return InputProblem{ExitCode::BadInputFile,
                                textfiles::openProblem(*failure, invocation.file)};
        while (!textfiles::atEnd(file))
            input.listLines.append(textfiles::lineInput(file));
        textfiles::close(file);
    } else {
        // Commands without an input file get no file name or hash.
        return input;
    }
    input.fileName = QFileInfo(invocation.file).fileName();
    input.fileSha256 = sha256Of(invocation.file);
    return input;
}
