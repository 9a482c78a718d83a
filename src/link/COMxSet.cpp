/*
 * Builds the port settings dialog by hand, loads the current link settings into its controls and,
 * on OK, writes them back and reopens the port. Only the port number combo box is visible for
 * editing. The baud box and the two framing character boxes are hidden, so OK writes back exactly
 * the values Form_Load put into them. The label under the combo box follows every change of its
 * text and shows which device that port number maps to. Form_Load must run before the dialog is
 * shown, because the controls start out empty.
 */
#include "link/COMxSet.h"

#include "app/Start.h"
#include "link/DeviceLink.h"
#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Messages.h"
#include "platform/PortMap.h"
#include "platform/Twips.h"
#include "shared/Allgemein.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using controls::label;
using controls::place;

// Only this many leading entries of BaudRateTable are offered in the baud list.
constexpr int kFilledBaudRates = 11;

// The box holds at most two characters and is never shown. Its text is whatever Form_Load loaded,
// and OK copies it back unchanged.
QLineEdit* hiddenCharacterBox(QWidget* parent, const QString& name, const QRect& rect) {
    auto* box = place(new QLineEdit(parent), name, rect);
    box->setMaxLength(2);
    box->setAlignment(Qt::AlignCenter);
    box->hide();
    return box;
}

} // namespace

COMxSet::COMxSet() {
    setWindowTitle(QStringLiteral("  Serielle Schnittstelle (COM)"));
    // Sizes and positions are given in twips and converted by twips() and twipsRect().
    setFixedSize(twips(5685), twips(3075));
    buildControls();
}

void COMxSet::buildControls() {
    auto* portFrame = place(new QGroupBox(QStringLiteral("&COM-Port"), this),
                            QStringLiteral("Frame6"), twipsRect(120, 120, 1575, 855));
    Combo2_ =
        place(new QComboBox(portFrame), QStringLiteral("Combo2"), twipsRect(480, 360, 615, 315));
    Combo2_->setEditable(true);
    // A typed number selects its item; typed text never becomes an item.
    Combo2_->setInsertPolicy(QComboBox::NoInsert);
    // This fires on every keystroke as well as on a pick from the list, so the device label is
    // always up to date.
    connect(Combo2_, &QComboBox::currentTextChanged, this, &COMxSet::showChosenDevice);
    // Which device the number stands for today, so ports can be told apart.
    lb_geraet_ =
        label(this, QStringLiteral("lb_geraet"), QString(), twipsRect(120, 1080, 3375, 495));
    lb_geraet_->setWordWrap(true);
    lb_geraet_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* baudFrame = place(new QGroupBox(QStringLiteral("&Baudrate"), this),
                            QStringLiteral("Frame1"), twipsRect(1920, 120, 1575, 855));
    // The frame is hidden together with Combo1 inside it.
    baudFrame->hide();
    Combo1_ =
        place(new QComboBox(baudFrame), QStringLiteral("Combo1"), twipsRect(240, 360, 1215, 315));

    auto* fixedFrame = place(new QGroupBox(QStringLiteral("Feste Parameter"), this),
                             QStringLiteral("Frame2"), twipsRect(3600, 120, 1815, 1815));
    const QStringList fixed = {QStringLiteral("1 Startbit"), QStringLiteral("8 Datenbits"),
                               QStringLiteral("1 Stopbit"), QStringLiteral("Keine Parität"),
                               QStringLiteral("Keine Flusskontrolle")};
    for (int i = 0; i < fixed.size(); ++i)
        label(fixedFrame, QStringLiteral("Label1_%1").arg(i), fixed[i],
              twipsRect(240, 360 + 240 * i, 1575, 255));

    label(this, QStringLiteral("Label2"), QStringLiteral("Start-Zeichen:"),
          twipsRect(360, 1320, 1095, 255))
        ->hide();
    StartF_ = hiddenCharacterBox(this, QStringLiteral("StartF"), twipsRect(1680, 1320, 375, 285));
    label(this, QStringLiteral("Label3"), QStringLiteral("Ende-Zeichen:"),
          twipsRect(360, 1680, 1095, 255))
        ->hide();
    EndeF_ = hiddenCharacterBox(this, QStringLiteral("EndeF"), twipsRect(1680, 1680, 375, 285));

    auto* ok = place(new QPushButton(QStringLiteral("OK"), this), QStringLiteral("ComxOK"),
                     twipsRect(1920, 2400, 975, 375));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &COMxSet::ComxOK_Click);
    auto* cancel = place(new QPushButton(QStringLiteral("Abbrechen"), this),
                         QStringLiteral("CancelButton"), twipsRect(3240, 2400, 975, 375));
    // The button is hidden, but it still closes the dialog if clicked. Esc reaches the same
    // close() through reject().
    cancel->hide();
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
}

