/*
 * The port settings dialog builds its controls once, fills them from the link's settings in
 * Form_Load, and while shown reads the device listing again on a timer so that the table and the
 * label under the port number stay current. A port number typed into Combo2, or picked as a table
 * row (which sets Combo2's index), is checked against 1 to kPortCount before anything else uses
 * it. OK closes the port, hands over the new port index together with the hidden baud index and
 * frame characters, reopens the port and closes the dialog.
 */
#include "windows/port/COMxSet.h"

#include "engine/link/DeviceLink.h"
#include "engine/platform/PortMap.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/Controls.h"
#include "windows/controls/Forms.h"
#include "windows/controls/Messages.h"
#include "windows/controls/Twips.h"
#include "windows/controls/WindowLink.h"
#include "windows/port/PortTable.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using controls::label;
using controls::place;

// Combo1 holds only this many leading entries of the shared baud rate table, so the stored
// BaudIndex indexes into that shortened list.
constexpr int kFilledBaudRates = 11;

// Hidden, yet its text is still read on OK, so the stored character goes back unchanged; at most
// two characters fit.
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
    buildControls();
    connect(&refresh_, &QTimer::timeout, this, &COMxSet::refreshPorts);
}

// The table of ports sets the dialog's width and height with the font in
// use; the other controls keep their places above it.
void COMxSet::buildControls() {
    PortList_ = new PortTable(this);
    const QRect table(twips(120), twips(2340), PortList_->wholeWidth(), PortList_->wholeHeight());
    // Right-aligned with the table: left = table.right() + 1 − 1815 twips, so both right edges
    // coincide.
    const QRect fixed(table.right() + 1 - twips(1815), twips(120), twips(1815), twips(1815));
    // The device label under the port frame reaches up to 240 twips short of the fixed-parameter
    // frame.
    buildPortChoice(fixed.left() - twips(240));
    buildHiddenSettings();
    buildFixedParameters(fixed);
    buildPortList(table);
    const QRect buttons = buildButtons(table);
    // Width is the table's right edge plus a 120-twip margin; height ends 240 twips below OK,
    // whose place depends on the table's height.
    setFixedSize(table.right() + 1 + twips(120), buttons.bottom() + 1 + twips(240));
}

void COMxSet::buildPortChoice(int right) {
    auto* portFrame = place(new QGroupBox(QStringLiteral("&COM-Port"), this),
                            QStringLiteral("Frame6"), twipsRect(120, 120, 1575, 855));
    Combo2_ =
        place(new QComboBox(portFrame), QStringLiteral("Combo2"), twipsRect(480, 360, 615, 315));
    Combo2_->setEditable(true);
    // A typed number selects its item; typed text never becomes an item.
    Combo2_->setInsertPolicy(QComboBox::NoInsert);
    // currentTextChanged also fires while typing, so the label and the marked row follow each
    // keystroke.
    connect(Combo2_, &QComboBox::currentTextChanged, this, &COMxSet::showChosenDevice);
    // Which device the number stands for today, so ports can be told apart.
    lb_geraet_ = label(this, QStringLiteral("lb_geraet"), QString(),
                       QRect(twips(120), twips(1080), right - twips(120), twips(735)));
    lb_geraet_->setWordWrap(true);
    lb_geraet_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// The baud rate and the framing characters are fixed; they ride along unseen.
void COMxSet::buildHiddenSettings() {
    auto* baudFrame = place(new QGroupBox(QStringLiteral("&Baudrate"), this),
                            QStringLiteral("Frame1"), twipsRect(1920, 120, 1575, 855));
    baudFrame->hide();
    Combo1_ =
        place(new QComboBox(baudFrame), QStringLiteral("Combo1"), twipsRect(240, 360, 1215, 315));
    label(this, QStringLiteral("Label2"), QStringLiteral("Start-Zeichen:"),
          twipsRect(360, 1320, 1095, 255))
        ->hide();
    StartF_ = hiddenCharacterBox(this, QStringLiteral("StartF"), twipsRect(1680, 1320, 375, 285));
    label(this, QStringLiteral("Label3"), QStringLiteral("Ende-Zeichen:"),
          twipsRect(360, 1680, 1095, 255))
        ->hide();
    EndeF_ = hiddenCharacterBox(this, QStringLiteral("EndeF"), twipsRect(1680, 1680, 375, 285));
}

void COMxSet::buildFixedParameters(const QRect& rect) {
    auto* fixedFrame = place(new QGroupBox(QStringLiteral("Feste Parameter"), this),
                             QStringLiteral("Frame2"), rect);
    const QStringList fixed = {QStringLiteral("1 Startbit"), QStringLiteral("8 Datenbits"),
                               QStringLiteral("1 Stopbit"), QStringLiteral("Keine Parität"),
                               QStringLiteral("Keine Flusskontrolle")};
    for (int i = 0; i < fixed.size(); ++i)
        label(fixedFrame, QStringLiteral("Label1_%1").arg(i), fixed[i],
              twipsRect(240, 360 + 240 * i, 1575, 255));
}

void COMxSet::buildPortList(const QRect& rect) {
    label(this, QStringLiteral("Label4"), QStringLiteral("Geräte an den Ports:"),
          QRect(rect.left(), rect.top() - twips(300), rect.width(), twips(255)));
    place(PortList_, QStringLiteral("PortList"), rect);
    connect(PortList_, &PortTable::portPicked, this,
            [this](int number) { Combo2_->setCurrentIndex(number - 1); });
}

// OK in the middle under the table; the hidden "Abbrechen" beside it.
QRect COMxSet::buildButtons(const QRect& table) {
    // Centred under the table: x = table centre − 975/2 twips.
    const QRect okRect(table.center().x() - twips(975) / 2, table.bottom() + 1 + twips(240),
                       twips(975), twips(375));
    auto* ok = place(new QPushButton(QStringLiteral("OK"), this), QStringLiteral("ComxOK"), okRect);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &COMxSet::ComxOK_Click);
    auto* cancel = place(new QPushButton(QStringLiteral("Abbrechen"), this),
                         QStringLiteral("CancelButton"), okRect.translated(twips(1320), 0));
    cancel->hide();
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    return okRect;
}

