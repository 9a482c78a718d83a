/*
 * Integration tests for the COMxSet port dialog. Each test starts the main window, opens the
 * dialog, and works its port combo, table, OK button or keys. It then checks the widgets, the
 * saved link settings, and which pseudo terminal the tool's link reaches. init makes two fresh
 * terminals and maps only the first to port 1, so the link begins on it. The second is mapped to a
 * number during a test, to stand for a device that appears or replaces another. A MessageRecorder
 * catches the message boxes, and cleanup ends the session before the terminals go away.
 */
#include "EventLoopLatency.h"
#include "MessageRecorder.h"
#include "PseudoTerminal.h"
#include "ToolSession.h"

#include "engine/link/DeviceLink.h"
#include "engine/platform/PortMap.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/Forms.h"
#include "windows/main/Start.h"
#include "windows/port/COMxSet.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <memory>

using Message = MessageRecorder::Message;
using namespace std::chrono_literals;

class ComxSetTest : public QObject {
    Q_OBJECT

private:
    // Mapped to port 1 in init, so the link opens on it; tests read it to see what the port wrote.
    std::unique_ptr<PseudoTerminal> first_;
    // Has no port number until a test maps it, usually to show a device appearing under a number.
    std::unique_ptr<PseudoTerminal> second_;
    // Created in each init and deleted in cleanup, so messages never carry over from one test to
    // the next.
    MessageRecorder* recorder_ = nullptr;

