/*
 * The parameter window edits a handset's parameter set, receives it, sends it, checks it, and
 * loads it from or saves it to .ini files. Every entry and option pair writes straight into set_,
 * so set_ always holds what the window shows. A send goes through tx_par, which corrects and shows
 * the values, then hands them to windowsends::send and DeviceLink::SendenParameter. After the
 * parameter exchange is acknowledged, checkWhatWasSent requests the identity and compares the
 * read-back with the set that was sent. Form_Load must run after construction: it makes the signal
 * connections, does the first receive and shows the frames.
 */
#include "windows/parameters/Parameter.h"

#include "engine/link/DeviceLink.h"
#include "engine/link/IdentityReply.h"
#include "engine/link/LinkTexts.h"
#include "engine/operations/Intents.h"
#include "engine/params/ParameterFile.h"
#include "engine/record/Origin.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/Controls.h"
#include "windows/controls/Forms.h"
#include "windows/controls/Messages.h"
#include "windows/controls/Twips.h"
#include "windows/controls/WindowExchanges.h"
#include "windows/controls/WindowLink.h"
#include "windows/controls/WindowSends.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <optional>

namespace {

// Columns inside the frames: captions from the left edge, entries and
// option pairs lined up behind them.
constexpr int kCaptionLeft = 120;
constexpr int kCaptionWidth = 2895;
constexpr int kEntryLeft = 3120;
constexpr int kPairLeft = 1800;
constexpr int kPairSpacing = 960;
// setMaxLength also cuts text that is set from code, so showEntries passes these same limits to
// controls::showWhole instead of setting the text directly.
constexpr int kCallNumberTypingLimit = 22;
constexpr int kNumberTypingLimit = 2;
constexpr int kDelayTypingLimit = 3;

using controls::place;

QLabel* caption(QWidget* frame, const QString& text, int top) {
    return place(new QLabel(text, frame), QString(),
                 twipsRect(kCaptionLeft, top, kCaptionWidth, 255));
}

// Every parameter frame starts hidden; only chooseFrames shows them, and it does so only for
// manufacturer mode or a known device option.
QGroupBox* parameterFrame(QWidget* parent, const QString& name, const QRect& rect) {
    auto* frame = place(new QGroupBox(parent), name, rect);
    frame->hide();
    return frame;
}

QString parameterFileTitle() {
    return QStringLiteral("Parameterdatei");
}

// The folder of the last parameter file saved or loaded while the tool runs;
// before that, the working directory, where the tool keeps its other files.
// Qt's own memory of the last folder is not used: it outlives the run and may
// point anywhere.
QString& lastParameterFolder() {
    // This is a function-local static, so one folder is shared by every Parameter window for the
    // rest of the process. It stays empty until the first successful save or load.
    static QString folder;
    return folder;
}

QString parameterFolder() {
    const QString& last = lastParameterFolder();
    // The working directory is used when nothing was remembered yet, and also when the remembered
    // folder has been removed since.
    return !last.isEmpty() && QDir(last).exists() ? last : QDir::currentPath();
}

void rememberParameterFolder(const QString& path) {
    // The folder is stored, not the file: "/data/a.ini" is remembered as "/data".
    lastParameterFolder() = QFileInfo(path).absolutePath();
}

// What the window holds before anything is received; its controls are
// built showing it.
params::ParameterEntries initialSet() {
    params::ParameterEntries set;
    // The builders read these texts to fill the entry boxes, so the boxes and set_ agree before
    // any binding exists.
    set.anr1 = set.anr2 = QStringLiteral("0");
    set.abt2 = set.abt3 = set.feld = QStringLiteral("05");
    set.tsna = QStringLiteral("01");
    set.tlage = set.truhe = QStringLiteral("015");
    return set;
}

} // namespace

bool Parameter::Switch::on() const {
    // checkedId() returns -1 when no button is checked, so that case reads as off.
    return pair->checkedId() == 0;
}

void Parameter::Switch::select(bool on) const {
    // The group is exclusive, so checking one button unchecks the other; idToggled then fires and
    // the binding writes the choice into set_.
    pair->button(on ? 0 : 1)->setChecked(true);
}

// set_ must be initialised before buildControls, because the builders read its entries. Binding
// comes last, because it needs the control pointers that the builders fill in.
Parameter::Parameter() : set_(initialSet()) {
    setWindowTitle(QStringLiteral("Parameter"));
    setFixedSize(twips(9120), twips(7080));
    buildControls();
    bindControlsToSet();
}