void COMxSet::Form_Load() {
    const LinkSettingsType& settings = forms::get<Start>()->link().LinkSettings;
    Combo1_->addItems(allgemein().BaudRateTable.mid(0, kFilledBaudRates));
    // The item at index i reads i + 1, so the zero-based PortIndex selects its port number
    // directly. For example, PortIndex 2 shows "3".
    for (int port = 1; port <= kPortCount; ++port)
        Combo2_->addItem(QString::number(port));
    Combo1_->setCurrentIndex(settings.BaudIndex);
    Combo2_->setCurrentIndex(settings.PortIndex);
    StartF_->setText(settings.StartChar);
    EndeF_->setText(settings.EndChar);
    // Setting the index above has already fired currentTextChanged. This call covers the case
    // where the text did not change.
    showChosenDevice();
}

std::optional<int> COMxSet::chosenPortNumber() const {
    bool isNumber = false;
    // Surrounding spaces are ignored. " 3 " gives 3, while "3a", "0" or a number above kPortCount
    // give nullopt.
    const int port = Combo2_->currentText().trimmed().toInt(&isNumber);
    if (!isNumber || port < 1 || port > kPortCount)
        return std::nullopt;
    return port;
}

void COMxSet::showChosenDevice() {
    const std::optional<int> port = chosenPortNumber();
    if (!port) {
        lb_geraet_->setText(QStringLiteral("Keine Portnummer von 1 bis %1").arg(kPortCount));
        return;
    }
    const QString device = portmap::deviceFor(*port);
    // Port 3 shows "3 – " followed by its device. It shows "kein Gerät" when portmap finds no
    // device for it.
    lb_geraet_->setText(QStringLiteral("%1 – %2").arg(*port).arg(
        device.isEmpty() ? QStringLiteral("kein Gerät") : device));
}

void COMxSet::ComxOK_Click() {
    // Checked before the port is touched: a refused entry changes nothing.
    const std::optional<int> port = chosenPortNumber();
    if (!port) {
        messages::show(QStringLiteral("Ungültige Schnittstelle: \"%1\"\r"
                                      "Bitte wählen Sie eine Nummer von 1 bis %2 !")
                           .arg(Combo2_->currentText())
                           .arg(kPortCount),
                       QStringLiteral("Warnung"));
        return;
    }
    DeviceLink& link = forms::get<Start>()->link();
    // The port is closed before its settings change, and InitCOM reopens it with them. InitCOM
    // reports its own failure, and the dialog closes either way.
    link.closePort();
    LinkSettingsType& settings = link.LinkSettings;
    settings.StartChar = StartF_->text();
    settings.EndChar = EndeF_->text();
    settings.BaudIndex = Combo1_->currentIndex();
    // The stored index is zero-based. Entry 3 is saved as 2, which is the form Form_Load reads
    // back.
    settings.PortIndex = *port - 1;
    link.InitCOM();
    close();
}

void COMxSet::reject() {
    close();
}

void COMxSet::closeEvent(QCloseEvent* event) {
    // Every way out ends here: OK and Esc both call close(), and so does the close box. The form
    // is then forgotten, so the next use of forms gets a new dialog.
    event->accept();
    forms::forget(this);
}
