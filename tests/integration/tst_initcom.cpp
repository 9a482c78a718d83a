/*
 * Integration tests for opening the serial port with InitCOM through the main window's link: the
 * default port and line settings, choosing the baud rate by index, and the one message box each
 * failure raises. A PseudoTerminal member lives for the whole test run, and init maps it to port 1
 * again before every test, because some tests point port 1 elsewhere. The failure tests first
 * close the port the start opened. They then break one thing: they hold the device, name a missing
 * device through KRN_PP_COM1, or set a port or baud index with no entry. Then they call InitCOM
 * again and check that the port stays closed and one message with its error number appears.
 */
#include "MessageRecorder.h"
#include "PseudoTerminal.h"
#include "ToolSession.h"

#include "engine/link/DeviceLink.h"
#include "engine/platform/PortErrorText.h"
#include "engine/shared/Allgemein.h"
#include "windows/main/Start.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSerialPort>
#include <QTest>

class InitComTest : public QObject {
    Q_OBJECT

private:
    PseudoTerminal terminal_;
    MessageRecorder* recorder_ = nullptr;

    // Lock name for a device: drop "/dev/" and turn the remaining slashes into underscores, after
    // "LCK..". For example, "/dev/pts/3" gives "LCK..pts_3". The argument is copied because remove
    // and replace change the string in place.
    static QString lockFileName(const QString& device) {
        return QStringLiteral("LCK..") +
               QString(device).remove(QStringLiteral("/dev/")).replace(u'/', u'_');
    }
    // Where the serial port keeps its lock files depends on the machine: found
    // from the lock it takes for a device it holds open.
    static QString lockDirectoryOf(const QString& openDevice) {
        // Directories where lock files are commonly kept, ending with Qt's temporary directory.
        const QStringList candidates{QStringLiteral("/var/lock"), QStringLiteral("/run/lock"),
                                     QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
                                     QDir::tempPath()};
        // The first directory that holds the lock wins. An empty result means no candidate held
        // one.
        for (const QString& directory : candidates)
            if (QFile::exists(directory + u'/' + lockFileName(openDevice)))
                return directory;
        return {};
    }

private Q_SLOTS:
    void init() {
        QVERIFY(terminal_.isValid());
        // Some tests point port 1 at a missing device, so every test maps the terminal again
        // first.
        terminal_.useAsPort(1);
        recorder_ = new MessageRecorder;
    }
    void cleanup() {
        session::endAll();
        delete recorder_;
    }

    // With no settings changed, the tool must open port 1 at 4800 baud, 8 data bits, no parity, 1
    // stop bit, with no start character and an end character given as "13".
    void defaultsOpenPortOneAt4800() {
        Start* start = session::startMainWindow(false);
        QCOMPARE(start->link().portNumber(), 1);
        QCOMPARE(start->link().lineSettings(), QStringLiteral("4800,N,8,1"));
        QVERIFY(start->link().portOpen());
        QCOMPARE(session::link().settings().StartChar, QString());
        QCOMPARE(session::link().settings().EndChar, QStringLiteral("13"));
        QVERIFY(recorder_->messages().isEmpty());

        // The length is passed because a leading NUL would end a char-pointer literal. The bytes
        // include NUL and high bytes so the test shows SendenAT passes them through unchanged.
        QVERIFY(start->link().SendenAT(QByteArray("\x00\xff\x80\x02", 4)));
        // Behind it the end character the settings name.
        QCOMPARE(terminal_.read(5), QByteArray("\x00\xff\x80\x02\r", 5));
    }

