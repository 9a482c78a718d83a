/*
 * Builds the data-recording window around the traffic box: a trace switch, command lines for the
 * radio module, buttons to clear and save the box, a label naming the log file, and a search bar
 * laid over the box. Switching the trace on opens a log file, hands its handle to the shared
 * traffic and sends the switch-on line over the device link; switching it off takes the handle
 * back, closes the file and sends the switch-off line. Both the switch and the command lines are
 * refused through windowlink's exchanges while a reply is awaited, and the window will not close
 * while the trace runs.
 */
#include "windows/trace/SIM.h"

#include "engine/link/DeviceLink.h"
#include "engine/link/LinkTraffic.h"
#include "engine/link/ServiceCommands.h"
#include "engine/operations/Intents.h"
#include "engine/platform/Clock.h"
#include "engine/platform/SystemErrorText.h"
#include "engine/platform/TextFiles.h"
#include "engine/shared/Allgemein.h"
#include "engine/trace/TraceFileName.h"
#include "windows/controls/Controls.h"
#include "windows/controls/Forms.h"
#include "windows/controls/Messages.h"
#include "windows/controls/Twips.h"
#include "windows/controls/WindowExchanges.h"
#include "windows/controls/WindowLink.h"
#include "windows/controls/WindowSends.h"
#include "windows/trace/FindBar.h"
#include "windows/trace/TrafficView.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QShortcut>

#include <cerrno>

namespace {

using controls::place;

// The device link and its traffic come from windowlink, so this window works on the same objects
// as the rest of the program.
DeviceLink& link() {
    return windowlink::link();
}

LinkTraffic& traffic() {
    return windowlink::traffic();
}

// The traffic box's place in twips; the search bar takes its bottom while open, and the box gets
// this whole rect back when the bar closes.
const QRect kBoxRect = twipsRect(120, 0, 5535, 5565);

} // namespace

SIM::SIM() {
    setWindowTitle(QStringLiteral(" Datenaufzeichnung"));
    // One line more than the traffic box and the buttons need: where the
    // log file goes.
    setFixedSize(twips(8805), twips(6600));
    // The box is made first, since buildFindBar hands it to the search bar.
    WTxD_ = place(new TrafficView(traffic().log(), this), QStringLiteral("WTxD"), kBoxRect);
    buildTraceSwitch();
    buildCommandLines();
    buildButtons();
    buildFindBar();
}

void SIM::buildTraceSwitch() {
    auto* frame = place(new QGroupBox(QStringLiteral("Trace"), this), QStringLiteral("fr_trace"),
                        twipsRect(5760, 0, 2895, 615));
    // Grouping the two options makes them exclusive, and o_trace_Click later reaches the group
    // through the first option.
    auto* pair = new QButtonGroup(frame);
    o_trace_[0] = place(new QRadioButton(QStringLiteral("Aus"), frame), QStringLiteral("o_trace_0"),
                        twipsRect(360, 240, 735, 255));
    o_trace_[1] = place(new QRadioButton(QStringLiteral("Ein"), frame), QStringLiteral("o_trace_1"),
                        twipsRect(1200, 240, 615, 255));
    pair->addButton(o_trace_[0], 0);
    pair->addButton(o_trace_[1], 1);
    // Off is checked before the connect below, so this first check sends nothing.
    o_trace_[0]->setChecked(true);
    // Only a change of the selection switches; choosing the selected
    // option again opens no second log file.
    connect(pair, &QButtonGroup::idToggled, this, [this](int, bool selected) {
        if (selected)
            o_trace_Click();
    });
}

void SIM::buildCommandLines() {
    fr_simSS_ = place(new QGroupBox(QStringLiteral("Simulation"), this), QStringLiteral("fr_simSS"),
                      twipsRect(5760, 600, 2895, 5415));
    // The command lines stay hidden until the trace is switched on in manufacturer mode.
    fr_simSS_->hide();
    for (int index = 0; index < kCommandLines; ++index) {
        const int row = index / 2;
        // Two lines per row: index 5 is in row 2, right column (left 1560), its button at 360 +
        // 1440 = 1800 twips and its line edit at 600 + 1440 = 2040.
        const int left = index % 2 == 0 ? 120 : 1560;
        auto* send = place(new QPushButton(QStringLiteral("Senden"), fr_simSS_),
                           QStringLiteral("atcommand_%1").arg(index),
                           twipsRect(left, 360 + 720 * row, 1215, 255));
        attxt_[index] = place(new QLineEdit(fr_simSS_), QStringLiteral("attxt_%1").arg(index),
                              twipsRect(left, 600 + 720 * row, 1215, 285));
        // index is captured by value, so each button sends the line beside it.
        connect(send, &QPushButton::clicked, this, [this, index] { atcommand_Click(index); });
    }
}

