/*
 * Starts krn-pp. It parses the arguments and answers help and version itself, then hands every
 * other command to a handset session, whose result becomes the exit code.
 */
#include "cli/CommandLine.h"
#include "cli/HandsetSession.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("krn-pp"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KRN_PP_VERSION));
    QStringList arguments = QCoreApplication::arguments();
    // The program's own name is dropped, so the parser sees only the user's arguments.
    arguments.removeFirst();
    const auto parsed = cli::parseArguments(arguments);
    // A wrong call is reported on stderr with the krn-pp prefix and exits with WrongCall before
    // any session is created.
    if (const auto* wrong = std::get_if<cli::WrongCall>(&parsed)) {
        std::fprintf(stderr, "krn-pp: %s\n", qUtf8Printable(wrong->message));
        return int(ExitCode::WrongCall);
    }
    const cli::Invocation& invocation = std::get<cli::Invocation>(parsed);
    if (invocation.command == cli::Command::Help) {
        std::fputs(qUtf8Printable(cli::usage()), stdout);
        return int(ExitCode::Done);
    }
    if (invocation.command == cli::Command::Version) {
        std::printf("krn-pp %s\n", KRN_PP_VERSION);
        return int(ExitCode::Done);
    }
    HandsetSession session(invocation, stdout, stderr);
    return int(session.run());
}