// Each control edits its entry of the set, however its value changes.
void Parameter::bindControlsToSet() {
    // A pointer to member lets one lambda serve every text entry. textChanged also fires for text
    // set from code, so received or loaded values reach set_ the same way typed ones do.
    const auto edits = [this](QLineEdit* box, QString params::ParameterEntries::*entry) {
        connect(box, &QLineEdit::textChanged, this,
                [this, entry](const QString& text) { set_.*entry = text; });
    };
    edits(anr1_, &params::ParameterEntries::anr1);
    edits(anr2_, &params::ParameterEntries::anr2);
    edits(abt2_, &params::ParameterEntries::abt2);
    edits(abt3_, &params::ParameterEntries::abt3);
    edits(tsna_, &params::ParameterEntries::tsna);
    edits(feld_, &params::ParameterEntries::feld);
    edits(tlage_, &params::ParameterEntries::tlage);
    edits(truhe_, &params::ParameterEntries::truhe);
    const auto switches = [this](Switch pair, bool params::ParameterEntries::*entry) {
        // On any toggle of either button, the entry is rewritten from the group's current choice
        // rather than from the signal's arguments.
        connect(pair.pair, &QButtonGroup::idToggled, this,
                [this, pair, entry] { set_.*entry = pair.on(); });
    };
    switches(o_alarm_, &params::ParameterEntries::alarm);
    switches(o_lage_, &params::ParameterEntries::lage);
    switches(o_ruhe_, &params::ParameterEntries::ruhe);
    switches(o_rscan_, &params::ParameterEntries::rscan);
}

void Parameter::buildControls() {
    buildSerialNumberFrame();
    buildParameterFrame();
    buildStatusBar();
}

void Parameter::buildSerialNumberFrame() {
    auto* frame =
        place(new QGroupBox(this), QStringLiteral("fr_snr"), twipsRect(240, 120, 8640, 615));
    place(new QLabel(QStringLiteral("Seriennummer :"), frame), QStringLiteral("Label1"),
          twipsRect(kCaptionLeft, 240, 1455, 255));
    // The serial number is a read-only label with no binding; setSerialNumber writes both the
    // label and set_.snr.
    snr_ = controls::valueLabel(frame, QStringLiteral("snr"), twipsRect(1800, 180, 2055, 315));
}

void Parameter::buildParameterFrame() {
    auto* parameters = place(new QGroupBox(QStringLiteral("Parameter"), this),
                             QStringLiteral("FPara"), twipsRect(240, 840, 8640, 5160));
    buildLeftColumn(parameters);
    buildRightColumn(parameters);
    buildButtons(parameters);
}

