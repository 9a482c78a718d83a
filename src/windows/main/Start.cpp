/*
 * Builds the main window, which owns the link, its traffic, the exchanges and the production
 * record, and lends the first three to the other windows for as long as it lives. The constructor
 * wires these together and builds the frames and menus; most of them stay hidden until Form_Load
 * or modus shows what the mode or device option allows. Form_Load opens the port after the first
 * paint or after a fixed delay, whichever comes first, guarded by portOpeningPending_. Closing
 * first lets a list that is still leaving the port finish, then unloads the other windows and
 * finishes the record.
 */
#include "windows/main/Start.h"

#include "engine/link/DeviceLink.h"
#include "engine/link/LinkTexts.h"
#include "engine/link/LinkTraffic.h"
#include "engine/shared/Allgemein.h"
#include "windows/baselist/Basis.h"
#include "windows/controls/Controls.h"
#include "windows/controls/Forms.h"
#include "windows/controls/Messages.h"
#include "windows/controls/Twips.h"
#include "windows/controls/WindowExchanges.h"
#include "windows/controls/WindowFeedback.h"
#include "windows/controls/WindowLink.h"
#include "windows/main/WindowRecord.h"
#include "windows/parameters/Parameter.h"
#include "windows/port/COMxSet.h"
#include "windows/record/Protokoll.h"
#include "windows/trace/SIM.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <chrono>

#include <utility>

namespace {

using namespace std::chrono_literals;

// A window the platform never paints (opened behind another) still gets its
// port this soon.
constexpr auto kLatestPortOpening = 250ms;

using controls::label;
using controls::place;
using controls::valueLabel;

// Every frame starts hidden; modus and applyOptionRow decide which frames appear.
QGroupBox* frame(QWidget* parent, const QString& name, const QString& caption, const QRect& rect) {
    auto* box = place(new QGroupBox(caption, parent), name, rect);
    box->hide();
    return box;
}

QString makerLine() {
    return QStringLiteral("KRN-11 Service- und Parametriersoftware");
}

} // namespace

// Members are built in declaration order: feedback_ comes before link_, which talks through it,
// and exchanges_ and record_ come after link_, which they take.
Start::Start()
    : link_(new DeviceLink(feedback_, this)), traffic_(new LinkTraffic(this)),
      exchanges_(new WindowExchanges(*link_, feedback_, this)),
      record_(new WindowRecord(*link_, this)) {
    link_->setTrafficObserver(traffic_);
    // Lent from here until the destructor's takeBack.
    windowlink::lend(*link_, *traffic_, *exchanges_);
    // A trace file that cannot be written is reported in a message box under the transfer title,
    // with the text for the error's number.
    connect(traffic_, &LinkTraffic::traceFileFailed, this, [this](const RuntimeError& error) {
        feedback_.show(linktexts::errorNumber(error.number), linktexts::transferTitle());
    });
    setWindowTitle(designCaption());
    buildControls();
    buildMenus();
    connect(exchanges_, &WindowExchanges::statusChanged, this, &Start::setStatus);
    connect(exchanges_, &WindowExchanges::identityAccepted, this, &Start::showAcceptedIdentity);
    // Carries out a close that Form_Unload put off while a list was leaving the port.
    // std::exchange clears the flag, so a later port close does not close the window again.
    connect(link_, &DeviceLink::portClosed, this, [this] {
        if (std::exchange(closeWhenPortClosed_, false))
            close();
    });
    // The traffic box belongs to the trace window, which is there (hidden)
    // from the first line on; its load starts the elapsed times afresh.
    // Looked up only when it is gone: lines come by the hundred a second.
    connect(&traffic_->log(), &TrafficLog::appended, this, [this] {
        // traceWindow_ is a QPointer and turns null once the trace window goes, so the next
        // appended line looks it up again.
        if (!traceWindow_)
            traceWindow_ = forms::get<SIM>();
    });
}

// The link goes while the feedback it talks through is still there.
Start::~Start() {
    windowlink::takeBack(*link_);
    // Deleting the link here also takes it out of this window's children, so ~QObject does not
    // delete it a second time.
    delete link_;
}

