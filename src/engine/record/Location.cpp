/*
 * Parses where the record lives. Text without "://" is a file path as it stands. Text with it must
 * be a postgresql or postgres address, split into user, host, port and database, each checked
 * against a narrow pattern. Each refusal comes from refused() and names the fault and the expected
 * form, never the given text.
 */
#include "engine/record/Location.h"

#include <QRegularExpression>
#include <QUrl>

namespace record {
namespace {

const QString kForm = QStringLiteral("postgresql://BENUTZER@RECHNER:PORT/DATENBANK");

ParsedLocation refused(const QString& why) {
    return {
        std::nullopt,
        QStringLiteral("Ungültiger Ort des Produktionsprotokolls: %1 (Form %2)").arg(why, kForm)};
}

// Names of users and databases as a line sets them up; anything else is more
// likely a typing error than a name.
bool plainName(const QString& name) {
    // Letters, digits, underscore, dot and hyphen only; an empty name fails too.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    return plain.match(name).hasMatch();
}

bool plainHost(const QString& host, bool bracketed) {
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9.-]+$"));
    static const QRegularExpression address6(QStringLiteral("^[0-9A-Fa-f:.]+$"));
    // A bracketed host may hold only hex digits, colons and dots; an unbracketed one only letters,
    // digits, dots and hyphens.
    return (bracketed ? address6 : name).match(host).hasMatch();
}

// "HOST[:PORT]/DATABASE", HOST perhaps "[v6]", into `location`.
QString takeHostPortDatabase(const QString& text, Location& location) {
    // Group 1 is a bracketed host, group 2 an unbracketed one without colon, slash or bracket,
    // group 3 the optional port digits, and group 4 everything after the slash.
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([^\\]]*)\\]|([^:/\\[\\]]*))(?::([0-9]*))?/(.*)$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return QStringLiteral("Rechner oder Datenbank fehlt");
    const bool bracketed = match.capturedStart(1) >= 0;
    location.host = bracketed ? match.captured(1) : match.captured(2);
    if (location.host.isEmpty() || !plainHost(location.host, bracketed))
        return QStringLiteral("ungültiger Rechnername");
    // "host:/db" matches with an empty port. toInt refuses it, so it fails as a bad port instead
    // of taking 5432.
    if (match.capturedStart(3) >= 0) {
        bool isNumber = false;
        location.port = match.captured(3).toInt(&isNumber);
        if (!isNumber || location.port < 1 || location.port > 65535)
            return QStringLiteral("ungültiger Port (1 bis 65535)");
    }
    // Decoded before the check, so an encoded character outside the allowed set still fails.
    location.database = QUrl::fromPercentEncoding(match.captured(4).toUtf8());
    if (!plainName(location.database))
        return QStringLiteral("ungültiger Datenbankname");
    return {};
}

} // namespace

QString Location::display() const {
    if (kind == Kind::File)
        return path;
    // A host with a colon is an IPv6 address and is shown in brackets again, as the address form
    // writes it.
    const QString shownHost = host.contains(u':') ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("postgresql://%1%2:%3/%4")
        .arg(user.isEmpty() ? QString() : user + u'@', shownHost)
        .arg(port)
        .arg(database);
}

// The refusals name what is wrong but never repeat the text: whatever a
// mistyped address holds (a password, say) must not end up in a log.
ParsedLocation parseLocation(const QString& text) {
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return {Location::file(text), QString()};
    const QString scheme = text.left(schemeEnd).toLower();
    if (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres"))
        return refused(QStringLiteral("nur eine Datei oder postgresql:// ist möglich"));
    const QString rest = text.mid(schemeEnd + 3);
    // The last "@" splits. With none, at is -1, the user is empty and the server part is the whole
    // rest.
    const qsizetype at = rest.lastIndexOf(u'@');
    const QString userInfo = at < 0 ? QString() : rest.left(at);
    if (userInfo.contains(u':'))
        return refused(QStringLiteral(
            "ein Passwort gehört nicht in die Adresse, es kommt aus PGPASSWORD oder ~/.pgpass"));
    const QString server = rest.mid(at + 1);
    if (server.contains(u'?') || server.contains(u'#'))
        return refused(QStringLiteral("keine Optionen (?…) in der Adresse"));

    Location location;
    location.kind = Location::Kind::Server;
    location.user = QUrl::fromPercentEncoding(userInfo.toUtf8());
    // An "@" with nothing before it is refused; without "@" the empty user means libpq's default.
    if (at >= 0 && !plainName(location.user))
        return refused(QStringLiteral("ungültiger Benutzername"));
    if (const QString why = takeHostPortDatabase(server, location); !why.isEmpty())
        return refused(why);
    return {location, QString()};
}

} // namespace record
