/*
 * The "Basisstationen" window: a fixed form laid out in twips that shows the list file of known
 * base stations and sends it to the handset as a list record. The colour chosen for unknown base
 * stations decides whether the time box shows, and only grey (4) shows it. Form_Load fills the
 * colour box, subscribes to list replies and opens the list file, keeping its number in the shared
 * Allgemein until Form_Unload closes it. "Liste Senden" refuses while an exchange is busy or trace
 * is on. Otherwise it opens the file anew under a second number, reads its lines and hands a list
 * record to windowsends together with an intent naming the colour, time, line count, file name and
 * hash.
 */
#include "windows/baselist/Basis.h"

#include "engine/baselist/ListRecord.h"
#include "engine/link/DeviceLink.h"
#include "engine/link/LinkTexts.h"
#include "engine/operations/Intents.h"
#include "engine/platform/Numeric.h"
#include "engine/platform/TextFiles.h"
#include "engine/record/Origin.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/Controls.h"
#include "windows/controls/Forms.h"
#include "windows/controls/Messages.h"
#include "windows/controls/Twips.h"
#include "windows/controls/WindowExchanges.h"
#include "windows/controls/WindowLink.h"
#include "windows/controls/WindowSends.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

using controls::label;
using controls::place;

// The item text that selects grey, matching "4 = Grau" in the frame's caption.
constexpr int kGreyColour = 4;

// Names the file with the place it was looked for, so a user can find it.
QLineEdit* centredBox(QWidget* parent, const QString& name, int maxLength, const QRect& rect) {
    auto* box = place(new QLineEdit(parent), name, rect);
    // Limits what can be typed, e.g. 2 characters for a time such as "01".
    box->setMaxLength(maxLength);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption,
                    const QRect& rect) {
    return place(new QPushButton(caption, parent), name, rect);
}

} // namespace

Basis::Basis() {
    setWindowTitle(QStringLiteral("Basisstationen"));
    setFixedSize(twips(8535), twips(6075));
    buildSettingFrame();
    buildListFrame();
    buildButtons();
    status_ = controls::statusBar(this, twipsRect(600, 5280, 7095, 615));
    // The status line sits inside a frame, and it is that frame which carries the name Frame3.
    status_->parentWidget()->setObjectName(QStringLiteral("Frame3"));
}

void Basis::buildSettingFrame() {
    auto* frame = place(new QGroupBox(QStringLiteral("Aktion bei unbekannter Basisstation"), this),
                        QStringLiteral("Frame1"), twipsRect(1320, 240, 5655, 1095));
    label(frame, QStringLiteral("Label5"),
          QStringLiteral("( 1 = Rot  2 = Gelb  3 = Grün  4 = Grau )"),
          twipsRect(840, 240, 3495, 255));
    grau4_ = centredBox(frame, QStringLiteral("grau4"), 2, twipsRect(2520, 600, 615, 285));
    grau4_->setText(QStringLiteral("01"));
    lgrau4_ = label(frame, QStringLiteral("lgrau4"), QStringLiteral("Zeit (1...20 min)"),
                    twipsRect(3240, 600, 1695, 285));
    // On the window, not in the frame: created after it, so it lies on top.
    grau_ = place(new QComboBox(this), QStringLiteral("grau"), twipsRect(2160, 840, 855, 315));
    // Fires on any change of index, including the first item becoming current in Form_Load, so
    // grau_Click runs once at load.
    connect(grau_, &QComboBox::currentIndexChanged, this, &Basis::grau_Click);
}

void Basis::buildListFrame() {
    auto* frame = place(new QGroupBox(QStringLiteral("Liste der bekannten Basisstationen"), this),
                        QStringLiteral("Frame2"), twipsRect(1320, 1560, 5655, 2655));
    Liste_ =
        place(new QPlainTextEdit(frame), QStringLiteral("Liste"), twipsRect(480, 480, 1215, 1935));
    Liste_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Liste_->setLineWrapMode(QPlainTextEdit::NoWrap);

    // The editor has no function: its controls stay greyed.
    QList<QWidget*> editor;
    editor << controls::valueLabel(frame, QStringLiteral("BNR"), twipsRect(2160, 600, 615, 285))
           << centredBox(frame, QStringLiteral("Z"), 1, twipsRect(3000, 600, 615, 285))
           << centredBox(frame, QStringLiteral("B"), 2, twipsRect(3840, 600, 615, 285))
           << label(frame, QStringLiteral("Label4"), QStringLiteral("Nummer"),
                    twipsRect(2160, 330, 735, 255))
           << label(frame, QStringLiteral("Label2"), QStringLiteral("Zone"),
                    twipsRect(3000, 330, 735, 255))
           << label(frame, QStringLiteral("Label3"), QStringLiteral("Basis"),
                    twipsRect(3840, 330, 735, 255))
           << button(frame, QStringLiteral("Bearbeiten"), QStringLiteral("Ändern"),
                     twipsRect(2160, 1320, 975, 375))
           << button(frame, QStringLiteral("Erstellen"), QStringLiteral("Neu"),
                     twipsRect(3240, 1320, 975, 375))
           << button(frame, QStringLiteral("Speichern"), QStringLiteral("Speichern"),
                     twipsRect(2160, 1800, 975, 375))
           << button(frame, QStringLiteral("Löschen"), QStringLiteral("Löschen"),
                     twipsRect(3240, 1800, 975, 375))
           << button(frame, QStringLiteral("Abbrechen"), QStringLiteral("Abbrechen"),
                     twipsRect(4320, 1800, 975, 375));
    // Only disabled: none of these controls is connected to anything.
    for (QWidget* control : editor)
        control->setEnabled(false);
}