void Start::buildControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    // The client area has a fixed size, and every control below is placed at an absolute twip
    // rectangle inside it.
    client->setFixedSize(twips(8475), twips(5760));
    setCentralWidget(client);

    buildServiceFrames(client);
    buildIdentityFrame(client);

    empfang_ = place(new QPushButton(QStringLiteral("Empfang"), client), QStringLiteral("empfang"),
                     twipsRect(3240, 3360, 2055, 615));
    // Form_Load shows Empfang and the station notice only outside manufacturer mode.
    empfang_->hide();
    connect(empfang_, &QPushButton::clicked, this, &Start::empfang_Click);

    Lb_Station_ =
        label(client, QStringLiteral("Lb_Station"), QStringLiteral("Station nicht belegt !!!"),
              twipsRect(2040, 1200, 4455, 1530));
    Lb_Station_->setAlignment(Qt::AlignCenter);
    Lb_Station_->setWordWrap(true);
    QFont large(QStringLiteral("Arial"), 24, QFont::Bold);
    Lb_Station_->setFont(large);
    Lb_Station_->hide();

    buildStatusBar(client);
    connectServiceFrames();
}

void Start::buildServiceFrames(QWidget* client) {
    fr_Pin_ = frame(client, QStringLiteral("fr_Pin"), QStringLiteral("Anmeldung"),
                    twipsRect(720, 240, 3255, 975));
    label(fr_Pin_, QStringLiteral("Label15"), QStringLiteral("PIN:"),
          twipsRect(240, 420, 480, 255));
    PIN_ = place(new QLineEdit(fr_Pin_), QStringLiteral("PIN"), twipsRect(840, 360, 1095, 315));
    PIN_->setMaxLength(8);
    place(new QPushButton(QStringLiteral("Senden"), fr_Pin_), QStringLiteral("Command3"),
          twipsRect(2040, 330, 1095, 375));

    stb_ = place(new QPushButton(QStringLiteral("Ruhestellung KRN-11"), client),
                 QStringLiteral("stb"), twipsRect(5040, 360, 2055, 615));
    stb_->hide();

    fr_testB_ = frame(client, QStringLiteral("fr_testB"), QStringLiteral("Test Bereiche"),
                      twipsRect(5040, 1200, 2055, 615));
    o_testB_[0] = place(new QRadioButton(QStringLiteral("Aus"), fr_testB_),
                        QStringLiteral("o_testB_0"), twipsRect(240, 270, 735, 255));
    // Aus starts checked, which matches testOfAreasOn_ starting false.
    o_testB_[0]->setChecked(true);
    o_testB_[1] = place(new QRadioButton(QStringLiteral("Ein"), fr_testB_),
                        QStringLiteral("o_testB_1"), twipsRect(1080, 270, 735, 255));

    fr_kal_ =
        frame(client, QStringLiteral("fr_kal"), QStringLiteral("Kalibrierung des Lagesensors"),
              twipsRect(240, 2040, 3735, 1455));
    auto* hint = label(fr_kal_, QStringLiteral("Label10"),
                       QStringLiteral("KRN in 45°-Vorrichtung legen und 5s warten !!!"),
                       twipsRect(120, 300, 3495, 435));
    hint->setWordWrap(true);
    label(fr_kal_, QStringLiteral("Label7"), QStringLiteral("Wert"), twipsRect(240, 900, 495, 255));
    kalwert_ = valueLabel(fr_kal_, QStringLiteral("kalwert"), twipsRect(840, 840, 855, 315));
    place(new QPushButton(QStringLiteral("Start"), fr_kal_), QStringLiteral("Command5"),
          twipsRect(2280, 810, 1095, 375));

    fr_Vdect_ = frame(client, QStringLiteral("fr_Vdect"), QStringLiteral("DECT Stromversorgung"),
                      twipsRect(360, 3840, 2055, 615));
    o_vdect1_ = place(new QRadioButton(QStringLiteral("Ein"), fr_Vdect_),
                      QStringLiteral("o_vdect1"), twipsRect(240, 270, 735, 255));
    // Ein starts checked, which matches dectPowerOn_ starting true.
    o_vdect1_->setChecked(true);
    o_vdect2_ = place(new QRadioButton(QStringLiteral("Aus"), fr_Vdect_),
                      QStringLiteral("o_vdect2"), twipsRect(1080, 270, 735, 255));
}

