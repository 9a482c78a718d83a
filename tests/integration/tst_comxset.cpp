#include "MessageRecorder.h"
#include "PseudoTerminal.h"
#include "ToolSession.h"

#include "app/Start.h"
#include "link/COMxSet.h"
#include "link/DeviceLink.h"
#include "platform/Forms.h"
#include "platform/PortMap.h"
#include "shared/Allgemein.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTest>

#include <memory>

using Message = MessageRecorder::Message;
using namespace std::chrono_literals;

class ComxSetTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PseudoTerminal> first_;
    std::unique_ptr<PseudoTerminal> second_;
    MessageRecorder* recorder_ = nullptr;

    static MSComm& port() { return forms::get<Start>()->link().MSComm1(); }
    static QComboBox* combo(COMxSet* dialog, const QString& name) {
        return dialog->findChild<QComboBox*>(name);
    }
    static QLineEdit* box(COMxSet* dialog, const QString& name) {
        return dialog->findChild<QLineEdit*>(name);
    }
    static void clickOk(COMxSet* dialog) {
        dialog->findChild<QPushButton*>(QStringLiteral("ComxOK"))->click();
    }
    static void typePort(COMxSet* dialog, const QString& text) {
        QLineEdit* edit = combo(dialog, QStringLiteral("Combo2"))->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    static bool dialogOpen() { return forms::existing<COMxSet>() != nullptr; }

    // A byte written through the tool's port arrives at `terminal`: proves
    // which device the port has open.
    static bool portReaches(PseudoTerminal& terminal) {
        if (port().Output("\x05"))
            return false;
        return terminal.read(1, 2s) == "\x05";
    }

    COMxSet* openDialog() {
        session::startMainWindow(true);
        return forms::show<COMxSet>();
    }

private Q_SLOTS:
    void init() {
        first_ = std::make_unique<PseudoTerminal>();
        second_ = std::make_unique<PseudoTerminal>();
        QVERIFY(first_->isValid() && second_->isValid());
        first_->useAsPort(1);
        recorder_ = new MessageRecorder;
    }
    void cleanup() {
        session::endAll();
        delete recorder_;
        for (int n : {1, 2, 3})
            qunsetenv(QByteArray("KRN_PP_COM" + QByteArray::number(n)).constData());
        first_.reset();
        second_.reset();
    }

    void opensWithTheLinkSettings() {
        COMxSet* dialog = openDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("  Serielle Schnittstelle (COM)"));
        QComboBox* ports = combo(dialog, QStringLiteral("Combo2"));
        QVERIFY(ports->isEditable());
        QCOMPARE(ports->count(), 16);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(ports->itemText(i), QString::number(i + 1));
        QCOMPARE(ports->currentText(), QStringLiteral("1"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("lb_geraet"))->text(),
                 QStringLiteral("1 – %1").arg(first_->devicePath()));

        QComboBox* rates = combo(dialog, QStringLiteral("Combo1"));
        QVERIFY(!rates->isVisible());
        QCOMPARE(rates->count(), 11);
        QCOMPARE(rates->currentText(), QStringLiteral("4800"));
        QVERIFY(!box(dialog, QStringLiteral("StartF"))->isVisible());
        QVERIFY(!box(dialog, QStringLiteral("EndeF"))->isVisible());
        QCOMPARE(box(dialog, QStringLiteral("StartF"))->text(), QString());
        QCOMPARE(box(dialog, QStringLiteral("EndeF"))->text(), QStringLiteral("13"));
        QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("CancelButton"))->isVisible());
        QVERIFY(dialog->findChild<QPushButton*>(QStringLiteral("ComxOK"))->isDefault());

        const QStringList fixed = {QStringLiteral("1 Startbit"), QStringLiteral("8 Datenbits"),
                                   QStringLiteral("1 Stopbit"), QStringLiteral("Keine Parität"),
                                   QStringLiteral("Keine Flusskontrolle")};
        for (int i = 0; i < fixed.size(); ++i) {
            auto* label = dialog->findChild<QLabel*>(QStringLiteral("Label1_%1").arg(i));
            QCOMPARE(label->text(), fixed[i]);
            QVERIFY(label->isVisible());
        }
    }

    void okWithoutChangesReopensTheSamePortNumber() {
        session::startMainWindow(true);
        session::link().LinkSettings.StartChar = QStringLiteral("2");
        COMxSet* dialog = forms::show<COMxSet>();
        // Port 1 now stands for the second terminal: only a port opened
        // afresh writes there.
        second_->useAsPort(1);
        clickOk(dialog);

        QVERIFY(!dialogOpen());
        QVERIFY(port().PortOpen());
        QCOMPARE(port().CommPort(), 1);
        QCOMPARE(port().Settings(), QStringLiteral("4800,N,8,1"));
        QVERIFY(portReaches(*second_));
        const LinkSettingsType& settings = session::link().LinkSettings;
        QCOMPARE(settings.PortIndex, 0);
        QCOMPARE(settings.BaudIndex, 5);
        QCOMPARE(settings.StartChar, QStringLiteral("2"));
        QCOMPARE(settings.EndChar, QStringLiteral("13"));
        QVERIFY(recorder_->messages().isEmpty());
    }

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
            QTest::keyClick(combo(dialog, QStringLiteral("Combo2"))->lineEdit(), Qt::Key_Return);
        }

        QVERIFY(!dialogOpen());
        QCOMPARE(session::link().LinkSettings.PortIndex, 2);
        QCOMPARE(port().CommPort(), 3);
        QVERIFY(portReaches(*second_));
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
        QSerialPort holder(second_->devicePath());
        if (locked) {
            QVERIFY(holder.open(QIODevice::ReadWrite));
            second_->useAsPort(2);
        } else {
            qputenv("KRN_PP_COM2", "/dev/krn-pp-no-such-device");
        }
        combo(dialog, QStringLiteral("Combo2"))->setCurrentIndex(1);
        clickOk(dialog);

        QVERIFY(!dialogOpen());
        QVERIFY(!port().PortOpen());
        QCOMPARE(session::link().LinkSettings.PortIndex, 1);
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
        second_->useAsPort(1);
        typePort(dialog, typed);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("lb_geraet"))->text(),
                 QStringLiteral("Keine Portnummer von 1 bis 16"));
        clickOk(dialog);

        QCOMPARE(recorder_->messages(),
                 (QList<Message>{{QStringLiteral("Ungültige Schnittstelle: \"%1\"\r"
                                                 "Bitte wählen Sie eine Nummer von 1 bis 16 !")
                                      .arg(typed),
                                  QStringLiteral("Warnung")}}));
        QVERIFY(dialogOpen());
        QCOMPARE(session::link().LinkSettings.PortIndex, 0);
        // The port was not touched: still open on the first terminal.
        QVERIFY(portReaches(*first_));
    }

    void escapeClosesWithoutChanges() {
        COMxSet* dialog = openDialog();
        second_->useAsPort(1);
        combo(dialog, QStringLiteral("Combo2"))->setCurrentIndex(2);
        QTest::keyClick(dialog, Qt::Key_Escape);

        QVERIFY(!dialogOpen());
        QCOMPARE(session::link().LinkSettings.PortIndex, 0);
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
        combo(dialog, QStringLiteral("Combo2"))->setCurrentIndex(15);
        QCOMPARE(device->text(), QStringLiteral("16 – kein Gerät"));
    }

    void theMenuEntryOpensTheDialogOnce() {
        Start* start = session::startMainWindow(false);
        QAction* mcom = start->findChild<QAction*>(QStringLiteral("mcom"));
        QVERIFY(mcom->isVisible());
        mcom->trigger();
        COMxSet* dialog = forms::existing<COMxSet>();
        QVERIFY(dialog && dialog->isVisible());
        mcom->trigger();
        QCOMPARE(forms::existing<COMxSet>(), dialog);
    }
};

QTEST_MAIN(ComxSetTest)
#include "tst_comxset.moc"
