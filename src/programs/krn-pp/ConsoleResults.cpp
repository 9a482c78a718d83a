/*
 * Turns a run's session results into UTF-8 text lines and writes them to a C stream, keeping the
 * first write or flush error. resultLines turns each result variant into one or more lines through
 * lines(), puts the place and ": " in front when a place is given, and for a read adds the
 * parameter file text after its header line. ConsoleResults::show appends all results of a place
 * through StreamOutput and then flushes once. Once StreamOutput holds an errno, further appends
 * and flushes do nothing, and problem() reports that error in German.
 */
#include "programs/krn-pp/ConsoleResults.h"

#include "engine/link/LinkTexts.h"
#include "engine/link/ShownText.h"
#include "engine/params/ParameterFile.h"
#include "engine/platform/Overloaded.h"
#include "engine/platform/SystemErrorText.h"
#include "engine/station/Cradle.h"

#include <QStringList>

#include <cerrno>

namespace {

// Gives the German meaning shown in brackets after each exit status in the summary line.
QString statusMeaning(ExitCode code) {
    switch (code) {
    case ExitCode::Done:
        return QStringLiteral("erledigt");
    case ExitCode::Differs:
        return QStringLiteral("weicht ab");
    case ExitCode::WrongCall:
        return QStringLiteral("falscher Aufruf");
    case ExitCode::Refused:
        return QStringLiteral("abgelehnt");
    case ExitCode::NoReply:
        return QStringLiteral("keine Antwort");
    case ExitCode::PortError:
        return linktexts::portError();
    case ExitCode::BadInputFile:
        return QStringLiteral("Dateifehler");
    case ExitCode::InvalidReply:
        return QStringLiteral("unverständliche Antwort");
    case ExitCode::ResultNotWritten:
        return QStringLiteral("Ergebnis nicht geschrieben");
    case ExitCode::NotVerified:
        return QStringLiteral("hält nicht, was gesendet wurde");
    case ExitCode::Stopped:
        return QStringLiteral("abgebrochen");
    }
    // Reached only for a value outside the listed enumerators; the status is then shown with empty
    // brackets.
    return {};
}

// "Zusammen: 4 Ports; 3 mit Status 0 (erledigt), 1 mit Status 4 (keine Antwort)"
QString summedLine(const session::PortsSummed& summed) {
    QStringList parts;
    // Each status with its count becomes one part; with statuses {0: 3, 4: 1} and 4 ports this
    // gives the example line above.
    for (auto it = summed.statuses.cbegin(); it != summed.statuses.cend(); ++it)
        parts.append(QStringLiteral("%1 mit Status %2 (%3)")
                         .arg(it.value())
                         .arg(int(it.key()))
                         .arg(statusMeaning(it.key())));
    return QStringLiteral("Zusammen: %1 Ports; %2")
        .arg(summed.ports)
        .arg(parts.join(QStringLiteral(", ")));
}

QString handsetLine(const session::HandsetDone& done) {
    QStringList result{station::resultText({done.passed, done.identity, done.reason})};
    // The identity goes first when known, so the line reads "Port 3: identity result"; without it
    // only the result text follows the port.
    if (!done.identity.isEmpty())
        result.prepend(done.identity);
    return QStringLiteral("Port %1: %2").arg(done.port).arg(result.join(u' '));
}

QStringList lines(const session::Result& result) {
    return std::visit(
        Overloaded{
            [](const session::IdentityFound& found) {
                return QStringList{found.identity + u' ' + found.option};
            },
            [](const session::ParametersFound& found) {
                // The identity behind "; " is only the header; resultLines adds the parameter
                // entries themselves after it.
                return QStringList{QStringLiteral("; ") + found.identity};
            },
            [](const session::Differing& differing) {
                QStringList shown;
                // One tab-separated line per difference: key, expected value, found value.
                for (const params::Difference& difference : differing.differences)
                    shown.append(difference.key + u'\t' + difference.expected + u'\t' +
                                 difference.found);
                return shown;
            },
            [](const session::Succeeded& succeeded) { return QStringList{succeeded.text}; },
            [](const session::CalibrationValue& value) {
                return QStringList{QString::number(value.value)};
            },
            [](const session::RadioLine& line) { return QStringList{wire::namedBytes(line.line)}; },
            [](const session::HandsetDone& done) { return QStringList{handsetLine(done)}; },
            [](const session::PortsSummed& summed) { return QStringList{summedLine(summed)}; },
        },
        result);
}

} // namespace

QByteArray resultLines(const QString& place, const session::Result& result) {
    QByteArray text;
    for (const QString& line : lines(result))
        text += ((place.isEmpty() ? line : place + QStringLiteral(": ") + line) + u'\n').toUtf8();
    if (const auto* found = std::get_if<session::ParametersFound>(&result))
        text += params::parameterFileText(found->entries);
    return text;
}

void ConsoleResults::show(const QString& place, std::span<const session::Result> results) {
    for (const session::Result& result : results)
        out_.append(resultLines(place, result));
    out_.flush();
}

void StreamOutput::append(const QByteArray& bytes) {
    // After the first failure nothing more is written, so the first error is the one kept.
    if (failed())
        return;
    // errno is cleared first so that a value left by an earlier call is not taken as this write's
    // cause; a short write that leaves errno at 0 is recorded as EIO.
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream_) != size_t(bytes.size()))
        failedWith_ = errno != 0 ? errno : EIO;
}

void StreamOutput::flush() {
    if (failed())
        return;
    errno = 0;
    if (std::fflush(stream_) != 0)
        failedWith_ = errno != 0 ? errno : EIO;
}

QString StreamOutput::problem() const {
    return QStringLiteral("Ergebnis nicht geschrieben: %1").arg(systemerrors::text(failedWith_));
}