void Start::buildIdentityFrame(QWidget* client) {
    fr_SNO_ = frame(client, QStringLiteral("fr_SNO"), QStringLiteral("Seriennummer / Option"),
                    twipsRect(4440, 2040, 3735, 2535));
    label(fr_SNO_, QStringLiteral("Label4"), QStringLiteral("Seriennummer :"),
          twipsRect(120, 360, 1215, 255));
    lb_snr_ = valueLabel(fr_SNO_, QStringLiteral("lb_snr"), twipsRect(1440, 300, 2055, 315));
    label(fr_SNO_, QStringLiteral("Label1"), QStringLiteral("Modell :"),
          twipsRect(120, 780, 1215, 255));
    sr_modell_ =
        place(new QComboBox(fr_SNO_), QStringLiteral("sr_modell"), twipsRect(1440, 720, 1215, 315));
    label(fr_SNO_, QStringLiteral("Label2"), QStringLiteral("Option :"),
          twipsRect(120, 1200, 1215, 255));
    sr_opt_ =
        place(new QComboBox(fr_SNO_), QStringLiteral("sr_opt"), twipsRect(1440, 1140, 735, 315));
    label(fr_SNO_, QStringLiteral("Label3"), QStringLiteral("Nummer :"),
          twipsRect(120, 1620, 1215, 255));
    sr_nr_ =
        place(new QLineEdit(fr_SNO_), QStringLiteral("sr_nr"), twipsRect(1440, 1560, 1215, 315));
    // Limits typing to six characters; Command1_Click still checks the content with
    // serialNumberValid before sending.
    sr_nr_->setMaxLength(6);
    auto* receive = place(new QPushButton(QStringLiteral("Empfangen"), fr_SNO_),
                          QStringLiteral("Command2"), twipsRect(240, 2040, 1455, 375));
    auto* send = place(new QPushButton(QStringLiteral("Senden"), fr_SNO_),
                       QStringLiteral("Command1"), twipsRect(2040, 2040, 1455, 375));
    // Command1 sends the composed identity; Command2 asks the handset for the identity it has.
    connect(send, &QPushButton::clicked, this, &Start::Command1_Click);
    connect(receive, &QPushButton::clicked, this, &Start::Command2_Click);
}

void Start::buildStatusBar(QWidget* client) {
    status_ = controls::statusBar(client, twipsRect(240, 4920, 7935, 735));
}

void Start::buildMenus() {
    QMenu* mDatei = menuBar()->addMenu(QStringLiteral("&Datei"));
    mDatei->setObjectName(QStringLiteral("mDatei"));
    QAction* mProtokoll =
        mDatei->addAction(QStringLiteral("&Protokoll…"), this, [] { forms::show<Protokoll>(); });
    mProtokoll->setObjectName(QStringLiteral("mProtokoll"));
    mDatei->addSeparator();
    // Beenden goes through close(), so closeEvent and Form_Unload decide whether the window may
    // go.
    QAction* mEnde = mDatei->addAction(QStringLiteral("&Beenden"), this, &QWidget::close);
    mEnde->setObjectName(QStringLiteral("mEnde"));

    QAction* mcom =
        menuBar()->addAction(QStringLiteral("&Schnittstelle"), this, &forms::show<COMxSet>);
    mcom->setObjectName(QStringLiteral("mcom"));

    mbasis_ = menuBar()->addAction(QStringLiteral("Basisstationen"), this, &forms::show<Basis>);
    mbasis_->setObjectName(QStringLiteral("mbasis"));
    // Hidden until modus or applyOptionRow shows it.
    mbasis_->setVisible(false);

    mpara_ = menuBar()->addAction(QStringLiteral("Parameter"), this, &Start::openParameterWindow);
    mpara_->setObjectName(QStringLiteral("mpara"));
    mpara_->setVisible(false);

    mtrace_ = menuBar()->addAction(QStringLiteral("Trace"), this, [] { forms::show<SIM>(); });
    mtrace_->setObjectName(QStringLiteral("mtrace"));

    QMenu* service = menuBar()->addMenu(QStringLiteral("Service"));
    service->setObjectName(QStringLiteral("mServiceMenu"));
    mService_ = service->menuAction();
    mService_->setObjectName(QStringLiteral("mService"));
    mService_->setVisible(false);
    QAction* download = service->addAction(QStringLiteral("Download DECT"));
    download->setObjectName(QStringLiteral("DL_DECT"));
    download->setEnabled(false);

    QAction* minfo = menuBar()->addAction(QStringLiteral("&Info"), this, &Start::showInfo);
    minfo->setObjectName(QStringLiteral("minfo"));
}

void Start::Form_Load() {
    // Visible and in front before the port opens, so a port message stands
    // over it and not over the login, which is still on its way out.
    show();
    raise();
    activateWindow();
    QApplication::setActiveWindow(this);
    // Trace starts off, so a close right after start is not refused by the trace warning in
    // Form_Unload.
    link_->setTraceOn(false);
    fillLookupTables(allgemein());
    link_->setSettings(defaultLinkSettings());
    // Opening the port locks it with a file synced to disk, which takes
    // longer than all the rest of the start: it waits for the first frame.
    QTimer::singleShot(kLatestPortOpening, this, &Start::openPortAtStart);

    sr_modell_->addItem(QStringLiteral("KRN11"));
    sr_modell_->setCurrentIndex(0);
    // B, M and D are the options that modus and applyOptionRow act on.
    sr_opt_->addItems({QStringLiteral("B"), QStringLiteral("M"), QStringLiteral("D")});
    sr_opt_->setCurrentIndex(0);

    if (allgemein().ManufacturerMode) {
        // Manufacturer mode shows every frame and menu and ignores the option, which is still
        // empty unless an identity has already been accepted.
        modus(exchanges_->deviceOption());
    } else {
        // Otherwise only Empfang and the "not assigned" notice show, until an accepted identity
        // reply brings an option that modus knows.
        empfang_->show();
        Lb_Station_->show();
    }
}