void COMxSet::Form_Load() {
    // entries_ must be filled before the first item is added: adding to the empty combo changes
    // its text, which already calls showChosenDevice and indexes entries_.
    refreshPorts();
    const LinkSettingsType& settings = windowlink::link().settings();
    Combo1_->addItems(allgemein().BaudRateTable.mid(0, kFilledBaudRates));
    for (int port = 1; port <= kPortCount; ++port)
        Combo2_->addItem(QString::number(port));
    // Both indexes are zero-based; PortIndex 2 shows "3".
    Combo1_->setCurrentIndex(settings.BaudIndex);
    Combo2_->setCurrentIndex(settings.PortIndex);
    StartF_->setText(settings.StartChar);
    EndeF_->setText(settings.EndChar);
    showChosenDevice();
}

std::optional<int> COMxSet::chosenPortNumber() const {
    bool isNumber = false;
    // Surrounding blanks are ignored (" 3 " gives 3); "3a" is no number, and "0" or anything above
    // kPortCount falls outside the range, all giving nothing.
    const int port = Combo2_->currentText().trimmed().toInt(&isNumber);
    if (!isNumber || port < 1 || port > kPortCount)
        return std::nullopt;
    return port;
}

// Listing the devices walks the device tree: once a refresh for all numbers.
void COMxSet::refreshPorts() {
    entries_ = portlist::entries(portmap::listDevices());
    PortList_->showPorts(entries_);
    showChosenDevice();
}

void COMxSet::showChosenDevice() {
    const std::optional<int> port = chosenPortNumber();
    PortList_->markPort(port);
    if (!port) {
        lb_geraet_->setText(QStringLiteral("Keine Portnummer von 1 bis %1").arg(kPortCount));
        return;
    }
    // Port number n is found at entries_ position n − 1.
    lb_geraet_->setText(portlist::summary(entries_.at(*port - 1)));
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
    DeviceLink& link = windowlink::link();
    // A list still leaving the old port gets its time, with the windows
    // usable: the port opens again once it is out.
    link.closePort();
    // Built fresh: only the four fields set here come from the dialog.
    LinkSettingsType settings;
    settings.StartChar = StartF_->text();
    settings.EndChar = EndeF_->text();
    settings.BaudIndex = Combo1_->currentIndex();
    // Stored zero-based: port 3 is saved as 2.
    settings.PortIndex = *port - 1;
    link.setSettings(settings);
    // setSettings comes first so that InitCOM opens the newly chosen port.
    link.InitCOM();
    close();
}

void COMxSet::reject() {
    close();
}

// Only an open dialog looks at the devices.
void COMxSet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Started on show and stopped in hideEvent, so the device tree is walked only while the dialog
    // is visible.
    refresh_.start(kRefreshInterval);
}

void COMxSet::hideEvent(QHideEvent* event) {
    refresh_.stop();
    QDialog::hideEvent(event);
}

void COMxSet::closeEvent(QCloseEvent* event) {
    event->accept();
    // Accepted, and the form registry drops this dialog.
    forms::forget(this);
}
