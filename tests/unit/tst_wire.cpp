/*
 * Unit tests for the wire layer of a serial link. They cover how outgoing text is framed, how
 * traffic bytes become readable log lines with control characters in angle brackets, how incoming
 * bytes are cut into replies and classified, and how elapsed-time prefixes, transmit times and
 * trace file names are formed. They also cover a size-bounded traffic text and the steps that keep
 * a view of it up to date. Most tests are data-driven: each `_data` slot adds named columns and
 * rows, and QTest runs the partner slot once per row, fetching the columns with QFETCH. Several
 * tests build the same text on the QString path and on the Latin-1 byte path and require identical
 * results, so the two paths must change together.
 */
#include "ControlCharNames.h"

#include "engine/link/ShownText.h"
#include "engine/link/Wire.h"
#include "engine/platform/MSComm.h"
#include "engine/trace/TraceFileName.h"

#include <QLocale>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

// Registers ReplyKind with the meta-type system so it can be a column type in QTest::addColumn and
// be read back with QFETCH.
Q_DECLARE_METATYPE(wire::ReplyKind)

namespace wire {
// QTest calls this overload to print a ReplyKind when a QCOMPARE fails, and it frees the qstrdup'd
// copy itself. The array is indexed by the enumerator's integer value, so its order must follow
// the declaration order of ReplyKind.
char* toString(ReplyKind kind) {
    static const char* const names[] = {"AckOk", "AckFailed", "DroppedStxReply", "LogLine"};
    return qstrdup(names[int(kind)]);
}
} // namespace wire

namespace {

// The acknowledgement reply STX ACK ETX; the log-line rows show it rendered as `<STX><ACK><ETX>`.
const QByteArray kAck("\x02\x06\x03");

// Data rows hold frame characters as int so that -1 can mean "not configured". Any negative value
// becomes nullopt, and anything else is cut to a byte, for example 13 becomes CR and 2 becomes
// STX.
std::optional<quint8> frameChar(int code) {
    return code < 0 ? std::nullopt : std::optional<quint8>(quint8(code));
}

// Expected prefixes are written with '.', but the compared output uses the system locale's decimal
// point. Every '.' is swapped, so "0.12" becomes "0,12" under a locale that uses a comma, and
// expected strings must hold no other dots.
QString withUserPoint(QString text) {
    return text.replace(u'.', QLocale::system().decimalPoint());
}

// appendLogLine builds the trace-file form from byte names, so the QString names are converted
// once to Latin-1 for it.
QByteArrayList latin1ControlCharNames() {
    QByteArrayList names;
    for (const QString& name : wire::controlCharNames())
        names.append(name.toLatin1());
    return names;
}

// Builds a line of one repeated letter, chosen by index modulo 26, so that neighbouring lines
// differ and a cut in the wrong place shows up in comparisons; index 27 gives "b…".
QString filledLine(qsizetype length, int index) {
    return QString(length, QChar(u'a' + index % 26));
}

} // namespace

