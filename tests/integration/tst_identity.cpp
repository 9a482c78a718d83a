/*
 * Integration tests for the main window's serial-number buttons and the parameter window, with an
 * AnsweringTerminal on port 1 that replies to each identity request with a fixed frame. Each test
 * arms that reply, starts the main window, fills the serial-number entry and option list, and
 * clicks a button. It then checks widget texts, status lines, beeps and message boxes caught by
 * the MessageRecorder, and the identity requests and other frames the terminal received. init
 * deletes the production record file and builds a new terminal and recorder for every test.
 * cleanup ends the session before deleting them, so the windows are gone before the recorder and
 * the port.
 */
#include "AnsweringTerminal.h"
#include "MessageRecorder.h"
#include "SimulatedHandset.h"
#include "ToolSession.h"

#include "engine/link/DeviceLink.h"
#include "engine/record/ProductionRecord.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/Forms.h"
#include "windows/controls/WindowExchanges.h"
#include "windows/main/Start.h"
#include "windows/parameters/Parameter.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using Message = MessageRecorder::Message;

namespace {

// Parameter part of every reply that identityReply builds. After an accepted reply the tool must
// keep exactly these bytes as ParamReplyText and show the first field, "0815", as call number 1.
// The literal is split after the escapes because a C++ hex escape swallows every hex digit that
// follows it, and the digits after it would otherwise merge into one escape.
const QByteArray kParameters("0815,0,00050501\x8f\x80"
                             "05015015");
// Status both windows must show after an accepted receive.
const QString kReceived = QStringLiteral("Seriennummer / Parameter empfangen");

// Builds a whole reply frame from the identity. For example, "KRN11D004711" gives 0x02,
// "KRN11D004711", a comma, kParameters, then 0x03.
QByteArray identityReply(const QByteArray& identity) {
    return '\x02' + identity + ',' + kParameters + '\x03';
}

// These lookups go by Qt object name. findChild returns null when no child has that name, so
// renaming a control in Start or Parameter must be matched here.
QLineEdit* serialNumberEntry(Start* start) {
    return start->findChild<QLineEdit*>(QStringLiteral("sr_nr"));
}
QComboBox* optionList(Start* start) {
    return start->findChild<QComboBox*>(QStringLiteral("sr_opt"));
}
QLabel* identityLabel(Start* start) {
    return start->findChild<QLabel*>(QStringLiteral("lb_snr"));
}
// Label where the parameter window shows the identity.
QString serialNumberShown(Parameter* window) {
    return window->findChild<QLabel*>(QStringLiteral("snr"))->text();
}
QString callNumber1(Parameter* window) {
    return window->findChild<QLineEdit*>(QStringLiteral("anr1"))->text();
}

// QAbstractButton::click emits clicked at once, so the window's slot has run before the next line
// of the test. Only work the tool finishes later needs QTRY_ or a wait.
void click(QWidget* window, const QString& button) {
    window->findChild<QPushButton*>(button)->click();
}

// The entries of the identity frame, to show that a refusal left them alone.
QStringList identityFrame(Start* start) {
    return {identityLabel(start)->text(), serialNumberEntry(start)->text(),
            optionList(start)->currentText()};
}

} // namespace

// Each private slot is one test. The _data slots feed the rows of the test with the same name, and
// init and cleanup run around every row.
class IdentityTest : public QObject {
    Q_OBJECT

private:
    // Created again in init for every test, so its identity-request count and frame list start
    // empty. The tests compare those counts exactly.
    std::unique_ptr<AnsweringTerminal> line_;
    // Created in init and deleted in cleanup after the session ends. It counts beeps, records
    // message boxes and answers questions as answerQuestions told it.
    MessageRecorder* recorder_ = nullptr;

    // The reply is armed and the terminal is made port 1 before the main window starts, because
    // starting the window opens port 1. The rows that click "empfang" pass false; those that click
    // Command1 or Command2 keep true.
    Start* startAnswering(const QByteArray& reply, bool manufacturerMode = true) {
        line_->setIdentityReply(reply);
        line_->useAsPort(1);
        return session::startMainWindow(manufacturerMode);
    }

