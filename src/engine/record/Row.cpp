/*
 * Turns row times to and from their stored text and builds the rows of a run. timeText and
 * timeFromText take a hand-written path for the one fixed form, and leave any other form to Qt's
 * ISO formatter and parser. startRow makes a run's first row. begunRow and completionRow derive
 * the pair of rows kept for a run that can change a handset. outcomeShown maps stored outcome
 * words to the German ones shown.
 */
#include "engine/record/Row.h"

#include "engine/link/LinkTexts.h"
#include "engine/record/Origin.h"

#include <QHash>
#include <QUuid>

#include <optional>
#include <utility>

namespace record {

namespace {

// "2026-12-13T08:15:02.123Z" by hand: a reader of a year's record turns
// millions of these to and fro, and Qt's ISO parser and formatter take many
// times as long for the one form the record keeps.
constexpr qsizetype kStoredTimeLength = 24;

// Writes exactly `digits` decimal digits, right to left, padded with zeros: 7 with two digits
// gives "07" (i=1 takes 7, then i=0 takes 0). Higher digits beyond the width are dropped, which is
// why timeText checks the year first.
void putDigits(char16_t* at, int value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        at[i] = char16_t(u'0' + value % 10);
}

// Any non-digit, a sign or a space included, makes the whole field nothing. The length was checked
// before, so every position is in range: "08" gives 0 and then 0*10+8 = 8.
std::optional<int> digitsAt(const QString& text, qsizetype from, int digits) {
    int value = 0;
    for (qsizetype i = from; i < from + digits; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool separatorsAt(const QString& text) {
    static constexpr std::pair<qsizetype, char16_t> kSeparators[] = {
        {4, u'-'}, {7, u'-'}, {10, u'T'}, {13, u':'}, {16, u':'}, {19, u'.'}, {23, u'Z'}};
    for (const auto& [at, separator] : kSeparators) {
        if (text.at(at) != separator)
            return false;
    }
    return true;
}

// Nothing when the text is not of the stored form.
std::optional<QDateTime> storedTime(const QString& text) {
    if (text.size() != kStoredTimeLength || !separatorsAt(text))
        return std::nullopt;
    const auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2),
               day = digitsAt(text, 8, 2), hour = digitsAt(text, 11, 2),
               minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2),
               millisecond = digitsAt(text, 20, 3);
    if (!year || !month || !day || !hour || !minute || !second || !millisecond)
        return std::nullopt;
    // Digits alone would accept a 31st of February or an hour 25. QDate and QTime reject those,
    // and timeFromText then hands the text to Qt's parser.
    const QDate date(*year, *month, *day);
    const QTime clock(*hour, *minute, *second, *millisecond);
    if (!date.isValid() || !clock.isValid())
        return std::nullopt;
    return QDateTime(date, clock, Qt::UTC);
}

} // namespace

QString timeText(const QDateTime& time) {
    const QDateTime utc = time.toUTC();
    const QDate date = utc.date();
    const QTime clock = utc.time();
    // A year below 0 or above 9999 does not fit four digits. Such a time, and an invalid one, is
    // written by Qt instead, in a form of another length.
    if (!date.isValid() || date.year() < 0 || date.year() > 9999)
        return utc.toString(Qt::ISODateWithMs);
    // Uninitialized skips filling the buffer, because every one of the 24 places is written below.
    QString text(kStoredTimeLength, Qt::Uninitialized);
    char16_t* at = reinterpret_cast<char16_t*>(text.data());
    putDigits(at, date.year(), 4);
    putDigits(at + 5, date.month(), 2);
    putDigits(at + 8, date.day(), 2);
    putDigits(at + 11, clock.hour(), 2);
    putDigits(at + 14, clock.minute(), 2);
    putDigits(at + 17, clock.second(), 2);
    putDigits(at + 20, clock.msec(), 3);
    at[4] = at[7] = u'-';
    at[10] = u'T';
    at[13] = at[16] = u':';
    at[19] = u'.';
    at[23] = u'Z';
    return text;
}

QDateTime timeFromText(const QString& text) {
    if (const std::optional<QDateTime> stored = storedTime(text))
        return *stored;
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

namespace {

QString freshId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

Row startRow(const QString& program, const QString& command) {
    Row row;
    row.id = freshId();
    row.time = QDateTime::currentDateTimeUtc();
    row.host = hostName();
    row.user = userName();
    row.program = program;
    row.command = command;
    return row;
}

Row begunRow(const Row& run) {
    Row row = run;
    row.begun = true;
    row.begunId.clear();
    return row;
}

// When `run` is the row that begunRow was made from, it still carries the begun row's id; hence
// the fresh one.
Row completionRow(const Row& begun, const Row& run) {
    Row row = run;
    row.id = freshId();
    row.time = begun.time;
    row.begunId = begun.id;
    row.begun = false;
    return row;
}

QString outcomeShown(const QString& outcome) {
    static const QHash<QString, QString> shown = {
        {QStringLiteral("Acknowledged"), QStringLiteral("Bestätigt")},
        {QStringLiteral("Verified"), QStringLiteral("Geprüft")},
        {QStringLiteral("NotVerified"), QStringLiteral("Prüfung fehlgeschlagen")},
        {QStringLiteral("Same"), QStringLiteral("Gleich")},
        {QStringLiteral("Differs"), QStringLiteral("Abweichend")},
        {QStringLiteral("Sent"), QStringLiteral("Gesendet")},
        {QStringLiteral("Refused"), QStringLiteral("Abgelehnt")},
        {QStringLiteral("NoReply"), QStringLiteral("Keine Antwort")},
        {QStringLiteral("Unreadable"), QStringLiteral("Unverständliche Antwort")},
        {QStringLiteral("PortError"), linktexts::portError()},
        {QStringLiteral("Superseded"), QStringLiteral("Ersetzt")},
        {QStringLiteral("Cancelled"), QStringLiteral("Abgebrochen")},
        {QStringLiteral("Stopped"), QStringLiteral("Angehalten")},
        {QStringLiteral("RecordFailed"), QStringLiteral("Protokollfehler")},
        {QLatin1String(kInterruptedOutcome), QStringLiteral("Unterbrochen")},
    };
    // An outcome missing from the table comes back as stored, so a new word shows in English
    // rather than blank. The table is built on the first call.
    return shown.value(outcome, outcome);
}

} // namespace record