// QTest runs the private slots in declaration order. A slot with a `_data` partner runs once per
// row of that table.
class WireTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The names used by the wire code must equal the independently listed names from the test
    // header, entry for entry.
    void controlCharNamesCoverCodes0To32() {
        QCOMPARE(wire::controlCharNames(), asciiControlCharNames());
    }

    // The rows pin down the framing rule. Text whose last byte is ETX is returned unchanged,
    // whatever characters are configured, so STX T=1 ETX and a lone ETX pass through. Any other
    // text gets the start character put in front and the end character added behind, each only if
    // configured. The end character is added even when the text already ends with it: "AT\r"
    // becomes "AT\r\r". Empty text with only CR configured becomes "\r".
    void framing_data() {
        QTest::addColumn<QByteArray>("txText");
        QTest::addColumn<int>("startChar");
        QTest::addColumn<int>("endChar");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("ETX-terminated text unchanged despite frame characters")
            << QByteArray("\x02T=1\x03") << 2 << 3 << QByteArray("\x02T=1\x03");
        QTest::newRow("defaults append CR") << QByteArray("AT") << -1 << 13 << QByteArray("AT\r");
        QTest::newRow("start and end character")
            << QByteArray("S") << 2 << 3 << QByteArray("\x02S\x03");
        QTest::newRow("framing again adds nothing")
            << QByteArray("\x02S\x03") << 2 << 3 << QByteArray("\x02S\x03");
        QTest::newRow("empty text gets the end character")
            << QByteArray() << -1 << 13 << QByteArray("\r");
        QTest::newRow("no frame characters configured")
            << QByteArray("x") << -1 << -1 << QByteArray("x");
        QTest::newRow("CR-terminated text gets a second CR")
            << QByteArray("AT\r") << -1 << 13 << QByteArray("AT\r\r");
        QTest::newRow("ETX alone") << QByteArray("\x03") << 2 << 13 << QByteArray("\x03");
    }
    void framing() {
        QFETCH(QByteArray, txText);
        QFETCH(int, startChar);
        QFETCH(int, endChar);
        QFETCH(QByteArray, frame);
        // frameChar turns the int columns into the optional characters that framed takes.
        QCOMPARE(wire::framed(txText, frameChar(startChar), frameChar(endChar)), frame);
    }

    // Bytes below 0x20 become their bracketed names. Every byte from 0x20 up, including DEL and
    // 0x80–0x9F, stays as the Latin-1 character with the same code, unlike shownText further down.
    void logLine_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("line");
        QTest::newRow("trace command")
            << QByteArray("\x02T=1\x03") << QStringLiteral("<STX>T=1<ETX>");
        QTest::newRow("AT command") << QByteArray("AT\r") << QStringLiteral("AT<CR>");
        QTest::newRow("acknowledgement") << kAck << QStringLiteral("<STX><ACK><ETX>");
        QTest::newRow("NUL and US") << QByteArray("\x00\x1f", 2) << QStringLiteral("<NUL><US>");
        QTest::newRow("Latin-1 letters")
            << QByteArray("\xe4\xfc") << QStringLiteral("\u00e4\u00fc");
        QTest::newRow("switch and reserved byte")
            << QByteArray("\x83\x80") << QStringLiteral("\u0083\u0080");
        QTest::newRow("blank and DEL") << QByteArray(" \x7f") << QStringLiteral(" \u007f");
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void logLine() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        QCOMPARE(wire::logLine(bytes, wire::controlCharNames()), line);
        // Built in Latin-1 for the trace file, the same characters.
        const QByteArrayList latin1Names = latin1ControlCharNames();
        // The Latin-1 builder appends to what the buffer already holds, so the "kept " prefix must
        // survive. fromLatin1 maps each byte to the same code point, so the result compares
        // directly with the QString line.
        QByteArray inLatin1 = "kept ";
        wire::appendLogLine(inLatin1, bytes, latin1Names);
        QCOMPARE(QString::fromLatin1(inLatin1), QStringLiteral("kept ") + line);
    }

    // shownText works on QString. It names C0 codes, DEL and the C1 range (U+009B becomes `<CSI>`,
    // U+0080 `<PAD>`, U+009F `<APC>`) and leaves every other character, such as U+00A0, U+00FF and
    // U+20AC, as it is.
    void shownText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("clear screen and colour")
            << QStringLiteral("KRN\u001b[2J\u001b[31mB") << QStringLiteral("KRN<ESC>[2J<ESC>[31mB");
        QTest::newRow("window title")
            << QStringLiteral("\u001b]0;x\u0007.ini") << QStringLiteral("<ESC>]0;x<BEL>.ini");
        QTest::newRow("line ends") << QStringLiteral("a\r\nb") << QStringLiteral("a<CR><LF>b");
        QTest::newRow("eight-bit CSI and OSC")
            << QStringLiteral("\u009b2J\u009d0;x\u009c") << QStringLiteral("<CSI>2J<OSC>0;x<ST>");
        QTest::newRow("first and last C1")
            << QStringLiteral("\u0080\u009f") << QStringLiteral("<PAD><APC>");
        QTest::newRow("DEL") << QStringLiteral("\u007f") << QStringLiteral("<DEL>");
        QTest::newRow("letters stay") << QStringLiteral("Gerät Süd \u00a0\u00ff\u20ac")
                                      << QStringLiteral("Gerät Süd \u00a0\u00ff\u20ac");
        QTest::newRow("empty") << QString() << QString();
    }
    void shownText() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(wire::shownText(text), shown);
    }

    // Below 32 the names are the traffic box's own; nothing below 32 and
    // nothing from 127 to 159 is left as it is.
    void shownTextNamesEveryControlCharacterAsTheTrafficBox() {
        // Checks all 256 codes. Below 0x20 the name must match logLine's, so both views use one
        // table. The control set is C0 plus 0x7F–0x9F, and each control must become a bracketed
        // name longer than "<>".
        for (char16_t c = 0; c < 0x100; ++c) {
            const QString shown = wire::shownText(QString(QChar(c)));
            if (c < 0x20)
                QCOMPARE(shown, wire::logLine(QByteArray(1, char(c)), wire::controlCharNames()));
            const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
            QCOMPARE(shown == QString(QChar(c)), !control);
            if (control)
                QVERIFY(shown.startsWith(u'<') && shown.endsWith(u'>') && shown.size() > 2);
        }
    }

    // The Latin-1 line looks at several bytes at a time: a control character
    // at any place of a line, next to any kind of other byte, is found there.
    void latin1LineFindsEveryControlCharacterWherever() {
        const QByteArrayList latin1Names = latin1ControlCharNames();
        // The filler mixes blank, DEL, C1, high Latin-1 and plain bytes. Rotating it by place
        // gives every position different neighbours. Where the line is long enough, an STX nine
        // bytes further on adds a second control character in the same line.
        const QByteArray others("\x20\x7f\x80\xff\x21\xa0\x9f\x41", 8);
        for (int length = 1; length <= 26; ++length) {
            for (int place = 0; place < length; ++place) {
                for (const char control : {'\x00', '\x0d', '\x1f'}) {
                    QByteArray bytes(length, ' ');
                    for (int i = 0; i < length; ++i)
                        bytes[i] = others.at((i + place) % others.size());
                    bytes[place] = control;
                    if (place + 9 < length)
                        bytes[place + 9] = '\x02';
                    QByteArray inLatin1;
                    wire::appendLogLine(inLatin1, bytes, latin1Names);
                    // The plain QString logLine serves as the reference that the byte builder must
                    // reproduce exactly.
                    QCOMPARE(QString::fromLatin1(inLatin1),
                             wire::logLine(bytes, wire::controlCharNames()));
                }
            }
        }
    }

    // latin1 gives a value only when every character is at most U+00FF. U+066B lies above that,
    // and a character outside the first plane is stored as a surrogate pair, so neither text has a
    // Latin-1 form. Empty text does have one.
    void latin1FormOnlyWhereEveryCharacterHasOne_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasOne");
        QTest::newRow("digits and comma") << QStringLiteral("12,34") << true;
        QTest::newRow("top of Latin-1") << QStringLiteral("\u00ff\u00a0") << true;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("Arabic decimal point") << QStringLiteral("12\u066b34") << false;
        QTest::newRow("character beyond the first plane") << QStringLiteral("\U0001F600") << false;
    }
    void latin1FormOnlyWhereEveryCharacterHasOne() {
        QFETCH(QString, text);
        QFETCH(bool, hasOne);
        const std::optional<QByteArray> form = wire::latin1(text);
        QCOMPARE(form.has_value(), hasOne);
        // Where a form exists, it must decode back to exactly the original text.
        if (form)
            QCOMPARE(QString::fromLatin1(*form), text);
    }

    void logLineWithUnfilledNamesShowsEmptyBrackets() {
        // With an empty names list, a control byte is rendered as empty brackets instead of
        // failing: STX becomes "<>", and "x" stays as it is.
        QCOMPARE(wire::logLine("\x02x", QStringList()), QStringLiteral("<>x"));
    }

    void firstAtFrameIsNumberedOne() {
        // Framed with no start character and a CR end, "AT" becomes "AT\r". With the counter
        // prefix "(1)" plus two blanks, it reads "(1)  AT<CR>".
        const QByteArray frame = wire::framed("AT", std::nullopt, 13);
        QCOMPARE(wire::atCommandPrefix(1) + wire::logLine(frame, wire::controlCharNames()),
                 QStringLiteral("(1)  AT<CR>"));
    }

    // The prefix is the elapsed seconds with two decimals in parentheses, followed by blanks. It
    // has two blanks only when the reply starts with upper-case "AT", and nine otherwise,
    // including "at", a single "A" and the acknowledgement. 1234.567 rounds to 1234.57. Large
    // values such as 45678 are printed the same way.
    void replyPrefix_data() {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("prefix");
        const QString nine(9, u' ');
        QTest::newRow("AT echo gets two blanks")
            << 0.12 << QByteArray("AT ^ SOAC1234,1\r") << QStringLiteral("(0.12 s)  ");
        QTest::newRow("acknowledgement gets nine")
            << 0.12 << kAck << QStringLiteral("(0.12 s)") + nine;
        QTest::newRow("lower-case at gets nine")
            << 3.0 << QByteArray("at\r") << QStringLiteral("(3.00 s)") + nine;
        QTest::newRow("single A gets nine")
            << 0.0 << QByteArray("A\r") << QStringLiteral("(0.00 s)") + nine;
        QTest::newRow("long elapsed rounded")
            << 1234.567 << QByteArray("OK\r") << QStringLiteral("(1234.57 s)") + nine;
        QTest::newRow("no send yet shows time of day")
            << 45678.0 << QByteArray("ATI\r") << QStringLiteral("(45678.00 s)  ");
    }
    void replyPrefix() {
        QFETCH(double, elapsed);
        QFETCH(QByteArray, reply);
        QFETCH(QString, prefix);
        QCOMPARE(wire::replyPrefix(wire::elapsedText(elapsed), reply), withUserPoint(prefix));
        QByteArray inLatin1;
        // The same rule is checked on the byte path, which takes the elapsed text already
        // formatted and converted to Latin-1.
        wire::appendReplyPrefix(inLatin1, wire::elapsedText(elapsed).toLatin1(), reply);
        QCOMPARE(QString::fromLatin1(inLatin1), withUserPoint(prefix));
    }

    void elapsedIsSinglePrecisionDifference() {
        // secondsSince takes floats. 100.625 − 100.5 is exactly 0.125, which is shown as 0.13.
        // Counting from 0 gives 45678.25 unchanged.
        QCOMPARE(wire::elapsedText(wire::secondsSince(100.5f, 100.625f)),
                 withUserPoint(QStringLiteral("0.13")));
        QCOMPARE(wire::elapsedText(wire::secondsSince(0.0f, 45678.25f)),
                 withUserPoint(QStringLiteral("45678.25")));
    }

    // The link reuses the last text while the hundredths stay: they must
    // change exactly when the text does, across zero, at every rounding edge
    // and late in the day, where single precision steps in milliseconds.
    void sameHundredthsExactlyWhenSameText() {
        // The ranges cross zero, pass 100, and lie late in the day and at its last second. The
        // 0.0007 stride is below a hundredth, so every hundredths boundary is crossed. Near 86400
        // a float steps by 2^-7 ≈ 0.0078, so nextafter keeps the loop moving.
        const QList<std::pair<float, float>> ranges = {
            {-1.5f, 1.5f}, {99.5f, 100.5f}, {45678.0f, 45679.0f}, {86399.0f, 86400.0f}};
        for (const auto& [from, to] : ranges) {
            float previous = from;
            // Late in the day a float steps by more than the stride.
            for (float now = std::nextafter(from, to); now < to;
                 now = std::max(now + 0.0007f, std::nextafter(now, to))) {
                // elapsedHundredths is the key under which the text is reused. If key and text
                // ever disagreed, the link would either show stale text or rebuild text that had
                // not changed.
                const bool sameKey =
                    wire::elapsedHundredths(previous) == wire::elapsedHundredths(now);
                const bool sameText = wire::elapsedText(previous) == wire::elapsedText(now);
                if (sameKey != sameText)
                    QFAIL(
                        qPrintable(QStringLiteral("%1 and %2: \"%3\" and \"%4\"")
                                       .arg(double(previous), 0, 'g', 12)
                                       .arg(double(now), 0, 'g', 12)
                                       .arg(wire::elapsedText(previous), wire::elapsedText(now))));
                previous = now;
            }
        }
        // NaN must fall back to the same key and the same text as zero.
        QCOMPARE(wire::elapsedHundredths(std::numeric_limits<double>::quiet_NaN()),
                 wire::elapsedHundredths(0.0));
        QCOMPARE(wire::elapsedText(std::numeric_limits<double>::quiet_NaN()),
                 wire::elapsedText(0.0));
    }

    // CR ends a reply. ETX ends one only while no CR is buffered, so "STX ACK ETX OK\r" is a
    // single reply ending at CR rather than an acknowledgement plus a line. LF and NUL never end a
    // reply. An unterminated tail stays in the buffer, and foundByEtx records which terminator was
    // used. In "a\rb\x03", the reply "a\r" is cut first; the remaining "b\x03" then holds no CR,
    // so ETX cuts it.
    void cutting_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<QList<bool>>("byEtx");
        QTest::addColumn<QByteArray>("remainder");
        QTest::newRow("acknowledgement in one chunk")
            << QList<QByteArray>{kAck} << QList<QByteArray>{kAck} << QList<bool>{true}
            << QByteArray();
        QTest::newRow("acknowledgement split over two chunks")
            << QList<QByteArray>{"\x02", "\x06\x03"} << QList<QByteArray>{kAck} << QList<bool>{true}
            << QByteArray();
        QTest::newRow("two lines and a partial one")
            << QList<QByteArray>{"AT\rOK\rpar"} << QList<QByteArray>{"AT\r", "OK\r"}
            << QList<bool>{false, false} << QByteArray("par");
        QTest::newRow("CR wins over an earlier ETX")
            << QList<QByteArray>{kAck + "OK\r"} << QList<QByteArray>{kAck + "OK\r"}
            << QList<bool>{false} << QByteArray();
        QTest::newRow("ETX cuts while no CR is buffered")
            << QList<QByteArray>{"x\x03y", "z\r"} << QList<QByteArray>{"x\x03", "yz\r"}
            << QList<bool>{true, false} << QByteArray();
        QTest::newRow("line then ETX data in one chunk")
            << QList<QByteArray>{"a\rb\x03"} << QList<QByteArray>{"a\r", "b\x03"}
            << QList<bool>{false, true} << QByteArray();
        QTest::newRow("NUL bytes stay in the line") << QList<QByteArray>{QByteArray("\x00"
                                                                                    "a\x00\r",
                                                                                    4)}
                                                    << QList<QByteArray>{QByteArray("\x00"
                                                                                    "a\x00\r",
                                                                                    4)}
                                                    << QList<bool>{false} << QByteArray();
        QTest::newRow("LF does not end a line")
            << QList<QByteArray>{"a\nb\r"} << QList<QByteArray>{"a\nb\r"} << QList<bool>{false}
            << QByteArray();
        QTest::newRow("nothing terminated waits")
            << QList<QByteArray>{"abc", ""} << QList<QByteArray>{} << QList<bool>{}
            << QByteArray("abc");
    }
    void cutting() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(QList<bool>, byEtx);
        QFETCH(QByteArray, remainder);
        QByteArray buffer;
        QList<QByteArray> cutReplies;
        QList<bool> cutByEtx;
        // Each chunk is appended as it would arrive from the port, then replies are cut until none
        // is left. Every cut removes its bytes from the buffer, so the buffer ends as the
        // remainder.
        for (const QByteArray& chunk : chunks) {
            buffer += chunk;
            while (const auto cut = wire::cutReply(buffer)) {
                cutReplies.append(cut->reply);
                cutByEtx.append(cut->foundByEtx);
            }
        }
        QCOMPARE(cutReplies, replies);
        QCOMPARE(cutByEtx, byEtx);
        QCOMPARE(buffer, remainder);
    }

    // With trace off, a three-byte reply starting with STX is an acknowledgement result judged by
    // its second byte alone: ACK is AckOk and anything else is AckFailed; the third byte is not
    // checked. Other STX replies, shorter or longer, are dropped, and text lines are logged. With
    // trace on, STX replies are logged too, acknowledgements included.
    void classification_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("traceOn");
        QTest::addColumn<wire::ReplyKind>("kind");
        QTest::newRow("acknowledgement") << kAck << false << wire::ReplyKind::AckOk;
        QTest::newRow("refusal") << QByteArray("\x02\x15\x03") << false
                                 << wire::ReplyKind::AckFailed;
        QTest::newRow("any other result fails")
            << QByteArray("\x02x\x03") << false << wire::ReplyKind::AckFailed;
        QTest::newRow("any three characters count by their second")
            << QByteArray("\x02\x06\r") << false << wire::ReplyKind::AckOk;
        QTest::newRow("acknowledgement logged while trace on")
            << kAck << true << wire::ReplyKind::LogLine;
        QTest::newRow("longer STX reply dropped")
            << kAck + "OK\r" << false << wire::ReplyKind::DroppedStxReply;
        QTest::newRow("short STX reply dropped")
            << QByteArray("\x02\x03") << false << wire::ReplyKind::DroppedStxReply;
        QTest::newRow("text line logged")
            << QByteArray("OK\r") << false << wire::ReplyKind::LogLine;
        QTest::newRow("STX data logged while trace on")
            << QByteArray("\x02P?\x03") << true << wire::ReplyKind::LogLine;
    }
    void classification() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, traceOn);
        QFETCH(wire::ReplyKind, kind);
        QCOMPARE(wire::classifyReply(reply, traceOn), kind);
    }

    void acknowledgementWhileTraceOnIsLoggedWithNineBlanks() {
        // Follows one acknowledgement through the whole chain. It is cut by ETX, logged because
        // trace is on, and prefixed with nine blanks because it does not start with "AT".
        QByteArray buffer = kAck;
        const auto cut = wire::cutReply(buffer);
        QVERIFY(cut);
        QVERIFY(cut->foundByEtx);
        QCOMPARE(wire::classifyReply(cut->reply, true), wire::ReplyKind::LogLine);
        QCOMPARE(wire::replyPrefix(wire::elapsedText(0.12), cut->reply) +
                     wire::logLine(cut->reply, wire::controlCharNames()),
                 withUserPoint(QStringLiteral("(0.12 s)         <STX><ACK><ETX>")));
    }

    // The rows agree with the rule that bytes 1 and 2 must be "L:". So "L:" after a leading STX
    // counts, "L:" at index 0 does not, "P:" does not, and texts shorter than three bytes are
    // false.
    void listRecord_data() {
        QTest::addColumn<QByteArray>("txText");
        QTest::addColumn<bool>("listRecord");
        QTest::newRow("list record") << QByteArray("\x02L:1,10:\x03") << true;
        QTest::newRow("parameter record") << QByteArray("\x02P:KRN11B000001,\x03") << false;
        QTest::newRow("L: at the very start") << QByteArray("L:xx") << false;
        QTest::newRow("too short") << QByteArray("\x02L") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void listRecord() {
        QFETCH(QByteArray, txText);
        QFETCH(bool, listRecord);
        QCOMPARE(wire::isListRecord(txText), listRecord);
    }

    // Worked numbers at 4800 baud with ten bits per character, rounded up to whole milliseconds.
    // 480 characters take 1000 ms. One character takes 10/4800 s ≈ 2.08 ms, so 3 ms. 100000
    // characters take 208333.3 ms, so 208334. A zero rate gives 0 instead of a division by zero.
    void transmitTimeCountsTenBitsPerCharacter_data() {
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<qint64>("milliseconds");
        QTest::newRow("480 characters at 4800 baud") << qsizetype(480) << 4800 << qint64(1000);
        QTest::newRow("one character rounds up") << qsizetype(1) << 4800 << qint64(3);
        QTest::newRow("100 000 characters at 4800 baud")
            << qsizetype(100000) << 4800 << qint64(208334);
        QTest::newRow("nothing to send") << qsizetype(0) << 4800 << qint64(0);
        QTest::newRow("no rate") << qsizetype(100) << 0 << qint64(0);
    }
    void transmitTimeCountsTenBitsPerCharacter() {
        QFETCH(qsizetype, bytes);
        QFETCH(int, baudRate);
        QFETCH(qint64, milliseconds);
        QCOMPARE(MSComm::transmitTime(bytes, baudRate).count(), milliseconds);
    }

    void boundedTextKeepsExactlyTheTail_data() {
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<QList<qsizetype>>("lineLengths");
        QTest::newRow("under the limit")
            << wire::BoundedText::kTrafficLimit << QList<qsizetype>{10, 0, 30};
        // 1500 lines of 48 characters plus CR LF make 75000 characters, so trimming happens many
        // times. In the next row, a single 25000-character line alone exceeds the limit.
        QList<qsizetype> manyLines(1500, 48);
        QTest::newRow("many lines across the limit")
            << wire::BoundedText::kTrafficLimit << manyLines;
        QTest::newRow("one line longer than the limit")
            << wire::BoundedText::kTrafficLimit << QList<qsizetype>{100, 25000, 5, 19998, 1};
        // Lengths (i*7)%61 run from 0 to 60 characters, so with a limit of 50 many single lines do
        // not fit.
        QList<qsizetype> varied;
        for (int i = 0; i < 400; ++i)
            varied.append((i * 7) % 61);
        QTest::newRow("small limit, varied lines") << qsizetype(50) << varied;
    }
    // A view that looks now and then (after every third line here) catches up
    // with what came since; only when more came than the text keeps does it
    // take the whole text again.
    void boundedTextKeepsExactlyTheTail() {
        QFETCH(qsizetype, limit);
        QFETCH(QList<qsizetype>, lineLengths);
        // Every append adds the line plus CR LF. The text must always equal the last `limit`
        // characters of everything appended, even when the cut falls mid-line. appendedTotal
        // counts every character ever appended.
        wire::BoundedText text(limit);
        QString everything;
        QString view;
        qint64 viewTotal = 0;
        for (int i = 0; i < lineLengths.size(); ++i) {
            const QString line = filledLine(lineLengths.at(i), i);
            text.append(line);
            everything += line + QStringLiteral("\r\n");
            QVERIFY(text.size() <= limit);
            QCOMPARE(text.text(), everything.right(limit));
            QCOMPARE(text.appendedTotal(), everything.size());
            // The view catches up only after every third line, and after the last line so that the
            // final state is checked too.
            if (i % 3 != 2 && i + 1 < lineLengths.size())
                continue;
            const qint64 added = text.appendedTotal() - viewTotal;
            const QString now = text.text();
            // added is what arrived since the last look. Once it exceeds the current text, nothing
            // of the old view is left in the text, so the whole text must be taken. Otherwise
            // removing `removed` characters from the front and adding `appended` must reproduce
            // the text.
            const wire::Mirroring step = wire::mirroring(view, now, added);
            QCOMPARE(step.wholeText, added > now.size());
            if (step.wholeText) {
                view = now;
            } else {
                QVERIFY(step.removed <= view.size());
                view.remove(0, step.removed);
                view += step.appended;
            }
            viewTotal = text.appendedTotal();
            QCOMPARE(view, text.text());
        }
    }

    void boundedTextTrimsOnlyBeyondTheLimit() {
        // Default limit. Ten lines of 1998 characters plus CR LF make exactly 20000 characters, so
        // nothing is trimmed. An empty append still adds CR LF, giving a total of 20002. The size
        // stays at 20000 by dropping the first two characters, and the text then ends with the
        // tenth line ("j"), CR LF, CR LF. clear resets both the text and the total.
        wire::BoundedText text;
        for (int i = 0; i < 10; ++i)
            text.append(filledLine(1998, i));
        QCOMPARE(text.size(), 20000);
        QVERIFY(text.text().startsWith(filledLine(1998, 0)));
        text.append(QString());
        QCOMPARE(text.size(), 20000);
        QCOMPARE(text.appendedTotal(), 20002);
        QVERIFY(text.text().startsWith(filledLine(1998, 0).mid(2)));
        QVERIFY(text.text().endsWith(QStringLiteral("j\r\n\r\n")));
        text.clear();
        QCOMPARE(text.text(), QString());
        QCOMPARE(text.appendedTotal(), 0);
        text.append(QStringLiteral("x"));
        QCOMPARE(text.text(), QStringLiteral("x\r\n"));
    }

    // A QPlainTextEdit stores CR LF as one block break; the mirroring must
    // still let it remove exactly the dropped part, also when the cut falls
    // between CR and LF.
    void plainTextEditMirrorsBoundedText() {
        // The limit is 50 and line lengths (i*5)%23 are at most 22. Two lines plus CR LF add at
        // most 48 characters, fewer than the limit, so a look never needs the whole text.
        QPlainTextEdit edit;
        wire::BoundedText text(50);
        QString shown;
        qint64 shownTotal = 0;
        bool cutBetweenCrAndLf = false;
        for (int i = 0; i < 300; ++i) {
            text.append(filledLine((i * 5) % 23, i));
            // Some looks see two lines at once.
            if (i % 3 == 1)
                continue;
            const QString now = text.text();
            const wire::Mirroring step =
                wire::mirroring(shown, now, text.appendedTotal() - shownTotal);
            QVERIFY(!step.wholeText);
            // The cursor starts at position 0. removedDocumentPositions counts in the edit's
            // document, where CR LF is a single break, so it can differ from step.removed.
            // Selecting up to that position removes exactly the dropped part.
            QTextCursor cursor(edit.document());
            cursor.setPosition(int(step.removedDocumentPositions), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(step.appended.toString());
            shown = now;
            shownTotal = text.appendedTotal();
            QString expected = now;
            // A text starting with a lone LF means the trim cut between CR and LF. The final check
            // makes sure this case actually happened during the run.
            cutBetweenCrAndLf |= expected.startsWith(u'\n');
            QCOMPARE(edit.toPlainText(),
                     expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        }
        QVERIFY(cutBetweenCrAndLf);
    }

    void traceFileName_data() {
        QTest::addColumn<QString>("shortDate");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("name");
        QTest::newRow("day.month.year at 12:41:18")
            << QStringLiteral("05.12.25") << 45678.0 << QStringLiteral("dect_05.12.25_45678");
        QTest::newRow("slashes become dashes")
            << QStringLiteral("12/5/25") << 45678.0 << QStringLiteral("dect_12-5-25_45678");
        QTest::newRow("backslash and colon")
            << QStringLiteral("2025\\12:05") << 10.0 << QStringLiteral("dect_2025-12-05_10");
        QTest::newRow("every forbidden character")
            << QStringLiteral("*?\"<>|\t") << 1.0 << QStringLiteral("dect_-------_1");
        QTest::newRow("blanks kept")
            << QStringLiteral("5. 12. 2025") << 1.0 << QStringLiteral("dect_5. 12. 2025_1");
        QTest::newRow("half second rounds up")
            << QStringLiteral("05.12.25") << 45677.5 << QStringLiteral("dect_05.12.25_45678");
        QTest::newRow("just after midnight")
            << QStringLiteral("05.12.25") << 0.4 << QStringLiteral("dect_05.12.25_0");
    }
    void traceFileName() {
        QFETCH(QString, shortDate);
        QFETCH(double, seconds);
        QFETCH(QString, name);
        QCOMPARE(tracefile::traceFileName(shortDate, seconds), name);
    }
};

// The full QTEST_MAIN, not the GUI-less variant, because the mirroring test creates a
// QPlainTextEdit. The moc include is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(WireTest)
#include "tst_wire.moc"