    // Sets the entries directly, without key events. The option is chosen by its item text.
    void enterIdentity(Start* start, const QString& serialNumber, const QString& option) {
        serialNumberEntry(start)->setText(serialNumber);
        optionList(start)->setCurrentText(option);
    }

    // The first frame the tool wrote besides identity requests; empty when
    // none came.
    QByteArray waitForRecord() {
        // qWaitFor keeps processing events while it polls, so the tool's own writes can go out
        // during the wait of up to 5000 ms.
        if (!QTest::qWaitFor([this] { return !line_->frames().isEmpty(); }, 5000))
            return {};
        return line_->frames().first();
    }

private Q_SLOTS:
    void init() {
        // Sends of earlier tests are no identities given out.
        QFile::remove(record::ProductionRecord::defaultPath());
        // A fresh terminal per test, so counts left by an earlier test cannot leak into the exact
        // comparisons.
        line_ = std::make_unique<AnsweringTerminal>();
        QVERIFY(line_->isValid());
        // Each test gets a recorder with no beeps or messages in it yet.
        recorder_ = new MessageRecorder;
    }
    void cleanup() {
        // Ends the windows first, while the recorder and the terminal they use still exist.
        session::endAll();
        delete recorder_;
        line_.reset();
    }

    // Trace of the send: the entry "123" is padded to six digits, "000123", and joined with the
    // option "M" into "KRN11M000123". The identity the terminal reports, KRN11D004711, does not
    // appear in the result. The record frame begins with "P:" and that identity.
    void sendingComposesTheIdentityFromTheEntries() {
        Start* start = startAnswering(identityReply("KRN11D004711"));
        Parameter* window = forms::show<Parameter>();
        enterIdentity(start, QStringLiteral("123"), QStringLiteral("M"));
        click(start, QStringLiteral("Command1"));

        QCOMPARE(serialNumberEntry(start)->text(), QStringLiteral("000123"));
        QCOMPARE(identityLabel(start)->text(), QStringLiteral("KRN11M000123"));
        QCOMPARE(serialNumberShown(window), QStringLiteral("KRN11M000123"));
        QVERIFY(waitForRecord().startsWith("\x02P:KRN11M000123,"));
        // The link's success text is compared at once. The window's status line is checked with
        // QTRY_COMPARE because it is checked by polling.
        QCOMPARE(session::link().successText(), QStringLiteral("Seriennummer gesendet"));
        QTRY_COMPARE(start->statusText(), QStringLiteral("Seriennummer gesendet"));
        // One identity request goes with the send, and no more.
        QCOMPARE(line_->identityRequests(), 1);
    }

    // The send opens the missing parameter window itself. The request count stays at one, unlike a
    // receive, which opening the window raises to two. The call number taken from the reply lands
    // in both the window and the record frame.
    void sendingBeforeTheParameterWindowExistsOpensItFirst() {
        Start* start = startAnswering(identityReply("KRN11D004711"));
        enterIdentity(start, QStringLiteral("123"), QStringLiteral("M"));
        click(start, QStringLiteral("Command1"));

        Parameter* window = forms::existing<Parameter>();
        QVERIFY(window && window->isVisible());
        QCOMPARE(line_->identityRequests(), 1);
        QCOMPARE(callNumber1(window), QStringLiteral("0815"));
        QCOMPARE(identityLabel(start)->text(), QStringLiteral("KRN11M000123"));
        QCOMPARE(serialNumberShown(window), QStringLiteral("KRN11M000123"));
        QVERIFY(waitForRecord().startsWith("\x02P:KRN11M000123,0815,"));
    }

