/*
 * A login dialog decides the session's mode from the typed user name, then opens the main window.
 * The first five characters are run through numeric::value and compared with
 * accesscode::manufacturerAccessCode(). A match turns allgemein().ManufacturerMode on and adds
 * "(Hersteller)" to the main window's title. Any other name turns the mode off and must be at
 * least three characters long. OK and the Enter key both go through cmdOK_Click, and closing the
 * dialog hands it to forms::forget.
 */
#include "windows/main/frmLogin.h"

#include "engine/platform/Numeric.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/AccessCode.h"
#include "windows/controls/Forms.h"
#include "windows/controls/Messages.h"
#include "windows/controls/Twips.h"
#include "windows/main/Start.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Only this many leading characters of the user name can make the code.
constexpr int kAccessCodeLength = 5;
// The access code is checked first, so a name that matches it is never held to this minimum.
constexpr int kMinimumUserNameLength = 3;

} // namespace

frmLogin::frmLogin() {
    setWindowTitle(QStringLiteral("  KRN_PP  /  Anmeldung"));
    setFixedSize(twips(4530), twips(2055));

    txtUserName_ = new QLineEdit(this);
    txtUserName_->setObjectName(QStringLiteral("txtUserName"));
    txtUserName_->setGeometry(twipsRect(1680, 360, 2325, 345));

    auto* caption = new QLabel(QStringLiteral("&Benutzername:"), this);
    caption->setObjectName(QStringLiteral("lblLabels_0"));
    caption->setGeometry(twipsRect(360, 480, 1080, 270));
    // The buddy makes the label's mnemonic (Alt+B) move the focus into the name entry.
    caption->setBuddy(txtUserName_);

    auto* cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twipsRect(1920, 1320, 1140, 390));
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
}

bool frmLogin::isAccessCode(const QString& userName) const {
    // left() of a shorter name returns the whole name, and characters past the fifth are ignored:
    // "12345abc" is compared as "12345".
    return numeric::value(userName.left(kAccessCodeLength)) == accesscode::manufacturerAccessCode();
}

void frmLogin::cmdOK_Click() {
    const QString userName = txtUserName_->text();
    if (isAccessCode(userName)) {
        // The flag is shared through allgemein(); the parameter window's chooseFrames reads it to
        // show every frame whatever the device option.
        allgemein().ManufacturerMode = true;
        forms::get<Start>()->setWindowTitle(Start::designCaption() +
                                            QStringLiteral("   (Hersteller)"));
    } else {
        allgemein().ManufacturerMode = false;
        // size() counts UTF-16 code units, so "ab" is refused and "abc" passes.
        if (userName.size() < kMinimumUserNameLength) {
            messages::show(QStringLiteral("Mindestens 3 Zeichen nötig"),
                           QStringLiteral("Benutzername"));
            txtUserName_->setFocus();
            txtUserName_->selectAll();
            return;
        }
    }
    // The main window goes up before the dialog closes: with no window left
    // for a moment the application would end.
    forms::show<Start>();
    close();
}

void frmLogin::keyPressEvent(QKeyEvent* event) {
    // OK is the default button: Enter anywhere in the dialog presses it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        cmdOK_Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Closing is never refused; the form is then dropped from the forms registry.
void frmLogin::closeEvent(QCloseEvent* event) {
    event->accept();
    forms::forget(this);
}