    // The link owned by the Start window; it can only be reached after the main window has been
    // started.
    static DeviceLink& port() { return forms::get<Start>()->link(); }
    // Widgets are found by object name; Combo2 is the editable port number, Combo1 the baud rate.
    static QComboBox* combo(COMxSet* dialog, const QString& name) {
        return dialog->findChild<QComboBox*>(name);
    }
    static QLineEdit* box(COMxSet* dialog, const QString& name) {
        return dialog->findChild<QLineEdit*>(name);
    }
    static void clickOk(COMxSet* dialog) {
        dialog->findChild<QPushButton*>(QStringLiteral("ComxOK"))->click();
    }
    // Clears the combo's text and then types it key by key, so the dialog sees the same edits a
    // user makes; empty text leaves the box empty.
    static void typePort(COMxSet* dialog, const QString& text) {
        QLineEdit* edit = combo(dialog, QStringLiteral("Combo2"))->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // True while forms still holds a COMxSet; OK, Escape and a refused choice are told apart by
    // this.
    static bool dialogOpen() { return forms::existing<COMxSet>() != nullptr; }
    static QTableWidget* table(COMxSet* dialog) {
        return dialog->findChild<QTableWidget*>(QStringLiteral("PortList"));
    }
    // The texts of a port's row.
    static QStringList row(COMxSet* dialog, int portNumber) {
        QStringList texts;
        // Port n is row n - 1, so port 1 is row 0 and port 16 is row 15.
        for (int column = 0; column < table(dialog)->columnCount(); ++column)
            texts.append(table(dialog)->item(portNumber - 1, column)->text());
        return texts;
    }
    // The row a test expects: the number, a device path or "kein Gerät", and three empty columns
    // for manufacturer, product and serial number.
    static QStringList rowOf(int portNumber, const QString& device) {
        return {QString::number(portNumber), device, QString(), QString(), QString()};
    }
    // Only fully selected rows count; the list is empty when the typed text names no port.
    static QList<int> selectedRows(COMxSet* dialog) {
        QList<int> rows;
        for (const QModelIndex& index : table(dialog)->selectionModel()->selectedRows())
            rows.append(index.row());
        return rows;
    }

    // A byte sent through the tool's link arrives at `terminal`: proves
    // which device the port has open. Sent once nothing else waits there.
    static bool portReaches(PseudoTerminal& terminal) {
        // Waits up to 5 s until no reply is awaited and no list is still going out, so the probe
        // byte is not mixed into another exchange.
        if (!QTest::qWaitFor([] { return !port().isWaiting() && !port().listGoingOut(); }, 5000))
            return false;
        // If the send fails, the probe counts as not reached.
        if (!port().SendenAT("\x05"))
            return false;
        // Framed as the settings say.
        return terminal.read(1, 2s).contains('\x05');
    }

    // The main window has to exist first, because the dialog shows the link's current settings.
    COMxSet* openDialog() {
        session::startMainWindow(true);
        return forms::show<COMxSet>();
    }

private Q_SLOTS:
    // Every test starts from the same point: valid terminals, port 1 on the first one, and
    // PortIndex 0.
    void init() {
        first_ = std::make_unique<PseudoTerminal>();
        second_ = std::make_unique<PseudoTerminal>();
        QVERIFY(first_->isValid() && second_->isValid());
        first_->useAsPort(1);
        recorder_ = new MessageRecorder;
    }
    // The session ends before the terminals are reset, so the link's port is closed before the
    // device behind it disappears. The environment overrides for the numbers used here (1, 2, 3,
    // 12, 13) are removed.
    void cleanup() {
        session::endAll();
        delete recorder_;
        for (int n : {1, 2, 3, 12, 13})
            qunsetenv(QByteArray("KRN_PP_COM" + QByteArray::number(n)).constData());
        first_.reset();
        second_.reset();
    }

    void opensWithTheLinkSettings() {
        COMxSet* dialog = openDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("  Serielle Schnittstelle (COM)"));
        QComboBox* ports = combo(dialog, QStringLiteral("Combo2"));
        QVERIFY(ports->isEditable());
        // Sixteen entries, 1 to 16: the same range the dialog accepts when text is typed.
        QCOMPARE(ports->count(), 16);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(ports->itemText(i), QString::number(i + 1));
        // The default PortIndex 0 makes port 1 current, and the label pairs that number with the
        // device mapped to it.
        QCOMPARE(ports->currentText(), QStringLiteral("1"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("lb_geraet"))->text(),
                 QStringLiteral("1 – %1").arg(first_->devicePath()));

        QComboBox* rates = combo(dialog, QStringLiteral("Combo1"));
        // The baud, start and end controls are hidden but still hold the settings: 4800 baud, no
        // start character, end character 13.
        QVERIFY(!rates->isVisible());
        QCOMPARE(rates->count(), 11);
        QCOMPARE(rates->currentText(), QStringLiteral("4800"));
        QVERIFY(!box(dialog, QStringLiteral("StartF"))->isVisible());
        QVERIFY(!box(dialog, QStringLiteral("EndeF"))->isVisible());
        QCOMPARE(box(dialog, QStringLiteral("StartF"))->text(), QString());
        QCOMPARE(box(dialog, QStringLiteral("EndeF"))->text(), QStringLiteral("13"));
        // There is no visible Cancel; Escape closes the dialog instead.
        QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("CancelButton"))->isVisible());
        // Because OK is the default button, Return in the port combo confirms, as the " 3 " row of
        // portThreeReopensAsPortThree shows.
        QVERIFY(dialog->findChild<QPushButton*>(QStringLiteral("ComxOK"))->isDefault());

        // The framing is fixed and shown only as text in Label1_0 to Label1_4.
        const QStringList fixed = {QStringLiteral("1 Startbit"), QStringLiteral("8 Datenbits"),
                                   QStringLiteral("1 Stopbit"), QStringLiteral("Keine Parität"),
                                   QStringLiteral("Keine Flusskontrolle")};
        for (int i = 0; i < fixed.size(); ++i) {
            auto* label = dialog->findChild<QLabel*>(QStringLiteral("Label1_%1").arg(i));
            QCOMPARE(label->text(), fixed[i]);
            QVERIFY(label->isVisible());
        }
    }

    // Every number with its device; the chosen one marked.
    void theTableListsEveryPortNumber() {
        COMxSet* dialog = openDialog();
        QTableWidget* ports = table(dialog);
        QCOMPARE(ports->rowCount(), 16);
        QStringList headings;
        for (int column = 0; column < ports->columnCount(); ++column)
            headings.append(ports->horizontalHeaderItem(column)->text());
        QCOMPARE(headings, (QStringList{QStringLiteral("Port"), QStringLiteral("Gerät"),
                                        QStringLiteral("Hersteller"), QStringLiteral("Produkt"),
                                        QStringLiteral("Seriennummer")}));
        QCOMPARE(row(dialog, 1), rowOf(1, first_->devicePath()));
        // Row 16 is expected to be empty only while the host has fewer than 16 serial devices of
        // its own; this guard keeps the test from depending on the machine.
        QVERIFY(portmap::systemDevices().size() < 16);
        QCOMPARE(row(dialog, 16), rowOf(16, QStringLiteral("kein Gerät")));
        // Row 0 is selected because port 1 is the current choice.
        QCOMPARE(selectedRows(dialog), QList<int>{0});
    }

    // The controls the user sees lie inside the dialog and on none other, and
    // the table shows every row and column without scrolling.
    void nothingIsCutOrCovered() {
        COMxSet* dialog = openDialog();
        // Geometry is only final once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QList<QWidget*> shown;
        for (const char* name : {"Frame6", "lb_geraet", "Frame2", "Label4", "PortList", "ComxOK"}) {
            auto* widget = dialog->findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY2(widget && widget->isVisible(), name);
            // geometry() is in the parent's coordinates, so this holds the named widgets to the
            // dialog's own area.
            QVERIFY2(dialog->rect().contains(widget->geometry()), name);
            shown.append(widget);
        }
        // Each pair is checked once (j > i): six widgets give 15 checks.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            for (qsizetype j = i + 1; j < shown.size(); ++j)
                QVERIFY2(!shown[i]->geometry().intersects(shown[j]->geometry()),
                         qPrintable(shown[i]->objectName() + u'/' + shown[j]->objectName()));
        }
        QTableWidget* ports = table(dialog);
        // A scroll bar maximum of 0 means the content fits, and row index 15 (port 16) must end
        // above the viewport's bottom.
        QCOMPARE(ports->verticalScrollBar()->maximum(), 0);
        QCOMPARE(ports->horizontalScrollBar()->maximum(), 0);
        QVERIFY(ports->visualRect(ports->model()->index(15, 0)).bottom() <
                ports->viewport()->height());
        const QHeaderView* header = ports->horizontalHeader();
        // Each column must be at least as wide as its heading drawn in the header's font.
        for (int column = 0; column < ports->columnCount(); ++column) {
            const QString heading = ports->horizontalHeaderItem(column)->text();
            QVERIFY2(header->sectionSize(column) >=
                         header->fontMetrics().horizontalAdvance(heading),
                     qPrintable(heading));
        }
    }

    // An adapter plugged in (here: a device named for a port) shows up while
    // the dialog stays open, in the table and beside the chosen number.
    void aDeviceThatAppearsShowsUpWithoutReopening() {
        // Port 12 must start without a host device, or the "kein Gerät" checks would depend on the
        // machine.
        QVERIFY(portmap::systemDevices().size() < 12);
        COMxSet* dialog = openDialog();
        // Index 11 is port 12.
        combo(dialog, QStringLiteral("Combo2"))->setCurrentIndex(11);
        auto* chosen = dialog->findChild<QLabel*>(QStringLiteral("lb_geraet"));
        QCOMPARE(row(dialog, 12), rowOf(12, QStringLiteral("kein Gerät")));
        QCOMPARE(chosen->text(), QStringLiteral("12 – kein Gerät"));

        // The mapping changes while the dialog is open and nothing is clicked.
        second_->useAsPort(12);

        // The dialog has 2.5 s to notice the new device without being asked.
        QTRY_COMPARE_WITH_TIMEOUT(row(dialog, 12), rowOf(12, second_->devicePath()), 2500);
        QCOMPARE(chosen->text(), QStringLiteral("12 – %1").arg(second_->devicePath()));
        // The dialog is the same instance, not reopened, and the selection stays on row 11.
        QCOMPARE(forms::existing<COMxSet>(), dialog);
        QCOMPARE(selectedRows(dialog), QList<int>{11});
    }

    // Listing the devices costs: a hidden dialog does not, and catches up
    // once it shows again.
    void theListIsReadOnlyWhileTheDialogShows() {
        QVERIFY(portmap::systemDevices().size() < 13);
        COMxSet* dialog = openDialog();
        dialog->hide();
        second_->useAsPort(13);
        // The row is still stale after two hidden seconds, which shows no refresh ran while the
        // dialog was hidden.
        QTest::qWait(2 * 1000);
        QCOMPARE(row(dialog, 13), rowOf(13, QStringLiteral("kein Gerät")));

        dialog->show();
        // Shown again, the dialog catches up within the same 2.5 s as an open one.
        QTRY_COMPARE_WITH_TIMEOUT(row(dialog, 13), rowOf(13, second_->devicePath()), 2500);
    }

    // A row picked in the table is the number chosen, and the other way round.
    void theTableAndTheNumberFollowEachOther() {
        // The mapping is made before the dialog opens, so row 3 lists the second terminal from the
        // start.
        second_->useAsPort(3);
        COMxSet* dialog = openDialog();
        QTableWidget* ports = table(dialog);
        // Clicking the device cell of row index 2 chooses port 3.
        QTest::mouseClick(ports->viewport(), Qt::LeftButton, {},
                          ports->visualItemRect(ports->item(2, 1)).center());
        QCOMPARE(combo(dialog, QStringLiteral("Combo2"))->currentText(), QStringLiteral("3"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("lb_geraet"))->text(),
                 QStringLiteral("3 – %1").arg(second_->devicePath()));

        // "x" is no number, so the selection is cleared; "14" selects row index 13.
        typePort(dialog, QStringLiteral("x"));
        QCOMPARE(selectedRows(dialog), QList<int>{});
        typePort(dialog, QStringLiteral("14"));
        QCOMPARE(selectedRows(dialog), QList<int>{13});
        // Picking again after text that is no number is a choice too.
        typePort(dialog, QStringLiteral("x"));
        // The row clicked here was already chosen before "x" cleared the selection; the click must
        // still set the combo back to 3.
        QTest::mouseClick(ports->viewport(), Qt::LeftButton, {},
                          ports->visualItemRect(ports->item(2, 0)).center());
        QCOMPARE(combo(dialog, QStringLiteral("Combo2"))->currentText(), QStringLiteral("3"));

        clickOk(dialog);
        QVERIFY(!dialogOpen());
        // PortIndex is zero-based, so port 3 is saved as 2.
        QCOMPARE(session::link().settings().PortIndex, 2);
        QVERIFY(portReaches(*second_));
    }

    void okWithoutChangesReopensTheSamePortNumber() {
        session::startMainWindow(true);
        // A changed start character must survive an OK with no other edits.
        session::changeLinkSettings(
            [](LinkSettingsType& settings) { settings.StartChar = QStringLiteral("2"); });
        COMxSet* dialog = forms::show<COMxSet>();
        // Port 1 now stands for the second terminal: only a port opened
        // afresh writes there.
        second_->useAsPort(1);
        // The dialog is confirmed without touching anything.
        clickOk(dialog);

        QVERIFY(!dialogOpen());
        QVERIFY(port().portOpen());
        QCOMPARE(port().portNumber(), 1);
        // The line settings read baud, parity, data bits and stop bits; BaudIndex 5 is the 4800
        // shown in Combo1.
        QCOMPARE(port().lineSettings(), QStringLiteral("4800,N,8,1"));
        QVERIFY(portReaches(*second_));
        const LinkSettingsType& settings = session::link().settings();
        QCOMPARE(settings.PortIndex, 0);
        QCOMPARE(settings.BaudIndex, 5);
        QCOMPARE(settings.StartChar, QStringLiteral("2"));
        QCOMPARE(settings.EndChar, QStringLiteral("13"));
        QVERIFY(recorder_->messages().isEmpty());
    }

    // The three rows reach port 3 by picking index 2, by typing "3" then OK, and by typing " 3 "
    // then Return; the blanks must be ignored.
    void portThreeReopensAsPortThree_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("chosen from the list") << QStringLiteral("chosen");
        QTest::newRow("typed") << QStringLiteral("3");
        QTest::newRow("typed with blanks, Enter") << QStringLiteral(" 3 ");
    }
    void portThreeReopensAsPortThree() {
        QFETCH(QString, how);
        second_->useAsPort(3);
        COMxSet* dialog = openDialog();
        if (how == QLatin1String("chosen")) {
            combo(dialog, QStringLiteral("Combo2"))->setCurrentIndex(2);
            clickOk(dialog);
        } else if (how == QLatin1String("3")) {
            typePort(dialog, how);
            clickOk(dialog);
        } else {
            typePort(dialog, how);
            // Return in the combo's line edit goes through the default OK button.
            QTest::keyClick(combo(dialog, QStringLiteral("Combo2"))->lineEdit(), Qt::Key_Return);
        }

        QVERIFY(!dialogOpen());
        QCOMPARE(session::link().settings().PortIndex, 2);
        QCOMPARE(port().portNumber(), 3);
        QVERIFY(portReaches(*second_));
        QVERIFY(recorder_->messages().isEmpty());
    }

    // A long list at 4800 baud takes minutes to leave: OK returns at once and
    // the windows stay usable while it drains; the list reaches the handset
    // whole, and the port chosen opens once the old one is closed.
    void okWhileALongListLeavesThePortReopensOnceItIsOut_data() {
        QTest::addColumn<int>("chosenPort");
        QTest::newRow("same port") << 1;
        QTest::newRow("another port") << 2;
    }
    void okWhileALongListLeavesThePortReopensOnceItIsOut() {
        QFETCH(int, chosenPort);
        second_->useAsPort(2);
        COMxSet* dialog = openDialog();
        DeviceLink& link = session::link();
        // The record is 204808 bytes: STX, "L:101:", 204800 'A's and ETX.
        const QByteArray record = "\x02L:101:" + QByteArray(200 * 1024, 'A') + '\x03';
        QVERIFY(link.SendenListe(record, QStringLiteral("Liste gesendet")));
        // The terminal takes what fits; nobody reads it yet.
        QTest::qWait(100);
        // Part of the record is still waiting inside the link when OK is clicked.
        QVERIFY(port().bytesQueued() > 0);
        // The spy is attached before OK so a quick portClosed is not missed.
        QSignalSpy closed(&link, &DeviceLink::portClosed);
        combo(dialog, QStringLiteral("Combo2"))->setCurrentIndex(chosenPort - 1);

        QElapsedTimer clock;
        clock.start();
        clickOk(dialog);

        // OK returns in under 100 ms instead of waiting for the drain.
        QCOMPARE_LT(clock.elapsed(), 100);
        QVERIFY(!dialogOpen());
        // The link reports itself closing while the port is no longer open, and it stays that way
        // after the latency window.
        QVERIFY(link.portClosing());
        QVERIFY(!port().portOpen());
        // No event took longer than 100 ms to run during 300 ms, so the drain does not block the
        // windows.
        QCOMPARE_LT(longestEventLoopLatency(300ms), 100ms);
        QVERIFY(link.portClosing());
        QVERIFY(closed.isEmpty());

        // Reading the first terminal lets the queue drain; the record must arrive whole on the old
        // device even when port 2 was chosen.
        QCOMPARE(first_->read(record.size(), 20s), record);
        // Only after the old port has closed, exactly once, does the chosen port open.
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(port().portOpen());
        QCOMPARE(port().portNumber(), chosenPort);
        // Port 1 is the first terminal and port 2 the second.
        QVERIFY(portReaches(chosenPort == 1 ? *first_ : *second_));
        QVERIFY(recorder_->messages().isEmpty());
    }

    void aPortThatCannotOpenIsReportedAndTheDialogCloses_data() {
        QTest::addColumn<bool>("locked");
        QTest::newRow("no such device") << false;
        QTest::newRow("held by another program") << true;
    }
    void aPortThatCannotOpenIsReportedAndTheDialogCloses() {
        QFETCH(bool, locked);
        COMxSet* dialog = openDialog();
        // The holder opens the second terminal only in the locked row, so the link finds that
        // device busy.
        QSerialPort holder(second_->devicePath());
        if (locked) {
            QVERIFY(holder.open(QIODevice::ReadWrite));
            second_->useAsPort(2);
        } else {
            // The override points port 2 at a path that does not exist.
            qputenv("KRN_PP_COM2", "/dev/krn-pp-no-such-device");
        }
        combo(dialog, QStringLiteral("Combo2"))->setCurrentIndex(1);
        clickOk(dialog);

        QVERIFY(!dialogOpen());
        QVERIFY(!port().portOpen());
        // The choice is saved as PortIndex 1 even though the open failed.
        QCOMPARE(session::link().settings().PortIndex, 1);
        // Exactly one message: a warning when the device is busy, and an error with its number and
        // the KRN_PP title when it is missing.
        QCOMPARE(recorder_->messages().size(), 1);
        const Message message = recorder_->messages().first();
        if (locked) {
            QCOMPARE(message, (Message{QStringLiteral("Die gewählte Schnittstelle ist nicht "
                                                      "verfügbar\rBitte wählen Sie eine andere !"),
                                       QStringLiteral("Warnung")}));
        } else {
            QVERIFY2(message.text.startsWith(QStringLiteral("Fehler: ")) &&
                         message.text.endsWith(QStringLiteral("\rFehlernummer:8010")),
                     qPrintable(message.text));
            QCOMPARE(message.title, QStringLiteral("KRN_PP"));
        }
    }

    // The rows cover letters, empty text, 0 and 17 just outside the range, a sign, and a fraction.
    void textThatIsNoPortNumberIsRefusedAndTheDialogStays_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("letters") << QStringLiteral("abc");
        QTest::newRow("nothing") << QString();
        QTest::newRow("zero") << QStringLiteral("0");
        QTest::newRow("seventeen") << QStringLiteral("17");
        QTest::newRow("negative") << QStringLiteral("-1");
        QTest::newRow("fraction") << QStringLiteral("1.5");
    }
    void textThatIsNoPortNumberIsRefusedAndTheDialogStays() {
        QFETCH(QString, typed);
        COMxSet* dialog = openDialog();
        // The second terminal is mapped to port 1 after opening; a reopened port would reach it,
        // so reaching the first terminal proves the port was untouched.
        second_->useAsPort(1);
        typePort(dialog, typed);
        // The label reports the invalid text at once, before OK is clicked.
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("lb_geraet"))->text(),
                 QStringLiteral("Keine Portnummer von 1 bis 16"));
        clickOk(dialog);

        // The warning quotes the typed text verbatim, so empty text gives empty quotes.
        QCOMPARE(recorder_->messages(),
                 (QList<Message>{{QStringLiteral("Ungültige Schnittstelle: \"%1\"\r"
                                                 "Bitte wählen Sie eine Nummer von 1 bis 16 !")
                                      .arg(typed),
                                  QStringLiteral("Warnung")}}));
        QVERIFY(dialogOpen());
        QCOMPARE(session::link().settings().PortIndex, 0);
        // The port was not touched: still open on the first terminal.
        QVERIFY(portReaches(*first_));
    }

    void escapeClosesWithoutChanges() {
        COMxSet* dialog = openDialog();
        second_->useAsPort(1);
        // Port 3 is picked and then discarded by Escape.
        combo(dialog, QStringLiteral("Combo2"))->setCurrentIndex(2);
        QTest::keyClick(dialog, Qt::Key_Escape);

        QVERIFY(!dialogOpen());
        QCOMPARE(session::link().settings().PortIndex, 0);
        QVERIFY(portReaches(*first_));
        QVERIFY(recorder_->messages().isEmpty());
    }

    void theDeviceBesideTheNumberFollowsTheChoice() {
        second_->useAsPort(2);
        COMxSet* dialog = openDialog();
        auto* device = dialog->findChild<QLabel*>(QStringLiteral("lb_geraet"));
        combo(dialog, QStringLiteral("Combo2"))->setCurrentIndex(1);
        QCOMPARE(device->text(), QStringLiteral("2 – %1").arg(second_->devicePath()));

        QVERIFY(portmap::systemDevices().size() < 16);
        // Index 15 is port 16, which the host guard above keeps without a device.
        combo(dialog, QStringLiteral("Combo2"))->setCurrentIndex(15);
        QCOMPARE(device->text(), QStringLiteral("16 – kein Gerät"));
    }

    void theMenuEntryOpensTheDialogOnce() {
        Start* start = session::startMainWindow(false);
        QAction* mcom = start->findChild<QAction*>(QStringLiteral("mcom"));
        // The menu entry mcom must be visible.
        QVERIFY(mcom->isVisible());
        mcom->trigger();
        COMxSet* dialog = forms::existing<COMxSet>();
        QVERIFY(dialog && dialog->isVisible());
        // A second trigger reuses the open dialog rather than creating another.
        mcom->trigger();
        QCOMPARE(forms::existing<COMxSet>(), dialog);
    }
};

QTEST_MAIN(ComxSetTest)
#include "tst_comxset.moc"