QLineEdit* Parameter::numberBox(QWidget* frame, const QString& name, const QString& text,
                                int maxLength, const QRect& rect) {
    // The initial text is set before the length limit, and every initial value fits within it.
    auto* box = place(new QLineEdit(text, frame), name, rect);
    box->setMaxLength(maxLength);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

// Index 0 "Ein", index 1 "Aus"; "Ein" is selected at creation.
Parameter::Switch Parameter::switchPair(QWidget* frame, const QString& name, int top) {
    auto* pair = new QButtonGroup(frame);
    for (int index : {0, 1}) {
        auto* button = place(
            new QRadioButton(index == 0 ? QStringLiteral("Ein") : QStringLiteral("Aus"), frame),
            QStringLiteral("%1_%2").arg(name).arg(index),
            twipsRect(kPairLeft + index * kPairSpacing, top, 855, 255));
        pair->addButton(button, index);
    }
    // Checked before bindControlsToSet connects the group, so this initial choice writes nothing
    // into set_.
    pair->button(0)->setChecked(true);
    return {pair};
}

void Parameter::buildLeftColumn(QGroupBox* parameters) {
    fr_anr_ = parameterFrame(parameters, QStringLiteral("fr_anr"), twipsRect(120, 240, 4095, 1035));
    caption(fr_anr_, QStringLiteral("Alarm-Rufnummer 1:"), 240);
    anr1_ = place(new QLineEdit(set_.anr1, fr_anr_), QStringLiteral("anr1"),
                  twipsRect(kPairLeft, 180, 2175, 315));
    // Call numbers are plain left-aligned entries with their own longer limit, not centred number
    // boxes.
    anr1_->setMaxLength(kCallNumberTypingLimit);
    caption(fr_anr_, QStringLiteral("Alarm-Rufnummer 2:"), 660);
    anr2_ = place(new QLineEdit(set_.anr2, fr_anr_), QStringLiteral("anr2"),
                  twipsRect(kPairLeft, 600, 2175, 315));
    anr2_->setMaxLength(kCallNumberTypingLimit);

    fr_rscan_ =
        parameterFrame(parameters, QStringLiteral("fr_rscan"), twipsRect(120, 1380, 4095, 1515));
    caption(fr_rscan_, QStringLiteral("Radio Scan   "), 240);
    o_rscan_ = switchPair(fr_rscan_, QStringLiteral("o_rscan"), 240);
    caption(fr_rscan_, QStringLiteral("Abtastrate GELB (05 ... 99 s):"), 660);
    abt2_ = numberBox(fr_rscan_, QStringLiteral("abt2"), set_.abt2, kNumberTypingLimit,
                      twipsRect(kEntryLeft, 600, 615, 315));
    caption(fr_rscan_, QStringLiteral("Abtastrate GRÜN (05 ... 99 s):"), 1080);
    abt3_ = numberBox(fr_rscan_, QStringLiteral("abt3"), set_.abt3, kNumberTypingLimit,
                      twipsRect(kEntryLeft, 1020, 615, 315));

    fr_feld_ =
        parameterFrame(parameters, QStringLiteral("fr_feld"), twipsRect(120, 3000, 4095, 615));
    caption(fr_feld_, QStringLiteral("Feldstärke Minimum : "), 240);
    feld_ = numberBox(fr_feld_, QStringLiteral("feld"), set_.feld, kNumberTypingLimit,
                      twipsRect(kEntryLeft, 180, 615, 315));
}

void Parameter::buildRightColumn(QGroupBox* parameters) {
    fr_alarm_ =
        parameterFrame(parameters, QStringLiteral("fr_alarm"), twipsRect(4320, 240, 4200, 615));
    caption(fr_alarm_, QStringLiteral("Alarmtaste:"), 240);
    o_alarm_ = switchPair(fr_alarm_, QStringLiteral("o_alarm"), 240);

    fr_sna_ = parameterFrame(parameters, QStringLiteral("fr_sna"), twipsRect(4320, 900, 4200, 615));
    caption(fr_sna_, QStringLiteral("Scharf nach Alarm (1...30 min): "), 240);
    tsna_ = numberBox(fr_sna_, QStringLiteral("tsna"), set_.tsna, kNumberTypingLimit,
                      twipsRect(kEntryLeft, 180, 615, 315));

    fr_lage_ =
        parameterFrame(parameters, QStringLiteral("fr_lage"), twipsRect(4320, 1560, 4200, 1035));
    caption(fr_lage_, QStringLiteral("Lagealarm:"), 240);
    o_lage_ = switchPair(fr_lage_, QStringLiteral("o_lage"), 240);
    caption(fr_lage_, QStringLiteral("Zeit bis Lagealarm: (15 ... 900 s)  "), 660);
    tlage_ = numberBox(fr_lage_, QStringLiteral("tlage"), set_.tlage, kDelayTypingLimit,
                       twipsRect(kEntryLeft, 600, 735, 315));

    fr_ruhe_ =
        parameterFrame(parameters, QStringLiteral("fr_ruhe"), twipsRect(4320, 2640, 4200, 1035));
    caption(fr_ruhe_, QStringLiteral("Ruhealarm:"), 240);
    o_ruhe_ = switchPair(fr_ruhe_, QStringLiteral("o_ruhe"), 240);
    caption(fr_ruhe_, QStringLiteral("Zeit bis Ruhealarm: (15 ... 900 s)  "), 660);
    truhe_ = numberBox(fr_ruhe_, QStringLiteral("truhe"), set_.truhe, kDelayTypingLimit,
                       twipsRect(kEntryLeft, 600, 735, 315));
}

void Parameter::buildButtons(QGroupBox* parameters) {
    auto* receive = place(new QPushButton(QStringLiteral("Empfangen"), parameters),
                          QStringLiteral("Command1"), twipsRect(600, 3840, 1695, 495));
    auto* send = place(new QPushButton(QStringLiteral("Senden"), parameters),
                       QStringLiteral("Command18"), twipsRect(3480, 3840, 1695, 495));
    auto* quit = place(new QPushButton(QStringLiteral("Beenden"), parameters),
                       QStringLiteral("Command2"), twipsRect(6360, 3840, 1695, 495));
    connect(receive, &QPushButton::clicked, this, &Parameter::Command1_Click);
    connect(send, &QPushButton::clicked, this, &Parameter::Command18_Click);
    // Closing runs closeEvent, which hands the form to forms::forget.
    connect(quit, &QPushButton::clicked, this, &QWidget::close);

    // A row of their own below: the file buttons beside what they resemble,
    // loading under receiving and saving under sending.
    auto* load = place(new QPushButton(QStringLiteral("Laden…"), parameters),
                       QStringLiteral("cmdLaden"), twipsRect(600, 4440, 1695, 495));
    auto* save = place(new QPushButton(QStringLiteral("Speichern…"), parameters),
                       QStringLiteral("cmdSpeichern"), twipsRect(3480, 4440, 1695, 495));
    connect(load, &QPushButton::clicked, this, &Parameter::cmdLaden_Click);
    connect(save, &QPushButton::clicked, this, &Parameter::cmdSpeichern_Click);
}

void Parameter::buildStatusBar() {
    status_ = controls::statusBar(this, twipsRect(240, 6120, 8640, 735));
}

void Parameter::Form_Load() {
    // The connections are made here, so they exist only after Form_Load. With the trace on, the
    // function returns before chooseFrames, and every parameter frame stays hidden.
    connect(&windowlink::exchanges(), &WindowExchanges::parameterStatusChanged, this,
            &Parameter::setStatus);
    connect(&link(), &DeviceLink::exchangeEnded, this, &Parameter::checkWhatWasSent);
    show();
    setStatus(QString());
    if (link().traceOn()) {
        msg_modus();
        return;
    }
    receive();
    chooseFrames();
}

// Which frames the device option offers; chosen once, when the window opens.
void Parameter::chooseFrames() {
    struct Row {
        bool scan, field, positionAndRest;
    };
    std::optional<Row> row;
    const QString& option = windowlink::exchanges().deviceOption();
    // Manufacturer mode or option "D" shows every frame. "M" hides the scan and field-strength
    // frames, and "B" also hides the position and rest alarms. Any other option returns before
    // showing anything.
    if (allgemein().ManufacturerMode || option == QLatin1String("D"))
        row = Row{true, true, true};
    else if (option == QLatin1String("M"))
        row = Row{false, false, true};
    else if (option == QLatin1String("B"))
        row = Row{false, false, false};
    if (!row)
        return;
    // These three frames are shown for every option that reaches this point.
    for (QGroupBox* always : {fr_anr_, fr_alarm_, fr_sna_})
        always->show();
    fr_rscan_->setVisible(row->scan);
    fr_feld_->setVisible(row->field);
    fr_lage_->setVisible(row->positionAndRest);
    fr_ruhe_->setVisible(row->positionAndRest);
}

void Parameter::receive() {
    windowlink::exchanges().EmpfangP();
}

DeviceLink& Parameter::link() {
    return windowlink::link();
}

// Says so in this window too, where the user clicked.
bool Parameter::refuseWhileBusy() {
    // The refusal text comes from WindowExchanges and is put in this window's own status line.
    const std::optional<exchange::Refusal> reason = windowlink::exchanges().refuseWhileBusy();
    if (!reason)
        return false;
    setStatus(WindowExchanges::refusalText(*reason));
    return true;
}

// The same warning as the main window's.
void Parameter::msg_modus() {
    messages::traceIsOn();
}

void Parameter::Command1_Click() {
    if (refuseWhileBusy())
        return;
    setStatus(QString());
    if (link().traceOn()) {
        msg_modus();
        return;
    }
    receive();
}

void Parameter::Command18_Click() {
    if (refuseWhileBusy())
        return;
    setStatus(QString());
    if (link().traceOn()) {
        msg_modus();
        return;
    }
    // set_.snr holds the identity from the last receive; a value that wire::windowsTakeAsIdentity
    // does not accept stops the send before anything goes out.
    if (!wire::windowsTakeAsIdentity(set_.snr)) {
        messages::show(linktexts::noValidSerialNumber());
        return;
    }
    // The handset's acknowledgement shows it in the main window's status line.
    const SendResult result = tx_par(linktexts::parametersSent(), Sent::ParameterSet);
    // Only these two results change the status. PortFailed leaves the line blank, as it was
    // cleared above.
    if (result == SendResult::CallNumberRefused) {
        messages::beep();
        setStatus(callNumberRefusal());
        return;
    }
    if (result == SendResult::HandedToPort) {
        setStatus(linktexts::parametersSent());
        // The snapshot is taken after tx_par has shown the corrected values, and the
        // acknowledgement step waits for the Parameter exchange to end.
        check_ = Check{Check::Step::Acknowledgement, set_};
    }
}

// Saving and loading do not touch the line, so they work with the trace on.
void Parameter::cmdSpeichern_Click() {
    setStatus(QString());
    // Saving applies the same call-number rule as sending, so a saved file never holds a number
    // that a send would refuse.
    if (const QString refusal = callNumberRefusal(); !refusal.isEmpty()) {
        messages::beep();
        setStatus(refusal);
        return;
    }
    const std::optional<QString> path = chooseParameterFile(FileUse::Save);
    if (!path)
        return;
    // An empty string from saveParameterFile means the file was written.
    if (const QString failure = params::saveParameterFile(*path, set_); !failure.isEmpty()) {
        messages::show(failure, parameterFileTitle());
        return;
    }
    rememberParameterFolder(*path);
    setStatus(QStringLiteral("Parameter gespeichert: %1").arg(QFileInfo(*path).fileName()));
}

// Only fills the entries: the user checks them and sends with "Senden".
void Parameter::cmdLaden_Click() {
    setStatus(QString());
    const std::optional<QString> path = chooseParameterFile(FileUse::Load);
    if (!path)
        return;
    const params::LoadedParameterFile loaded = params::loadParameterFile(*path);
    if (!loaded.entries) {
        messages::show(loaded.refusal, parameterFileTitle());
        return;
    }
    params::ParameterEntries shown = *loaded.entries;
    // A file's serial number never replaces the identity read from the handset on the port.
    shown.snr = set_.snr;
    showEntries(shown);
    // The file's name, the SHA-256 of its raw text and the entries as shown are kept for intentOf,
    // which names the file in the send's intent.
    loaded_ = LoadedFile{QFileInfo(*path).fileName(), record::bytesSha256(loaded.text), shown};
    rememberParameterFolder(*path);
    setStatus(QStringLiteral("Parameter geladen: %1").arg(QFileInfo(*path).fileName()));
}

std::optional<QString> Parameter::chooseParameterFile(FileUse use) {
    const bool saving = use == FileUse::Save;
    // On the heap: should the window go while the dialog is open, the dialog
    // goes with it and nothing of either is touched afterwards.
    // Given its folder from the start, so that it never lists another.
    QPointer<QFileDialog> dialog = new QFileDialog(
        this, saving ? QStringLiteral("Parameter speichern") : QStringLiteral("Parameter laden"),
        parameterFolder());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter(QStringLiteral("Parameterdateien (*.ini)"));
    dialog->setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (saving)
        dialog->setDefaultSuffix(QStringLiteral("ini"));
    // exec() runs a nested event loop. If the window is destroyed meanwhile, the dialog goes with
    // it as its child and the QPointer becomes null.
    const bool chosen = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    // The dialog is deleted at once; otherwise every call would leave another child dialog under
    // the window.
    delete dialog;
    // Cancelling, or accepting with nothing selected, yields no path.
    if (!chosen || files.isEmpty())
        return std::nullopt;
    return files.first();
}

QString Parameter::callNumberRefusal() const {
    return params::callNumberRefusal({set_.anr1, set_.anr2});
}

Parameter::SendResult Parameter::tx_par(const QString& successText, Sent what) {
    // The call numbers are checked before any correction, so a refused send changes neither the
    // boxes nor set_.
    if (!callNumberRefusal().isEmpty())
        return SendResult::CallNumberRefused;
    const params::ParameterEntries sent = params::corrected(set_);
    // The corrected values are put into the boxes, so the user sees exactly what goes to the
    // handset.
    showEntries(sent);
    const bool handedToPort = windowsends::send(intentOf(sent, what), [&] {
        return link().SendenParameter(params::encodeRecord(sent), successText);
    });
    return handedToPort ? SendResult::HandedToPort : SendResult::PortFailed;
}

// Named as krn-pp names the same send: "write", or "write --identity …" for
// the main window's identity.
operations::SendIntent Parameter::intentOf(const params::ParameterEntries& sent, Sent what) const {
    // Only an identity send puts the serial number into the command. The last argument is true
    // only for a parameter set.
    operations::SendIntent intent = operations::writeIntent(
        sent, operations::writeCommand(what == Sent::Identity ? sent.snr : QString()),
        what == Sent::ParameterSet);
    if (loaded_) {
        params::ParameterEntries asLoaded = params::corrected(loaded_->entries);
        asLoaded.snr = sent.snr;
        // The file is named only while the corrected file values still equal what is sent. If the
        // user loads a file and then changes a time in the window, the differences are non-empty
        // and the intent carries no file name or hash.
        if (params::differences(asLoaded, sent).isEmpty()) {
            intent.file = loaded_->name;
            intent.fileSha256 = loaded_->sha256;
        }
    }
    return intent;
}

// The line carries no checksum: once the handset has acknowledged the set,
// it is read back (without touching the entries) and compared with what was
// sent.
void Parameter::checkWhatWasSent(const exchange::Ended& ended) {
    if (!check_)
        return;
    // Each step accepts only its own exchange kind, so unrelated exchanges pass without touching
    // check_; an Identity ending during the acknowledgement step is ignored.
    const bool acknowledgement =
        check_->step == Check::Step::Acknowledgement && ended.kind == exchange::Kind::Parameter;
    const bool readBack =
        check_->step == Check::Step::ReadBack && ended.kind == exchange::Kind::Identity;
    if (!acknowledgement && !readBack)
        return;
    if (ended.outcome != exchange::Outcome::Acknowledged) {
        // A failed acknowledgement only drops the check. A failed read-back also tells the user
        // that the set went out but could not be checked.
        if (readBack)
            setStatus(QStringLiteral("Parameter gesendet, Prüfung nicht möglich"));
        check_.reset();
        return;
    }
    if (acknowledgement) {
        check_->step = Check::Step::ReadBack;
        // If the identity request cannot be handed to the port, the check is abandoned and the
        // status keeps its last text.
        if (!link().requestIdentity())
            check_.reset();
        return;
    }
    showCheck(ended.reply);
}

void Parameter::showCheck(const QByteArray& reply) {
    // check_ is cleared before the comparison, so a later Identity exchange cannot start a second
    // check.
    const params::ParameterEntries sent = std::exchange(check_, std::nullopt)->sent;
    // found starts as a copy of sent; only the identity and what decodeReply applies from the
    // reply overwrite it.
    params::ParameterEntries found = sent;
    if (const std::optional<wire::IdentityReply> identity = wire::splitIdentityReply(reply)) {
        found.snr = identity->identity;
        params::decodeReply(identity->paramReplyText).applyTo(found);
    }
    const QList<params::Difference> differing = params::differences(sent, found);
    if (differing.isEmpty()) {
        setStatus(QStringLiteral("Parameter gesendet und geprüft"));
        return;
    }
    QStringList said;
    // Each difference becomes one phrase: key "tsna" sent "02" and read "01" gives "tsna gesendet
    // 02, gelesen 01"; the phrases are joined with "; ".
    for (const params::Difference& difference : differing)
        said.append(QStringLiteral("%1 gesendet %2, gelesen %3")
                        .arg(difference.key, difference.expected, difference.found));
    messages::beep();
    setStatus(QStringLiteral("Gerät hält andere Werte: ") + said.join(QStringLiteral("; ")));
}

void Parameter::showEntries(const params::ParameterEntries& entries) {
    // The serial number goes through setSerialNumber, because the label has no binding to set_.
    setSerialNumber(entries.snr);
    controls::showWhole(anr1_, entries.anr1, kCallNumberTypingLimit);
    controls::showWhole(anr2_, entries.anr2, kCallNumberTypingLimit);
    // A value loaded from a file may be longer than typing allows; the send
    // corrects it, so it is shown whole rather than cut.
    controls::showWhole(abt2_, entries.abt2, kNumberTypingLimit);
    controls::showWhole(abt3_, entries.abt3, kNumberTypingLimit);
    controls::showWhole(tsna_, entries.tsna, kNumberTypingLimit);
    controls::showWhole(feld_, entries.feld, kNumberTypingLimit);
    controls::showWhole(tlage_, entries.tlage, kDelayTypingLimit);
    controls::showWhole(truhe_, entries.truhe, kDelayTypingLimit);
    o_alarm_.select(entries.alarm);
    o_lage_.select(entries.lage);
    o_ruhe_.select(entries.ruhe);
    o_rscan_.select(entries.rscan);
}

void Parameter::setSerialNumber(const QString& identity) {
    // Written directly, since the label emits no change signal for a binding to catch.
    set_.snr = identity;
    snr_->setText(identity);
}

void Parameter::setStatus(const QString& text) {
    status_->setText(text);
    // A long check result may not fit the line.
    status_->setToolTip(text);
}

QString Parameter::statusText() const {
    return status_->text();
}

void Parameter::closeEvent(QCloseEvent* event) {
    // Closing is never refused; the form is then dropped from the forms registry.
    event->accept();
    forms::forget(this);
}
