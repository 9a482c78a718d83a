/*
 * Drives the login form through its widgets and checks which main window and mode the entered user
 * name leads to. Settings are kept as INI files in a temporary folder set once in initTestCase.
 * Each test gets port 1 and a fresh MessageRecorder. Each test ends by clearing the settings and
 * ending every session, so no mode, form or stored access code reaches the next test. openLogin
 * and pressOk find controls by object name, so renaming txtUserName or cmdOK in the form breaks
 * every test.
 */
#include "MessageRecorder.h"
#include "PseudoTerminal.h"
#include "ToolSession.h"

#include "engine/shared/Allgemein.h"
#include "windows/controls/Forms.h"
#include "windows/main/Start.h"
#include "windows/main/frmLogin.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class LoginTest : public QObject {
    Q_OBJECT

private:
    // Created once for the whole class; init checks it before every test and registers it as port
    // 1 again.
    PseudoTerminal terminal_;
    QTemporaryDir settingsDir_;
    // Created in init and deleted in cleanup, so each test reads only the messages raised during
    // that test.
    MessageRecorder* recorder_ = nullptr;

    // Types the name with setText instead of key presses; pressing OK is left to the test.
    static frmLogin* openLogin(const QString& userName) {
        frmLogin* login = forms::show<frmLogin>();
        login->findChild<QLineEdit*>(QStringLiteral("txtUserName"))->setText(userName);
        return login;
    }

    // A programmatic click runs the same path as a mouse click; enterPressesOk covers the
    // keyboard.
    static void pressOk(frmLogin* login) {
        login->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
    }

private Q_SLOTS:
    void initTestCase() {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
    }
    void init() {
        QVERIFY(terminal_.isValid());
        terminal_.useAsPort(1);
        recorder_ = new MessageRecorder;
    }
    void cleanup() {
        QSettings(QStringLiteral("KRN"), QStringLiteral("KRN_PP")).clear();
        session::endAll();
        delete recorder_;
    }

    // Only a name beginning with the access code 47213 gives manufacturer mode, whatever follows
    // it. A leading letter, a shorter prefix or blanks between the digits give service mode. The
    // last row is 5000 non-ASCII characters plus a tab and printf-style directives, and it must
    // still open Start without a message.
    void userNameDecidesTheMode_data() {
        QTest::addColumn<QString>("userName");
        QTest::addColumn<bool>("manufacturer");
        QTest::newRow("access code") << QStringLiteral("47213") << true;
        QTest::newRow("access code followed by more") << QStringLiteral("47213xyz") << true;
        QTest::newRow("access code after a letter") << QStringLiteral("a47213") << false;
        QTest::newRow("three letters") << QStringLiteral("abc") << false;
        QTest::newRow("four digits") << QStringLiteral("4721") << false;
        QTest::newRow("access code with blanks inside") << QStringLiteral("4 7 2 1 3") << false;
        QTest::newRow("long and strange")
            << QString(5000, QChar(0x263A)) + QStringLiteral("\t%s%n") << false;
    }
    void userNameDecidesTheMode() {
        QFETCH(QString, userName);
        QFETCH(bool, manufacturer);
        frmLogin* login = openLogin(userName);
        pressOk(login);

        // After OK the login form is gone and Start is shown. The mode flag, the title suffix and
        // the visibility of fr_SNO must all agree with the row.
        QVERIFY(!forms::existing<frmLogin>());
        Start* start = forms::existing<Start>();
        QVERIFY(start);
        QVERIFY(start->isVisible());
        QCOMPARE(allgemein().ManufacturerMode, manufacturer);
        QCOMPARE(start->windowTitle(), manufacturer ? QStringLiteral("  KRN_PP   (Hersteller)")
                                                    : QStringLiteral("  KRN_PP"));
        // Start-up already ran in the right mode.
        QCOMPARE(start->findChild<QWidget*>(QStringLiteral("fr_SNO"))->isVisibleTo(start),
                 manufacturer);
        QVERIFY(recorder_->messages().isEmpty());
    }

    void shortUserNamesAreRefused_data() {
        QTest::addColumn<QString>("userName");
        QTest::newRow("two letters") << QStringLiteral("ab");
        QTest::newRow("empty") << QString();
    }
    void shortUserNamesAreRefused() {
        QFETCH(QString, userName);
        frmLogin* login = openLogin(userName);
        pressOk(login);

        QCOMPARE(recorder_->messages(),
                 (QList<MessageRecorder::Message>{{QStringLiteral("Mindestens 3 Zeichen nötig"),
                                                   QStringLiteral("Benutzername")}}));
        // A refused name keeps the same form open with the whole name selected, so the user can
        // retype it at once.
        QCOMPARE(forms::existing<frmLogin>(), login);
        QVERIFY(!forms::existing<Start>());
        auto* text = login->findChild<QLineEdit*>(QStringLiteral("txtUserName"));
        QCOMPARE(text->selectedText(), userName);
        QVERIFY(!allgemein().ManufacturerMode);
    }

    // Return in the name field must act as OK; "service" holds no access code, so only the opening
    // of Start is checked.
    void enterPressesOk() {
        frmLogin* login = openLogin(QStringLiteral("service"));
        QTest::keyClick(login->findChild<QLineEdit*>(QStringLiteral("txtUserName")),
                        Qt::Key_Return);
        QVERIFY(forms::existing<Start>());
    }

    // A stored login/accessCode replaces 47213: with 12345 stored, 47213 gives service mode and
    // 12345 gives manufacturer mode. endAll between the two logins closes the first Start.
    void theAccessCodeComesFromTheSettings() {
        QSettings(QStringLiteral("KRN"), QStringLiteral("KRN_PP"))
            .setValue(QStringLiteral("login/accessCode"), 12345);
        pressOk(openLogin(QStringLiteral("47213")));
        QVERIFY(!allgemein().ManufacturerMode);
        session::endAll();

        pressOk(openLogin(QStringLiteral("12345")));
        QVERIFY(allgemein().ManufacturerMode);
    }
};

QTEST_MAIN(LoginTest)
#include "tst_login.moc"
