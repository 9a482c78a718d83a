/*
 * Tests the parameter file format end to end: exact text written from entries, quoting of call
 * numbers, reading rules, refusals with their key and reason, and saving and loading through real
 * files. Helpers in the anonymous namespace build entries from short lists and build file texts by
 * swapping single lines of one valid file, so each data row changes only what it tests. Entries
 * read back are compared through the encoded record, because the writer corrects the numbers while
 * call numbers pass unchanged. Files go into a temporary directory owned by the test object, which
 * is removed together with it.
 */
#include "engine/params/ParameterFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using params::ParameterEntries;
using params::ParameterFileProblem;
using namespace Qt::StringLiterals;

// Registers the entries type with the meta-type system so it can be a QTest data column and be
// fetched with QFETCH.
Q_DECLARE_METATYPE(params::ParameterEntries)

namespace params {
// QTest finds this overload by argument-dependent lookup and prints it when a QCOMPARE of entries
// fails. The eight texts are joined by bars and followed by the four switches as digits, e.g.
// kDefaults with all switches on prints "[0|0|05|05|01|05|015|015] 1111".
char* toString(const ParameterEntries& entries) {
    const QStringList texts = {entries.anr1, entries.anr2, entries.abt2,  entries.abt3,
                               entries.tsna, entries.feld, entries.tlage, entries.truhe};
    return QTest::toString(u"[%1] %2%3%4%5"_s.arg(texts.join(u"|"_s))
                               .arg(int(entries.alarm))
                               .arg(int(entries.lage))
                               .arg(int(entries.ruhe))
                               .arg(int(entries.rscan)));
}
} // namespace params

namespace {

// anr1, anr2, abt2, abt3, tsna, feld, tlage, truhe, then the switches as
// "1" (Ein) or "0" (Aus) in the order o_alarm, o_lage, o_ruhe, o_rscan.
ParameterEntries entriesOf(const QStringList& texts, const QString& switches = u"1111"_s) {
    // Any fields beyond the given texts stay as a default-constructed entry has them, which lets
    // rows name just anr1 and anr2. Texts must number at most eight and switches must have at
    // least four characters.
    ParameterEntries entries;
    QString* const fields[] = {&entries.anr1, &entries.anr2, &entries.abt2,  &entries.abt3,
                               &entries.tsna, &entries.feld, &entries.tlage, &entries.truhe};
    for (qsizetype i = 0; i < texts.size(); ++i)
        *fields[i] = texts[i];
    entries.alarm = switches[0] == u'1';
    entries.lage = switches[1] == u'1';
    entries.ruhe = switches[2] == u'1';
    entries.rscan = switches[3] == u'1';
    return entries;
}

// The same numbers as in fileWith's text, so every numeric field already sits in range; anr1 is
// "0" here instead of "0123456".
const QStringList kDefaults = {u"0"_s,  u"0"_s,  u"05"_s,  u"05"_s,
                               u"01"_s, u"05"_s, u"015"_s, u"015"_s};

// A complete, valid file; each replacement swaps the line of its key, or
// adds the line at the end when no such key is written.
QByteArray fileWith(const QList<QPair<QByteArray, QByteArray>>& replacements = {}) {
    // The header stays first and is never matched, because each search below needs a newline
    // before the key.
    QByteArray text = "[Parameter]\n"
                      "Format=1\n"
                      "anr1=0123456\n"
                      "anr2=0\n"
                      "abt2=05\n"
                      "abt3=05\n"
                      "tsna=01\n"
                      "feld=05\n"
                      "tlage=015\n"
                      "truhe=015\n"
                      "o_alarm=Ein\n"
                      "o_lage=Ein\n"
                      "o_ruhe=Aus\n"
                      "o_rscan=Ein\n";
    // A replacement may contain newlines, so one key's line can become several lines with comments
    // or blanks around it; a key not in the text appends the line, which is how the rows add
    // duplicates or unknown keys.
    for (const auto& [key, line] : replacements) {
        // The leading newline and trailing '=' make the match exact for whole keys at a line
        // start, so "anr1" cannot hit a key that only ends or begins with it.
        const qsizetype start = text.indexOf('\n' + key + '=');
        if (start < 0) {
            text += line + '\n';
            continue;
        }
        // For "anr2" the match starts at the newline before "anr2=0"; end is the newline after it,
        // so end - start - 1 is 6 and exactly "anr2=0" is replaced, leaving both newlines in
        // place.
        const qsizetype end = text.indexOf('\n', start + 1);
        text.replace(start + 1, end - start - 1, line);
    }
    return text;
}

// Removes the key's line together with its newline; the key must be one of those written in
// fileWith's text.
QByteArray withoutLine(const QByteArray& key) {
    QByteArray text = fileWith();
    const qsizetype start = text.indexOf('\n' + key + '=');
    return text.remove(start + 1, text.indexOf('\n', start + 1) - start);
}

// Logs the key and reason of a refusal before std::get, which then throws std::bad_variant_access,
// so a failing row shows why the text was refused.
ParameterEntries parsed(const QByteArray& text) {
    auto result = params::parseParameterFile(text);
    if (auto* problem = std::get_if<ParameterFileProblem>(&result))
        qWarning() << "refused:" << problem->key << problem->reason;
    return std::get<ParameterEntries>(result);
}

// The file carries no snr, so both sides get the same fixed serial before encoding; encodeRecord
// corrects the numbers, so entries differing only in uncorrected number texts give equal records.
QByteArray record(ParameterEntries entries) {
    entries.snr = u"KRN11D000123"_s;
    return params::encodeRecord(entries);
}

} // namespace