void Start::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the queued port opening runs only after this frame.
    QMainWindow::paintEvent(event);
    // Queued: this frame is handed to the screen first.
    if (portOpeningPending_)
        QTimer::singleShot(0, this, &Start::openPortAtStart);
}

void Start::openPortAtStart() {
    // The flag is cleared before InitCOM, so neither a later paint nor the timer opens the port a
    // second time.
    if (std::exchange(portOpeningPending_, false))
        link_->InitCOM();
}

// Example: option D shows the test-of-areas frame and the base-station menu; B and M show neither.
// Every option hides the identity, calibration and DECT frames and the Service menu.
void Start::applyOptionRow(const QString& option, bool showTestOfAreas, bool showStations) {
    // Example: option D gives the title "  KRN_PP   (Option D)".
    setWindowTitle(designCaption() + QStringLiteral("   (Option %1)").arg(option));
    Lb_Station_->hide();
    fr_Pin_->show();
    fr_Vdect_->hide();
    fr_SNO_->hide();
    fr_kal_->hide();
    fr_testB_->setVisible(showTestOfAreas);
    stb_->show();
    mpara_->setVisible(true);
    mbasis_->setVisible(showStations);
    mService_->setVisible(false);
}

void Start::modus(const QString& deviceOption) {
    if (allgemein().ManufacturerMode) {
        Lb_Station_->hide();
        for (QWidget* shown : {static_cast<QWidget*>(fr_Pin_), static_cast<QWidget*>(fr_Vdect_),
                               static_cast<QWidget*>(fr_SNO_), static_cast<QWidget*>(fr_kal_),
                               static_cast<QWidget*>(fr_testB_), static_cast<QWidget*>(stb_)})
            shown->show();
        for (QAction* shown : {mpara_, mbasis_, mService_})
            shown->setVisible(true);
        return;
    }
    // Any other option, the empty one included, leaves the window as it is.
    if (deviceOption == QLatin1String("B") || deviceOption == QLatin1String("M"))
        applyOptionRow(deviceOption, false, false);
    else if (deviceOption == QLatin1String("D"))
        applyOptionRow(deviceOption, true, true);
}

void Start::msg_modus() {
    messages::traceIsOn();
}

void Start::setStatus(const QString& text) {
    status_->setText(text);
}

QString Start::statusText() const {
    return status_->text();
}

void Start::openParameterWindow() {
    forms::show<Parameter>();
}

void Start::showInfo() {
    messages::show(makerLine() + QStringLiteral("\rKRN_PP /  V2.1"), QStringLiteral("Information"));
}

bool Start::Form_Unload() {
    // While a trace runs, the close is refused and the trace warning shows instead.
    if (link_->traceOn()) {
        msg_modus();
        return false;
    }
    // Also while the port closes: an opening asked for meanwhile is dropped,
    // and one still waiting for the first frame does not come.
    portOpeningPending_ = false;
    // Asked for first; portClosing then tells whether a list still holds the port open.
    link_->closePort();
    // The list still leaving the port gets its time; the windows stay
    // usable meanwhile, and the tool ends once it is out.
    if (link_->portClosing()) {
        // The portClosed handler in the constructor calls close() again once the port is free.
        closeWhenPortClosed_ = true;
        return false;
    }
    // Each other window is asked to unload in turn; the first one that refuses keeps the main
    // window open.
    for (const QString& window :
         {QStringLiteral("COMxSet"), QStringLiteral("Basis"), QStringLiteral("SIM"),
          QStringLiteral("Parameter"), Protokoll::formName()}) {
        if (!forms::unload(window))
            return false;
    }
    return true;
}

void Start::stopAsked() {
    // The record is told first, so by the time the link's cancel ends the wait, the send under way
    // is already kept as stopped.
    record_->stop();
    link_->cancel();
}

void Start::closeEvent(QCloseEvent* event) {
    if (!Form_Unload()) {
        // An ignored close event leaves the window open, for example while the trace runs or the
        // port is still closing.
        event->ignore();
        return;
    }
    event->accept();
    // Runs only once the close is accepted. After forget, forms::isRegistered(this) is false, so a
    // record reply that arrives later in Command1_Click sends nothing.
    record_->finish();
    forms::forget(this);
}