void SIM::buildButtons() {
    auto* clear = place(new QPushButton(QStringLiteral("Fenster löschen"), this),
                        QStringLiteral("Command18"), twipsRect(1200, 5760, 1455, 375));
    auto* quit = place(new QPushButton(QStringLiteral("Beenden"), this),
                       QStringLiteral("Command17"), twipsRect(3360, 5760, 1335, 375));
    connect(clear, &QPushButton::clicked, this, &SIM::Command18_Click);
    // Closing goes through closeEvent, which refuses while the trace is on.
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
    // Where the log file is: the user looks for it after the trace.
    lb_datei_ =
        place(new QLabel(this), QStringLiteral("lb_datei"), twipsRect(120, 6210, 8565, 315));
    // Selectable, so the path can be copied from the label.
    lb_datei_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* save = place(new QPushButton(QStringLiteral("Speichern…"), this),
                       QStringLiteral("cmdSpeichern"), twipsRect(4770, 5760, 975, 375));
    connect(save, &QPushButton::clicked, this, &SIM::chooseSaveFile);
}

void SIM::buildFindBar() {
    // The bar is in no layout; placeBoxAndFindBar gives it its geometry.
    findBar_ = new FindBar(*WTxD_, this);
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, &SIM::openFindBar);
    // Escape anywhere in the window closes the bar; dismiss does nothing when it is already
    // hidden.
    auto* escape = new QShortcut(Qt::Key_Escape, this);
    connect(escape, &QShortcut::activated, findBar_, &FindBar::dismiss);
    connect(findBar_, &FindBar::closed, this, &SIM::placeBoxAndFindBar);
}

void SIM::openFindBar() {
    findBar_->open();
    placeBoxAndFindBar();
}

// The open search bar takes the bottom of the box's place, so the box shows
// a few lines less instead of the window growing.
void SIM::placeBoxAndFindBar() {
    if (findBar_->isHidden()) {
        WTxD_->setGeometry(kBoxRect);
        return;
    }
    // With a bar 30 pixels high the box loses its bottom 30 pixels and the bar fills exactly them,
    // from bottom + 1 - 30 down.
    const int barHeight = findBar_->sizeHint().height();
    WTxD_->setGeometry(kBoxRect.adjusted(0, 0, 0, -barHeight));
    findBar_->setGeometry(kBoxRect.left(), kBoxRect.bottom() + 1 - barHeight, kBoxRect.width(),
                          barHeight);
}

void SIM::chooseSaveFile() {
    auto* dialog = new QFileDialog(this, QStringLiteral("Verkehr speichern"));
    dialog->setObjectName(QStringLiteral("speichernDialog"));
    // Deleted when it closes; open() returns at once, and saveBoxText runs only when a file is
    // chosen.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter(QStringLiteral("Textdateien (*.txt);;Alle Dateien (*)"));
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->selectFile(QStringLiteral("Verkehr.txt"));
    connect(dialog, &QFileDialog::fileSelected, this, &SIM::saveBoxText);
    dialog->open();
}

// The box's text as it shows, in UTF-8, one line break per line. Written to
// a temporary file first, so a failure leaves no half-written file behind.
void SIM::saveBoxText(const QString& path) {
    QSaveFile file(path);
    // errno is cleared first, so a value left by an earlier call is not shown as this failure's
    // cause; when nothing sets it, QSaveFile's own error text is shown.
    errno = 0;
    if (file.open(QIODevice::WriteOnly) && file.write(WTxD_->toPlainText().toUtf8()) >= 0 &&
        file.commit())
        return;
    const int cause = errno;
    messages::show(QStringLiteral("Die Datei %1 lässt sich nicht schreiben (%2).")
                       .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()),
                            cause != 0 ? systemerrors::text(cause) : file.errorString()),
                   QStringLiteral("Speichern"));
}

void SIM::Form_Load() {
    traffic().restartElapsedTimes();
}