    // Slot 0 and slot 10 bound the filled part of the baud table. The failure rows use slot 11,
    // which is empty, and index 21, which is past the table.
    void baudIndexSelectsTheRate_data() {
        QTest::addColumn<int>("baudIndex");
        QTest::addColumn<QString>("settings");
        QTest::newRow("first slot") << 0 << QStringLiteral("110,N,8,1");
        QTest::newRow("last filled slot") << 10 << QStringLiteral("115200,N,8,1");
    }
    // The port is closed first so InitCOM opens it anew with the changed index.
    void baudIndexSelectsTheRate() {
        QFETCH(int, baudIndex);
        QFETCH(QString, settings);
        Start* start = session::startMainWindow(false);
        start->link().closePort();
        session::changeLinkSettings(
            [&](LinkSettingsType& settings) { settings.BaudIndex = baudIndex; });
        start->link().InitCOM();
        QCOMPARE(start->link().lineSettings(), settings);
        QVERIFY(start->link().portOpen());
        QVERIFY(recorder_->messages().isEmpty());
    }

    // Each failure and the error number its message must end with.
    void failuresAreReportedAndLeaveThePortClosed_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("number");
        QTest::newRow("port held by another program") << QStringLiteral("locked") << 8005;
        QTest::newRow("device missing") << QStringLiteral("missing") << 8010;
        QTest::newRow("no device behind the port number") << QStringLiteral("unmapped") << 8010;
        QTest::newRow("empty baud slot") << QStringLiteral("slot 11") << 380;
        QTest::newRow("baud index past the table") << QStringLiteral("index 21") << 9;
    }
    // holder is made in every row but only opened in the "locked" row. Its destructor closes it
    // when the test returns.
    void failuresAreReportedAndLeaveThePortClosed() {
        QFETCH(QString, failure);
        QFETCH(int, number);
        Start* start = session::startMainWindow(false);
        start->link().closePort();

        QSerialPort holder(terminal_.devicePath());
        if (failure == QLatin1String("locked"))
            QVERIFY(holder.open(QIODevice::ReadWrite));
        else if (failure == QLatin1String("missing"))
            qputenv("KRN_PP_COM1", "/dev/krn-pp-no-such-device");
        else if (failure == QLatin1String("unmapped"))
            session::changeLinkSettings(
                [](LinkSettingsType& settings) { settings.PortIndex = 998; });
        else if (failure == QLatin1String("slot 11"))
            session::changeLinkSettings(
                [](LinkSettingsType& settings) { settings.BaudIndex = 11; });
        else
            session::changeLinkSettings(
                [](LinkSettingsType& settings) { settings.BaudIndex = 21; });

        start->link().InitCOM();

        QVERIFY(!start->link().portOpen());
        QCOMPARE(recorder_->messages().size(), 1);
        const MessageRecorder::Message message = recorder_->messages().first();
        // Only the "locked" case has its own fixed text and title. Every other case uses one
        // pattern: "Fehler: ", no raw system text, the error number after a carriage return, and
        // the title KRN_PP.
        if (number == 8005) {
            QCOMPARE(message, (MessageRecorder::Message{
                                  QStringLiteral("Die gewählte Schnittstelle ist nicht verfügbar\r"
                                                 "Bitte wählen Sie eine andere !"),
                                  QStringLiteral("Warnung")}));
        } else {
            QVERIFY2(message.text.startsWith(QStringLiteral("Fehler: ")), qPrintable(message.text));
            QVERIFY2(!message.text.contains(QStringLiteral("No such file")),
                     qPrintable(message.text));
            QVERIFY2(message.text.endsWith(QStringLiteral("\rFehlernummer:%1").arg(number)),
                     qPrintable(message.text));
            QCOMPARE(message.title, QStringLiteral("KRN_PP"));
        }
    }

    // Another program opening the same missing name holds its lock for a
    // moment; the port then refuses as if the rights were missing.
    void aMissingDeviceWhoseLockIsHeldIsStillNotFound() {
        // The process id in the name keeps test runs in parallel from sharing one lock file.
        const QString missing =
            QStringLiteral("/dev/krn-pp-missing-%1").arg(QCoreApplication::applicationPid());
        // Opening the terminal's device lets QSerialPort write its lock, which shows where this
        // machine keeps lock files.
        QSerialPort holder(terminal_.devicePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        const QString directory = lockDirectoryOf(terminal_.devicePath());
        holder.close();
        QVERIFY2(!directory.isEmpty(), "the serial port took no lock file");
        QLockFile lock(directory + u'/' + lockFileName(missing));
        // tryLock(0) returns at once instead of waiting. The lock holds until the QLockFile is
        // destroyed at the end of the test.
        QVERIFY(lock.tryLock(0));
        // Confirms the condition the test needs: with the lock held, QSerialPort reports a
        // permission error for a device that does not exist.
        QSerialPort refused(missing);
        QVERIFY(!refused.open(QIODevice::ReadWrite));
        QCOMPARE(refused.error(), QSerialPort::PermissionError);

        // The tool must still call it "nicht gefunden" with number 8010, not a missing right.
        Start* start = session::startMainWindow(false);
        start->link().closePort();
        qputenv("KRN_PP_COM1", missing.toLocal8Bit());
        start->link().InitCOM();

        QVERIFY(!start->link().portOpen());
        QCOMPARE(recorder_->messages(),
                 (QList<MessageRecorder::Message>{
                     {QStringLiteral("Fehler: Gerät %1 (Port 1) nicht gefunden\rFehlernummer:8010")
                          .arg(missing),
                      QStringLiteral("KRN_PP")}}));
    }

    void failuresNameTheDeviceInGerman_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("text");
        QTest::newRow("device missing")
            << QStringLiteral("missing")
            << QStringLiteral("Fehler: Gerät /dev/krn-pp-no-such-device (Port 1) nicht gefunden\r"
                              "Fehlernummer:8010");
        QTest::newRow("no device behind the port number")
            << QStringLiteral("unmapped")
            << QStringLiteral("Fehler: Port 999: kein Gerät angeschlossen\rAdapter einstecken "
                              "oder unter „Schnittstelle“ einen anderen Port wählen\r"
                              "Fehlernummer:8010");
    }
    void failuresNameTheDeviceInGerman() {
        QFETCH(QString, failure);
        QFETCH(QString, text);
        // The missing device is set before the start, so the failure comes from the start itself.
        // The unmapped case is set only afterwards.
        if (failure == QLatin1String("missing"))
            qputenv("KRN_PP_COM1", "/dev/krn-pp-no-such-device");
        Start* start = session::startMainWindow(false);
        if (failure == QLatin1String("unmapped")) {
            // Drops anything the successful start recorded, so only the InitCOM message is
            // compared.
            recorder_->clear();
            start->link().closePort();
            session::changeLinkSettings(
                [](LinkSettingsType& settings) { settings.PortIndex = 998; });
            start->link().InitCOM();
        }
        QCOMPARE(recorder_->messages(),
                 (QList<MessageRecorder::Message>{{text, QStringLiteral("KRN_PP")}}));
    }

    // With a known owner group the text names the device, the group in German quotes and that the
    // user must log in again. With an empty group it names "dialout".
    void noPermissionSaysWhatToDo() {
        const QString text =
            porterrors::permissionDenied(QStringLiteral("/dev/ttyUSB0"), 1, QStringLiteral("uucp"));
        QVERIFY2(text.contains(QStringLiteral("/dev/ttyUSB0")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("„uucp“")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("neu anmelden")), qPrintable(text));
        QVERIFY2(porterrors::permissionDenied(QStringLiteral("/dev/ttyS0"), 2, QString())
                     .contains(QStringLiteral("„dialout“")),
                 "without a known owner the usual group is named");
    }

    // A port that fails at start must leave one message and a visible window. Mapping the terminal
    // to port 1 and calling InitCOM then opens the port without a restart.
    void aPortThatCannotOpenAtStartLeavesTheToolUsable() {
        qputenv("KRN_PP_COM1", "/dev/krn-pp-no-such-device");
        Start* start = session::startMainWindow(false);
        QCOMPARE(recorder_->messages().size(), 1);
        QVERIFY(!start->link().portOpen());
        QVERIFY(start->isVisible());

        terminal_.useAsPort(1);
        start->link().InitCOM();
        QVERIFY(start->link().portOpen());
    }
};

// QTEST_MAIN sets up the application object for this test class.
QTEST_MAIN(InitComTest)
#include "tst_initcom.moc"