    // Each row is something a number parser might accept in part or in full, such as a sign, a
    // fraction or an exponent. All of them must be refused as a serial number.
    void aSerialNumberThatMakesNoIdentityIsRefused_data() {
        QTest::addColumn<QString>("serialNumber");
        QTest::newRow("empty") << QString();
        QTest::newRow("letters") << QStringLiteral("12a");
        QTest::newRow("sign") << QStringLiteral("-12");
        QTest::newRow("fraction") << QStringLiteral("1.5");
        QTest::newRow("exponent") << QStringLiteral("1e3");
    }
    // A refused serial number must leave everything as it was: entry text not padded, label empty,
    // no parameter window, nothing sent.
    void aSerialNumberThatMakesNoIdentityIsRefused() {
        QFETCH(QString, serialNumber);
        Start* start = startAnswering(identityReply("KRN11D004711"));
        // QApplication::focusWidget only reports focus inside the active window, so Start is made
        // active to test that focus returns to the entry.
        QApplication::setActiveWindow(start);
        enterIdentity(start, serialNumber, QStringLiteral("M"));
        click(start, QStringLiteral("Command1"));

        QCOMPARE(start->statusText(), QStringLiteral("Wertefehler"));
        QCOMPARE(recorder_->beeps(), 1);
        QCOMPARE(QApplication::focusWidget(), serialNumberEntry(start));
        QCOMPARE(serialNumberEntry(start)->text(), serialNumber);
        QCOMPARE(identityLabel(start)->text(), QString());
        QVERIFY(!forms::existing<Parameter>());
        // The pause gives any late write time to reach the terminal before the test asserts that
        // none came.
        QTest::qWait(100);
        QCOMPARE(line_->identityRequests(), 0);
        QCOMPARE(line_->frames(), QList<QByteArray>());
    }

    // The record frame separates its fields with commas, so a comma in call number 2 must stop the
    // send before anything is written.
    void aCommaInACallNumberStopsTheSerialNumberSend() {
        Start* start = startAnswering(identityReply("KRN11D004711"));
        Parameter* window = forms::show<Parameter>();
        window->findChild<QLineEdit*>(QStringLiteral("anr2"))->setText(QStringLiteral("1,2"));
        enterIdentity(start, QStringLiteral("123"), QStringLiteral("M"));
        click(start, QStringLiteral("Command1"));

        QCOMPARE(start->statusText(), QStringLiteral("Rufnummer ungültig (kein Komma erlaubt)"));
        QCOMPARE(recorder_->beeps(), 1);
        QTest::qWait(100);
        QCOMPARE(line_->frames(), QList<QByteArray>());
    }

    // The third row shows that an identity letter the option list does not hold leaves the list on
    // D. deviceOption still reports the letter X from the reply.
    void anAcceptedReplyIsShownInBothWindows_data() {
        QTest::addColumn<bool>("manufacturerMode");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("identity");
        QTest::addColumn<QString>("option");
        QTest::newRow("Empfangen, option D") << true << QStringLiteral("Command2")
                                             << QByteArray("KRN11D004711") << QStringLiteral("D");
        QTest::newRow("Empfang, option M") << false << QStringLiteral("empfang")
                                           << QByteArray("KRN11M004711") << QStringLiteral("M");
        QTest::newRow("unknown letter ends on D")
            << true << QStringLiteral("Command2") << QByteArray("KRN11X004711")
            << QStringLiteral("D");
    }
    // Reading goes through two paths: Command2 in manufacturer mode and "empfang" without it.
    void anAcceptedReplyIsShownInBothWindows() {
        QFETCH(bool, manufacturerMode);
        QFETCH(QString, button);
        QFETCH(QByteArray, identity);
        QFETCH(QString, option);
        Start* start = startAnswering(identityReply(identity), manufacturerMode);
        click(start, button);

        // The parameter window did not exist: it opened with a receive of its own.
        QCOMPARE(line_->identityRequests(), 2);
        Parameter* window = forms::existing<Parameter>();
        QVERIFY(window && window->isVisible());
        QCOMPARE(start->statusText(), kReceived);
        QCOMPARE(window->statusText(), kReceived);
        // The device option is the sixth character of the identity, index 5. For "KRN11D004711"
        // that is 'D'.
        QCOMPARE(session::exchanges().deviceOption(), QString(QLatin1Char(identity.at(5))));
        // Label, serial entry and option list in that order. The entry takes the last six
        // characters, "004711".
        QCOMPARE(identityFrame(start),
                 (QStringList{QString::fromLatin1(identity), QStringLiteral("004711"), option}));
        QCOMPARE(serialNumberShown(window), QString::fromLatin1(identity));
        // Only the part after the identity and its comma is kept, without the end byte.
        QCOMPARE(allgemein().ParamReplyText, kParameters);
        QCOMPARE(callNumber1(window), QStringLiteral("0815"));
        QVERIFY(recorder_->messages().isEmpty());

        // With the parameter window already open, a second click adds one request, not two.
        click(start, button);
        QCOMPARE(line_->identityRequests(), 3);
    }