void SIM::o_trace_Click() {
    // The switch stays as it was: nothing may go out while a reply is awaited.
    if (windowlink::exchanges().refuseWhileBusy()) {
        // Blocking the group's signals keeps the reset below from calling o_trace_Click again.
        const QSignalBlocker blocker(o_trace_[0]->group());
        // The option that matches the link's actual trace state is checked again.
        o_trace_[link().traceOn() ? 1 : 0]->setChecked(true);
        return;
    }
    // The option now checked decides which way the trace goes.
    if (o_trace_[0]->isChecked())
        switchTraceOff();
    else
        switchTraceOn();
}

void SIM::switchTraceOff() {
    link().setTraceOn(false);
    // The handle is taken out of the traffic before the file is closed, so the traffic holds no
    // handle to a closed file.
    const int traceFile = traffic().traceFile();
    traffic().setTraceFile(0);
    textfiles::close(traceFile);
    // Only a file that was opened is named; traceFilePath_ is empty after a failed open.
    if (!traceFilePath_.isEmpty())
        lb_datei_->setText(QStringLiteral("Aufzeichnung gespeichert: %1").arg(traceFilePath_));
    fr_simSS_->hide();
    traffic().setTraceOptionSelected(false);
    link().Senden(QByteArrayLiteral("\x02T=0\x03"), QStringLiteral("Trace ausgeschaltet"));
}

void SIM::switchTraceOn() {
    link().setTraceOn(true);
    openTraceFile();
    // Only in manufacturer mode do the command lines appear with the trace.
    if (allgemein().ManufacturerMode)
        fr_simSS_->show();
    traffic().setTraceOptionSelected(true);
    link().Senden(QByteArrayLiteral("\x02T=1\x03"), QStringLiteral("Trace eingeschaltet"));
}

// A log file that cannot be created does not keep the trace off: the
// handset's trace is still shown in the traffic box.
void SIM::openTraceFile() {
    Allgemein& g = allgemein();
    // The name comes from today's short date and the seconds since midnight; unusedName gets a
    // test for existing files, so it can pick a name no file has yet.
    const QString name =
        tracefile::traceFileName(daytime::shortDate(), double(daytime::secondsSinceMidnight()));
    g.FileName = tracefile::unusedName(
        name, [](const QString& candidate) { return QFileInfo::exists(candidate); });
    const int traceFile = textfiles::freeFile();
    // The full path is kept for the labels; a failed open clears it again.
    traceFilePath_ = QDir::current().absoluteFilePath(g.FileName);
    // A set ErrorResult means the open failed, and its description goes into the message.
    if (ErrorResult failure = textfiles::openForOutput(traceFile, g.FileName)) {
        traceFilePath_.clear();
        lb_datei_->setText(QStringLiteral("Keine Aufzeichnungsdatei"));
        messages::show(QStringLiteral("Die Aufzeichnungsdatei %1 lässt sich nicht anlegen:\r%2\r"
                                      "Der Trace läuft ohne Datei.")
                           .arg(QDir::current().absoluteFilePath(g.FileName), failure->description),
                       QStringLiteral("Trace"));
        return;
    }
    // The traffic gets the handle only after the file is open.
    traffic().setTraceFile(traceFile);
    lb_datei_->setText(QStringLiteral("Aufzeichnung in %1").arg(traceFilePath_));
}

void SIM::atcommand_Click(int index) {
    if (windowlink::exchanges().refuseWhileBusy())
        return;
    // Each character becomes one Latin-1 byte; characters outside Latin-1 do not go out as typed.
    const QByteArray command = attxt_[index]->text().toLatin1();
    // command is captured by reference, which holds because send is called only within this
    // method.
    const auto send = [&command] { return link().SendenAT(command); };
    // A registration typed here changes the handset as the main window's
    // does; any other line only talks to the radio module.
    if (service::isRegistration(command))
        windowsends::send(operations::registrationIntent(), send);
    else
        send();
}

void SIM::Command18_Click() {
    // Both the box's log and the link's receive buffer are emptied.
    traffic().log().clear();
    link().clearReceive();
}

void SIM::closeEvent(QCloseEvent* event) {
    if (link().traceOn()) {
        messages::traceIsOn();
        // Ignoring the event keeps the window open while the trace is on.
        event->ignore();
        return;
    }
    event->accept();
    forms::forget(this);
}
