#include "engine/session/RunInput.h"

#include "engine/params/ParameterFile.h"
#include "engine/platform/TextFiles.h"

#include "engine/record/Origin.h"

#include <QFileInfo>

// Reads the input a command needs before any port is used: the parameter file for write and diff,
// or the lines of list's file, along with the file's name and SHA-256 for the record. Other
// commands get an empty RunInput.
std::variant<RunInput, InputProblem> readRunInput(const session::Invocation& invocation) {
    RunInput input;
    using session::Command;
    if (invocation.command == Command::Write || invocation.command == Command::Diff) {
        const params::LoadedParameterFile loaded = params::loadParameterFile(invocation.file);
        if (!loaded.entries)
            return InputProblem{ExitCode::BadInputFile, loaded.refusal};
        input.entries = *loaded.entries;
        input.fileSha256 = record::bytesSha256(loaded.text);
    } else if (invocation.command == Command::List) {
        const int file = textfiles::freeFile();
        if (ErrorResult failure = textfiles::openForInput(file, invocation.file))
            return InputProblem{ExitCode::BadInputFile,
                                textfiles::openProblem(*failure, invocation.file)};
        while (!textfiles::atEnd(file))
            input.listLines.append(textfiles::lineInput(file));
        textfiles::close(file);
        // If the file cannot be hashed here, the hash is left empty instead of failing the run.
        input.fileSha256 = record::fileSha256(invocation.file).value_or(QString());
    } else {
        return input;
    }
    // Only the base name is kept: "/x/set.txt" gives "set.txt".
    input.fileName = QFileInfo(invocation.file).fileName();
    return input;
}