class ParameterFileTest : public QObject {
    Q_OBJECT

private:
    // Every file of the tests is placed here.
    QTemporaryDir dir_;

    // Any failure to open or a short write stops the whole run through qFatal, since later checks
    // would test a wrong file.
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write the test file %s", qPrintable(path));
        return path;
    }

private Q_SLOTS:
    // "5", "1" and "15" come out as "05", "01" and "015", so the writer corrects numbers before
    // writing; switches "1101" give o_ruhe=Aus, and the snr is not written.
    void theFileIsWrittenExactlyThisWay() {
        ParameterEntries entries = entriesOf(
            {u"0123456"_s, u"0"_s, u"5"_s, u"05"_s, u"1"_s, u"05"_s, u"15"_s, u"015"_s}, u"1101"_s);
        entries.snr = u"KRN11D000123"_s;
        QCOMPARE(params::parameterFileText(entries), QByteArray("[Parameter]\n"
                                                                "Format=1\n"
                                                                "anr1=0123456\n"
                                                                "anr2=0\n"
                                                                "abt2=05\n"
                                                                "abt3=05\n"
                                                                "tsna=01\n"
                                                                "feld=05\n"
                                                                "tlage=015\n"
                                                                "truhe=015\n"
                                                                "o_alarm=Ein\n"
                                                                "o_lage=Ein\n"
                                                                "o_ruhe=Aus\n"
                                                                "o_rscan=Ein\n"));
    }

    // Quotes are added only for a leading or trailing blank or a leading quote; inside quotes a
    // quote or backslash is preceded by a backslash, a quote in the middle of a value stays bare,
    // and text is written as UTF-8.
    void callNumbersAreQuotedOnlyWhenTheyNeedIt_data() {
        QTest::addColumn<QString>("callNumber");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << u"0049 30 12"_s << QByteArray("anr1=0049 30 12\n");
        QTest::newRow("empty") << QString() << QByteArray("anr1=\n");
        QTest::newRow("quote inside") << u"12\"3"_s << QByteArray("anr1=12\"3\n");
        QTest::newRow("leading blank") << u" 12"_s << QByteArray("anr1=\" 12\"\n");
        QTest::newRow("trailing blank") << u"12 "_s << QByteArray("anr1=\"12 \"\n");
        QTest::newRow("starts with a quote")
            << u"\"1\\2\""_s << QByteArray("anr1=\"\\\"1\\\\2\\\"\"\n");
        QTest::newRow("umlaut as UTF-8") << u"ä"_s << QByteArray("anr1=\xc3\xa4\n");
    }
    void callNumbersAreQuotedOnlyWhenTheyNeedIt() {
        QFETCH(QString, callNumber);
        QFETCH(QByteArray, line);
        ParameterEntries entries = entriesOf(kDefaults);
        entries.anr1 = callNumber;
        // The leading newline makes the row match the whole anr1 line rather than a tail of
        // another line.
        QVERIFY(params::parameterFileText(entries).contains('\n' + line));
    }

    // Rows include out-of-range and non-numeric numbers, signs, blanks, quotes, comment and equals
    // signs, empty texts, Latin-1 letters and a call number longer than the typing limit, so
    // nothing is cut or lost on the way through the file.
    void whatIsSavedLoadsBackToTheSameRecord_data() {
        QTest::addColumn<ParameterEntries>("entries");
        QTest::newRow("creation contents") << entriesOf(kDefaults);
        QTest::newRow("worked example, corrected on the way") << entriesOf(
            {u"123"_s, u"0"_s, u"10"_s, u"30"_s, u"5"_s, u"3"_s, u"60"_s, u"950"_s}, u"1100"_s);
        QTest::newRow("non-numbers and signs") << entriesOf(
            {u"1"_s, u"2"_s, u"x"_s, u""_s, u"-5"_s, u"4.4"_s, u"1e3"_s, u" 42 "_s}, u"0000"_s);
        QTest::newRow("blanks around call numbers") << entriesOf(
            {u"  0123 "_s, u" "_s, u"99"_s, u"99"_s, u"30"_s, u"80"_s, u"900"_s, u"900"_s},
            u"0101"_s);
        QTest::newRow("quotes and backslashes")
            << entriesOf({u"\"12\"3"_s, u"a\\\"b\\"_s}, u"1010"_s);
        QTest::newRow("comment signs and equals signs") << entriesOf({u";123"_s, u"#1=2=3"_s});
        QTest::newRow("empty call numbers") << entriesOf({QString(), QString()});
        QTest::newRow("umlauts and the top of Latin-1")
            << entriesOf({u"ä Ö ü ß"_s, u"\u00a0ÿ\u00a0"_s});
        QTest::newRow("longer than the typing limit")
            << entriesOf({u"004930123456789012345678901234"_s, u"0"_s});
    }
    void whatIsSavedLoadsBackToTheSameRecord() {
        QFETCH(ParameterEntries, entries);
        entries.snr = u"KRN11D000999"_s;
        const QByteArray text = params::parameterFileText(entries);
        // The serial number never reaches the file, and line ends are LF only.
        QVERIFY(!text.contains("KRN11D000999"));
        QVERIFY(!text.contains('\r'));

        // Call numbers are compared as texts because they are not corrected; the numbers are
        // compared through the record, since the writer has already corrected them, and writing
        // the loaded entries again must give the same bytes.
        const ParameterEntries loaded = parsed(text);
        QCOMPARE(loaded.snr, QString());
        QCOMPARE(loaded.anr1, entries.anr1);
        QCOMPARE(loaded.anr2, entries.anr2);
        QCOMPARE(record(loaded), record(entries));
        QCOMPARE(params::parameterFileText(loaded), text);
    }

    void readingRules_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<ParameterEntries>("entries");
        // Matches fileWith's text exactly, including o_ruhe=Aus as the third switch digit.
        const ParameterEntries standard = entriesOf(
            {u"0123456"_s, u"0"_s, u"05"_s, u"05"_s, u"01"_s, u"05"_s, u"015"_s, u"015"_s},
            u"1101"_s);
        // Makes the expected entries for rows that change only anr1 and, where given, abt2.
        const auto with = [&standard](const QString& anr1, const QString& abt2 = u"05"_s) {
            ParameterEntries entries = standard;
            entries.anr1 = anr1;
            entries.abt2 = abt2;
            return entries;
        };
        QTest::newRow("as written") << fileWith() << standard;
        // A UTF-8 byte order mark and CR LF line ends are both accepted.
        QTest::newRow("byte order mark and CR LF")
            << "\xEF\xBB\xBF" + fileWith().replace("\n", "\r\n") << standard;
        QTest::newRow("no line end at the end") << fileWith().chopped(1) << standard;
        // Lines starting with ';' or '#', even after blanks, and blank lines are skipped, while a
        // ';' after the '=' belongs to the value.
        QTest::newRow("comments and blank lines")
            << "; saved for ward 3\n\n# second comment\n" +
                   fileWith({{"anr1", "anr1=; not a comment here"},
                             {"anr2", "  ; indented comment\nanr2=0"},
                             {"abt2", "\n \t\nabt2=05"}})
            << with(u"; not a comment here"_s);
        // Blanks and tabs around keys and values are dropped unless the value is quoted; only the
        // first '=' splits, so "anr1==12=3" reads "=12=3".
        QTest::newRow("blanks around keys and values")
            << fileWith({{"anr1", " \tanr1 =  0123456 \t"}}) << standard;
        QTest::newRow("quoted value keeps its blanks")
            << fileWith({{"anr1", "anr1 = \" 01 23 \" "}}) << with(u" 01 23 "_s);
        QTest::newRow("escaped quote and backslash")
            << fileWith({{"anr1", "anr1=\"\\\"a\\\\b\""}}) << with(u"\"a\\b"_s);
        QTest::newRow("quote inside an unquoted value")
            << fileWith({{"anr1", "anr1=1\"2\""}}) << with(u"1\"2\""_s);
        QTest::newRow("equals sign in a value")
            << fileWith({{"anr1", "anr1==12=3"}}) << with(u"=12=3"_s);
        QTest::newRow("umlaut in UTF-8") << fileWith({{"anr1", "anr1=\xc3\xa4"}}) << with(u"ä"_s);
        // Numbers are only checked to be whole numbers here; 123 is out of range yet kept as text,
        // and correction happens when the record is encoded.
        QTest::newRow("out-of-range number kept for the send to correct")
            << fileWith({{"abt2", "abt2=123"}}) << with(u"0123456"_s, u"123"_s);
        // Other sections are skipped, and keys may appear in any order.
        QTest::newRow("other sections before and after") << "[Ward]\n" + fileWith() + "[Notes]\n"
                                                         << standard;
        QTest::newRow("keys in another order")
            << QByteArray("[Parameter]\no_rscan=Ein\no_ruhe=Aus\no_lage=Ein\no_alarm=Ein\n"
                          "truhe=015\ntlage=015\nfeld=05\ntsna=01\nabt3=05\nabt2=05\n"
                          "anr2=0\nanr1=0123456\nFormat=1\n")
            << standard;
        QByteArray padded = fileWith();
        // One ';', the x's and one newline add 1 + (L - s - 2) + 1 bytes to the s bytes of the
        // file, giving exactly L = kLargestParameterFile bytes.
        padded += ';' + QByteArray(params::kLargestParameterFile - padded.size() - 2, 'x') + '\n';
        QTest::newRow("exactly the largest size") << padded << standard;
    }
    void readingRules() {
        QFETCH(QByteArray, text);
        QFETCH(ParameterEntries, entries);
        QCOMPARE(parsed(text), entries);
    }

    // Each row names the key or line the refusal points at and its reason text; only the first
    // problem is reported.
    void refusals_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("reason");
        const QString comma = u"Rufnummer ungültig (kein Komma erlaubt)"_s;
        const QString character = u"Rufnummer ungültig (unzulässiges Zeichen)"_s;
        const QString notANumber = u"keine ganze Zahl"_s;
        const QString notASwitch = u"nur \"Ein\" oder \"Aus\" erlaubt"_s;
        const QString missing = u"fehlt"_s;
        const QString badQuotes = u"Anführungszeichen nicht richtig geschlossen"_s;

        QTest::newRow("comma in a call number")
            << fileWith({{"anr1", "anr1=12,3"}}) << u"anr1"_s << comma;
        QTest::newRow("comma inside quotes")
            << fileWith({{"anr2", "anr2=\" ,\""}}) << u"anr2"_s << comma;
        QTest::newRow("control character in a call number")
            << fileWith({{"anr2", "anr2=1\x03"}}) << u"anr2"_s << character;
        QTest::newRow("character outside Latin-1")
            << fileWith({{"anr1", "anr1=12\xe2\x82\xac"}}) << u"anr1"_s << character;
        QTest::newRow("Latin-1 instead of UTF-8")
            << fileWith({{"anr1", "anr1=\xe4"}}) << u"anr1"_s << u"kein gültiges UTF-8"_s;
        QTest::newRow("letters") << fileWith({{"abt2", "abt2=x"}}) << u"abt2"_s << notANumber;
        QTest::newRow("empty number") << fileWith({{"tsna", "tsna="}}) << u"tsna"_s << notANumber;
        QTest::newRow("sign") << fileWith({{"tsna", "tsna=-5"}}) << u"tsna"_s << notANumber;
        QTest::newRow("fraction") << fileWith({{"feld", "feld=5.0"}}) << u"feld"_s << notANumber;
        // Numbers must be digits only, and quoting does not help, as the blank kept inside quotes
        // shows.
        QTest::newRow("blank inside a number")
            << fileWith({{"tlage", "tlage=1 5"}}) << u"tlage"_s << notANumber;
        QTest::newRow("blank inside quotes")
            << fileWith({{"truhe", "truhe=\" 15\""}}) << u"truhe"_s << notANumber;
        QTest::newRow("small letters")
            << fileWith({{"o_lage", "o_lage=ein"}}) << u"o_lage"_s << notASwitch;
        QTest::newRow("switch as a number")
            << fileWith({{"o_rscan", "o_rscan=1"}}) << u"o_rscan"_s << notASwitch;
        QTest::newRow("another format version")
            << fileWith({{"Format", "Format=2"}}) << u"Format"_s
            << u"Formatversion \"2\" wird nicht unterstützt (erwartet 1)"_s;
        // Format is checked first among missing keys, so an empty file names Format.
        QTest::newRow("no format version") << withoutLine("Format") << u"Format"_s << missing;
        QTest::newRow("missing key") << withoutLine("o_rscan") << u"o_rscan"_s << missing;
        QTest::newRow("empty file") << QByteArray() << u"Format"_s << missing;
        // The key "anr3" is not in the file, so this appends a second anr1 line.
        QTest::newRow("duplicate key")
            << fileWith({{"anr3", "anr1=0123456"}}) << u"anr1"_s << u"mehrfach angegeben"_s;
        QTest::newRow("unknown key")
            << fileWith({{"anr3", "anr3=0"}}) << u"anr3"_s << u"unbekannter Schlüssel"_s;
        QTest::newRow("keys are case-sensitive")
            << fileWith({{"anr1", "ANR1=0"}}) << u"ANR1"_s << u"unbekannter Schlüssel"_s;
        QTest::newRow("key before the section") << "anr1=0\n" + withoutLine("anr1") << u"anr1"_s
                                                << u"außerhalb des Abschnitts [Parameter]"_s;
        QTest::newRow("key in another section")
            << withoutLine("anr1") + "[Ward]\nanr1=0\n"
            << u"anr1"_s << u"außerhalb des Abschnitts [Parameter]"_s;
        // A line without a key is named by its text, and the long-line row shows such text cut to
        // 40 characters plus an ellipsis.
        QTest::newRow("line without equals sign")
            << fileWith({{"anr1", "anr1 0123456"}}) << u"anr1 0123456"_s << u"Zeile ohne \"=\""_s;
        QTest::newRow("long line without equals sign is cut")
            << fileWith({{"anr1", QByteArray(100, 'z')}}) << QString(40, u'z') + u'…'
            << u"Zeile ohne \"=\""_s;
        QTest::newRow("line without key")
            << fileWith({{"anr1", " = 0"}}) << u"= 0"_s << u"Zeile ohne Schlüssel"_s;
        QTest::newRow("quotes not closed")
            << fileWith({{"anr1", "anr1=\"123"}}) << u"anr1"_s << badQuotes;
        QTest::newRow("text after the closing quote")
            << fileWith({{"anr1", "anr1=\"1\"2"}}) << u"anr1"_s << badQuotes;
        QTest::newRow("backslash escaping a letter")
            << fileWith({{"anr1", "anr1=\"\\n\""}}) << u"anr1"_s << badQuotes;
        QTest::newRow("a lone quote") << fileWith({{"anr1", "anr1=\""}}) << u"anr1"_s << badQuotes;
        // Two bad values: the earlier in the file wins.
        QTest::newRow("first bad key in file order")
            << fileWith({{"abt2", "abt2=x"}, {"o_alarm", "o_alarm=an"}}) << u"abt2"_s << notANumber;
        // anr1 is missing and o_rscan is bad, yet o_rscan is named, so missing keys are only
        // checked after every line has been read.
        QTest::newRow("a bad key before a missing one")
            << withoutLine("anr1").replace("o_rscan=Ein", "o_rscan=an") << u"o_rscan"_s
            << notASwitch;
        QByteArray tooLarge = fileWith();
        // Here the ';', the x's and the newline add L - s + 1 bytes, one over the largest size;
        // such a refusal names no key.
        tooLarge +=
            ';' + QByteArray(params::kLargestParameterFile - tooLarge.size() - 1, 'x') + '\n';
        QTest::newRow("one byte too large") << tooLarge << QString() << u"größer als 64 KiB"_s;
    }
    void refusals() {
        QFETCH(QByteArray, text);
        QFETCH(QString, key);
        QFETCH(QString, reason);
        auto result = params::parseParameterFile(text);
        // Checked before std::get so a row that parses gives a test failure rather than an
        // exception.
        QVERIFY(std::holds_alternative<ParameterFileProblem>(result));
        const ParameterFileProblem problem = std::get<ParameterFileProblem>(result);
        QCOMPARE(problem.key, key);
        QCOMPARE(problem.reason, reason);
    }

    void savedAndLoadedThroughARealFile() {
        const ParameterEntries entries = entriesOf(
            {u" 0049 30 \""_s, u"ä;#="_s, u"7"_s, u"99"_s, u"30"_s, u"80"_s, u"60"_s, u"901"_s},
            u"0110"_s);
        const QString path = dir_.filePath(u"ward 3.ini"_s);
        // An empty string from saving means success; the file name contains a blank.
        QCOMPARE(params::saveParameterFile(path, entries), QString());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), params::parameterFileText(entries));
        const params::LoadedParameterFile loaded = params::loadParameterFile(path);
        QCOMPARE(loaded.refusal, QString());
        QVERIFY(loaded.entries);
        QCOMPARE(record(*loaded.entries), record(entries));
    }

    void savingReplacesAnExistingFileWhole() {
        // The old 5000 bytes are more than the new text, so an exact comparison shows that no tail
        // of the old file remains.
        const QString path = writeFile(u"old.ini"_s, QByteArray(5000, 'x'));
        const ParameterEntries entries = entriesOf(kDefaults);
        QCOMPARE(params::saveParameterFile(path, entries), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), params::parameterFileText(entries));
    }

    void unusableFilesAreRefusedNamingTheFile_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << dir_.filePath(u"none.ini"_s) << u"Datei nicht gefunden"_s;
        QTest::newRow("a directory") << dir_.path() << u"ist ein Verzeichnis"_s;
        // Opens, but reading fails even for root.
        QTest::newRow("unreadable") << u"/proc/self/mem"_s << u"Datei nicht lesbar"_s;
        QByteArray large = fileWith();
        // One ';' plus L - s x's after the s bytes of the file makes L + 1 bytes, one over the
        // largest size.
        large += ';' + QByteArray(params::kLargestParameterFile - large.size(), 'x');
        QTest::newRow("too large") << writeFile(u"large.ini"_s, large) << u"größer als 64 KiB"_s;
        // Refusals from parsing reach the load message as key, colon and reason.
        QTest::newRow("bad value") << writeFile(u"comma.ini"_s, fileWith({{"anr2", "anr2=1,2"}}))
                                   << u"anr2: Rufnummer ungültig (kein Komma erlaubt)"_s;
    }
    void unusableFilesAreRefusedNamingTheFile() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        const params::LoadedParameterFile loaded = params::loadParameterFile(path);
        QVERIFY(!loaded.entries);
        // Every load refusal names the file and then gives the reason.
        QCOMPARE(loaded.refusal, u"Parameterdatei \"%1\" nicht geladen: %2"_s.arg(path, reason));
    }

    void aRelativePathIsNamedInFull() {
        // The working directory is restored before comparing, because a failing QCOMPARE returns
        // at once and would leave it changed for later tests.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        const params::LoadedParameterFile loaded = params::loadParameterFile(u"none.ini"_s);
        QDir::setCurrent(previous);
        // The refusal names the file by its absolute path, not as given.
        QCOMPARE(loaded.refusal, u"Parameterdatei \"%1\" nicht geladen: Datei nicht gefunden"_s.arg(
                                     dir_.filePath(u"none.ini"_s)));
    }

    // Entries are checked before anything is written, so a refused call number leaves no file; a
    // line end is refused as a character, so no extra line such as "abt2=7" reaches the file.
    void unsavableEntriesAndPlacesWriteNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("anr2");
        QTest::addColumn<QString>("reason");
        QTest::newRow("call number with a comma")
            << u"unsaved comma.ini"_s << u"1,2"_s
            << u"anr2: Rufnummer ungültig (kein Komma erlaubt)"_s;
        QTest::newRow("call number with a line end")
            << u"unsaved line.ini"_s << u"1\nabt2=7"_s
            << u"anr2: Rufnummer ungültig (unzulässiges Zeichen)"_s;
        QTest::newRow("folder that does not exist")
            << u"no folder/x.ini"_s << u"0"_s << u"Datei nicht beschreibbar"_s;
    }
    void unsavableEntriesAndPlacesWriteNothing() {
        QFETCH(QString, name);
        QFETCH(QString, anr2);
        QFETCH(QString, reason);
        ParameterEntries entries = entriesOf(kDefaults);
        entries.anr2 = anr2;
        const QString path = dir_.filePath(name);
        QCOMPARE(params::saveParameterFile(path, entries),
                 u"Parameterdatei \"%1\" nicht gespeichert: %2"_s.arg(path, reason));
        // No file, not even an empty one, is left after a refusal.
        QVERIFY(!QFileInfo::exists(path));
    }

    void aDirectoryIsNotReplacedBySaving() {
        const QString path = dir_.filePath(u"folder.ini"_s);
        QVERIFY(QDir(dir_.path()).mkdir(u"folder.ini"_s));
        // Saving onto a directory reports a problem and leaves the directory in place.
        QVERIFY(!params::saveParameterFile(path, entriesOf(kDefaults)).isEmpty());
        QVERIFY(QFileInfo(path).isDir());
    }
};

QTEST_MAIN(ParameterFileTest)
#include "tst_parameterfile.moc"