    // "nine characters" is 0x02, the seven characters "KRN11D0" and 0x03, so it is too short to
    // hold an identity. The third row has the full identity but no comma and no parameters after
    // it.
    void aRejectedReplyChangesNothing_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("status");
        QTest::newRow("not KRN") << identityReply("XYZ11B000001")
                                 << QStringLiteral("Keine gültige Seriennummer");
        QTest::newRow("nine characters")
            << QByteArray("\x02KRN11D0\x03") << QStringLiteral("Fehler Datenübertragung");
        QTest::newRow("no comma after the identity")
            << QByteArray("\x02KRN11D004711\x03") << QStringLiteral("Keine gültige Seriennummer");
    }
    // The label and entries are preset so the check afterwards can show that a rejected reply left
    // them alone. The device option and ParamReplyText stay empty, and no window opens.
    void aRejectedReplyChangesNothing() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, status);
        Start* start = startAnswering(reply);
        identityLabel(start)->setText(QStringLiteral("KRN11B000042"));
        enterIdentity(start, QStringLiteral("000042"), QStringLiteral("B"));
        click(start, QStringLiteral("Command2"));

        QCOMPARE(start->statusText(), status);
        QCOMPARE(recorder_->beeps(), 1);
        QCOMPARE(session::exchanges().deviceOption(), QString());
        QCOMPARE(identityFrame(start),
                 (QStringList{QStringLiteral("KRN11B000042"), QStringLiteral("000042"),
                              QStringLiteral("B")}));
        QCOMPARE(allgemein().ParamReplyText, QByteArray());
        QVERIFY(!forms::existing<Parameter>());
    }

    void theTraceBlocksTheIdentityButtons_data() {
        QTest::addColumn<bool>("manufacturerMode");
        QTest::addColumn<QString>("button");
        QTest::newRow("Senden") << true << QStringLiteral("Command1");
        QTest::newRow("Empfangen") << true << QStringLiteral("Command2");
        QTest::newRow("Empfang") << false << QStringLiteral("empfang");
    }
    // The serial entry holds a valid "123", so any refusal here comes from the trace and not from
    // the entry. Status "alt" must end up empty, so the button clears the status even though it
    // stops.
    void theTraceBlocksTheIdentityButtons() {
        QFETCH(bool, manufacturerMode);
        QFETCH(QString, button);
        Start* start = startAnswering(identityReply("KRN11D004711"), manufacturerMode);
        start->setStatus(QStringLiteral("alt"));
        serialNumberEntry(start)->setText(QStringLiteral("123"));
        session::link().setTraceOn(true);
        click(start, button);

        // Message order is text, then title.
        QCOMPARE(recorder_->messages(), (QList<Message>{{QStringLiteral("Trace ausschalten"),
                                                         QStringLiteral("Achtung !!!")}}));
        QCOMPARE(start->statusText(), QString());
        QVERIFY(!forms::existing<Parameter>());
        QTest::qWait(100);
        QCOMPARE(line_->identityRequests(), 0);
        QCOMPARE(line_->frames(), QList<QByteArray>());
    }

    // Sends KRN11D004711 to the simulated handset, then changes the entries to 1 and B before
    // receiving. The frame must show what the handset now holds, not what the entries say, and the
    // option must follow the handset.
    void aNewIdentityIsReadBackFromTheHandset() {
        SimulatedHandset handset({QStringLiteral("--option"), QStringLiteral("B"),
                                  QStringLiteral("--serial"), QStringLiteral("1")});
        handset.useAsPort(1);
        Start* start = session::startMainWindow(true);
        enterIdentity(start, QStringLiteral("4711"), QStringLiteral("D"));
        click(start, QStringLiteral("Command1"));
        QTRY_COMPARE(start->statusText(), QStringLiteral("Seriennummer gesendet"));

        enterIdentity(start, QStringLiteral("1"), QStringLiteral("B"));
        click(start, QStringLiteral("Command2"));
        QCOMPARE(start->statusText(), kReceived);
        QCOMPARE(identityFrame(start),
                 (QStringList{QStringLiteral("KRN11D004711"), QStringLiteral("004711"),
                              QStringLiteral("D")}));
        QCOMPARE(session::exchanges().deviceOption(), QStringLiteral("D"));
        QVERIFY(recorder_->messages().isEmpty());
    }

    // The record says KRN11B000042 went to another handset at port 3 of a
    // line station; sending it again asks first, unless the handset on the
    // port is that one.
    void anIdentityGivenToAnotherHandsetIsSentOnlyWhenConfirmed_data() {
        // The row's handset column is the identity the simulated terminal reports. yes is the
        // answer to the question, asked says whether a question must come, and sent whether the
        // record frame must go out.
        QTest::addColumn<QByteArray>("handset");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("sent");
        QTest::newRow("another handset, Nein")
            << QByteArray("KRN11B004711") << false << true << false;
        QTest::newRow("another handset, Ja") << QByteArray("KRN11B004711") << true << true << true;
        QTest::newRow("the handset that has it")
            << QByteArray("KRN11B000042") << false << false << true;
        QTest::newRow("the handset it went to, unchanged")
            << QByteArray("KRN11B000001") << false << false << true;
    }
    // The row is written inside a block, so the opened record is destroyed before the tool starts
    // and opens the same file. add returns an empty string on success.
    void anIdentityGivenToAnotherHandsetIsSentOnlyWhenConfirmed() {
        QFETCH(QByteArray, handset);
        QFETCH(bool, yes);
        QFETCH(bool, asked);
        QFETCH(bool, sent);
        {
            const record::OpenedRecord opened =
                record::ProductionRecord::open(record::ProductionRecord::defaultPath());
            QVERIFY2(opened.record, qPrintable(opened.refusal));
            record::Row given = record::startRow(QStringLiteral("krn-pp"), QStringLiteral("write"));
            given.host = QStringLiteral("linie-3");
            given.port = 3;
            given.identityBefore = QStringLiteral("KRN11B000001");
            given.identityAfter = QStringLiteral("KRN11B000042");
            given.outcome = QStringLiteral("Verified");
            QCOMPARE(opened.record->add(given), QString());
        }
        // The answer is set before the click, so a question is answered as soon as the tool asks
        // it.
        recorder_->answerQuestions(yes);
        Start* start = startAnswering(identityReply(handset));
        enterIdentity(start, QStringLiteral("42"), QStringLiteral("B"));
        click(start, QStringLiteral("Command1"));

        // The record answers from its own thread.
        if (asked)
            QTRY_COMPARE(recorder_->messages().size(), 1);
        if (asked) {
            const Message question = recorder_->messages().first();
            QCOMPARE(question.title, QStringLiteral("Seriennummer"));
            // Only the start, the place in brackets and the end are compared, because the text
            // between them holds the time the row was written.
            QVERIFY2(question.text.startsWith(
                         QStringLiteral("Die Seriennummer KRN11B000042 wurde bereits am ")) &&
                         question.text.contains(QStringLiteral("(linie-3, krn-pp, Port 3)")) &&
                         question.text.endsWith(QStringLiteral("Trotzdem senden?")),
                     qPrintable(question.text));
        }
        // On the sent path a question may only have come when the row expects one.
        if (sent) {
            QVERIFY(waitForRecord().startsWith("\x02P:KRN11B000042,"));
            QCOMPARE(recorder_->messages().size(), asked ? 1 : 0);
            return;
        }
        QCOMPARE(start->statusText(),
                 QStringLiteral("Nicht gesendet: Seriennummer schon vergeben"));
        // A longer wait than elsewhere, since the refusal depends on the record's answer from its
        // thread.
        QTest::qWait(300);
        QVERIFY(line_->frames().isEmpty());
    }
};

// QTEST_MAIN creates a QApplication here, because QApplication is included and the tests need
// widgets.
QTEST_MAIN(IdentityTest)
#include "tst_identity.moc"