// A little wider than drawn, so "Liste aufnehmen" is not cut; the row keeps
// its edges in line with the frames above.
void Basis::buildButtons() {
    // Kept for the layout but disabled and never connected.
    button(this, QStringLiteral("Command1"), QStringLiteral("Liste aufnehmen"),
           twipsRect(1320, 4560, 1455, 495))
        ->setEnabled(false);
    auto* send = button(this, QStringLiteral("Command2"), QStringLiteral("Liste Senden"),
                        twipsRect(3420, 4560, 1455, 495));
    auto* quit = button(this, QStringLiteral("Command3"), QStringLiteral("Beenden"),
                        twipsRect(5520, 4560, 1455, 495));
    connect(send, &QPushButton::clicked, this, &Basis::Command2_Click);
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
}

void Basis::Form_Load() {
    // Hidden at first because the default colour 1 is not grey.
    grau4_->hide();
    lgrau4_->hide();
    grau_->addItems(
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    grau_->setCurrentIndex(0);
    // Replies to a list record come back here only while the window is open.
    connect(&windowlink::exchanges(), &WindowExchanges::listStatusChanged, this, &Basis::setStatus);
    showListFile();
}

// The file stays open, read to its end, until the window closes. A file that
// cannot be read leaves the list empty and says so in the status line.
void Basis::showListFile() {
    Allgemein& g = allgemein();
    const int number = textfiles::freeFile();
    g.FileName = listFileName();
    // A set ErrorResult means the open failed; *failure says how.
    if (ErrorResult failure = textfiles::openForInput(number, g.FileName)) {
        // No number is kept for a file that is not open: closing it later
        // would close whatever file got that number meanwhile.
        g.ListFileNumber = 0;
        setStatus(textfiles::openProblem(*failure, g.FileName));
        return;
    }
    g.ListFileNumber = number;
    QByteArray text;
    // Each line gets a '\n' back, so the box shows the file line by line, ending in a newline.
    while (!textfiles::atEnd(number))
        text.append(textfiles::lineInput(number)).append('\n');
    // The bytes are decoded in the system's local 8-bit encoding.
    Liste_->setPlainText(QString::fromLocal8Bit(text));
}

void Basis::grau_Click() {
    // For example, a current text of "4" gives 4 and shows the time box, while "1" to "3" hide it.
    const bool grey = numeric::value(grau_->currentText()) == kGreyColour;
    grau4_->setVisible(grey);
    lgrau4_->setVisible(grey);
}

void Basis::Command2_Click() {
    DeviceLink& link = windowlink::link();
    // Sending the record again while it still leaves the port would queue it twice.
    if (const std::optional<exchange::Refusal> reason = windowlink::exchanges().refuseWhileBusy()) {
        setStatus(WindowExchanges::refusalText(*reason));
        return;
    }
    setStatus(QString());
    Allgemein& g = allgemein();
    // While trace is on, nothing is sent: the user hears a beep and is told to switch the mode.
    if (link.traceOn()) {
        messages::beep();
        messages::show(QStringLiteral("Modus umschalten"), QStringLiteral("Achtung !!!"));
        return;
    }
    g.FileName = listFileName();
    // A second number of its own, read from the start, independent of the file kept open by
    // showListFile.
    const int number = textfiles::freeFile();
    if (ErrorResult failure = textfiles::openForInput(number, g.FileName)) {
        setStatus(QStringLiteral("Liste nicht gesendet (%1)")
                      .arg(textfiles::openProblem(*failure, g.FileName)));
        return;
    }
    const bool handedToPort = sendenL(link, number);
    // Closed whether or not the send succeeded, so no file number stays taken.
    textfiles::close(number);
    if (!handedToPort) {
        setStatus(QStringLiteral("Fehler: Liste nicht gesendet"));
        return;
    }
    setStatus(linktexts::listSent());
}

bool Basis::sendenL(DeviceLink& link, int fileNumber) {
    // The box is rewritten with the normalised time, so it shows the value that goes into the
    // record.
    grau4_->setText(stations::normalisedTime(grau4_->text()));
    QList<QByteArray> lines;
    // Reads every line left from the current position; the caller has just opened the file, so
    // that is the whole file.
    while (!textfiles::atEnd(fileNumber))
        lines.append(textfiles::lineInput(fileNumber));
    const QString& file = allgemein().FileName;
    // The intent describes the send: colour, time, line count, the file's bare name, and its
    // SHA-256, or an empty text when no hash can be had. The result is whatever windowsends::send
    // returns.
    return windowsends::send(operations::listIntent(grau_->currentText(), grau4_->text(),
                                                    lines.size(), QFileInfo(file).fileName(),
                                                    record::fileSha256(file).value_or(QString())),
                             [&] {
                                 // The record is built from the same colour, time and lines as the
                                 // intent, so both describe one send.
                                 return link.SendenListe(stations::listRecord(grau_->currentText(),
                                                                              grau4_->text(),
                                                                              lines),
                                                         linktexts::listSent());
                             });
}

void Basis::setStatus(const QString& text) {
    status_->setText(text);
    // A long path may not fit the line.
    status_->setToolTip(text);
}

QString Basis::statusText() const {
    return status_->text();
}

// Closes the list file kept open since showListFile; zero means none is open, because a failed
// open stores no number.
void Basis::Form_Unload() {
    Allgemein& g = allgemein();
    if (g.ListFileNumber > 0)
        textfiles::close(g.ListFileNumber);
    g.ListFileNumber = 0;
}

void Basis::closeEvent(QCloseEvent* event) {
    // Runs before the close is accepted, so the kept list file is closed whenever the window
    // closes.
    Form_Unload();
    event->accept();
    forms::forget(this);
}
