// The main window's service functions: rest position, test of areas, DECT
// power, DECT registration and the calibration of the position sensor.

#include "app/Start.h"

#include "link/DeviceLink.h"
#include "link/ServiceCommands.h"
#include "platform/Forms.h"
#include "platform/Messages.h"
#include "shared/Allgemein.h"
#include "trace/SIM.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

void Start::connectServiceFrames() {
    connect(stb_, &QPushButton::clicked, this, &Start::stb_Click);
    // The two area-test buttons share one handler that is told their index.
    for (int index : {0, 1}) {
        connect(o_testB_[index], &QRadioButton::clicked, this,
                [this, index] { o_testB_Click(index); });
        // The event filter lets eventFilter warn when the button gets the focus, before a click
        // can send anything.
        o_testB_[index]->installEventFilter(this);
    }
    connect(o_vdect1_, &QRadioButton::clicked, this, &Start::o_vdect1_Click);
    connect(o_vdect2_, &QRadioButton::clicked, this, &Start::o_vdect2_Click);
    o_vdect2_->installEventFilter(this);
    connect(fr_Pin_->findChild<QPushButton*>(QStringLiteral("Command3")), &QPushButton::clicked,
            this, &Start::Command3_Click);
    connect(fr_kal_->findChild<QPushButton*>(QStringLiteral("Command5")), &QPushButton::clicked,
            this, &Start::Command5_Click);
}

bool Start::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == o_testB_[0] || watched == o_testB_[1])
            o_testB_GotFocus();
        else if (watched == o_vdect2_)
            o_vdect2_GotFocus();
    }
    // The event is always passed on, so the widgets still take their focus normally.
    return QMainWindow::eventFilter(watched, event);
}

void Start::sendServiceCommand(const service::Command& command) {
    // Senden sends whatever TxText and SendStatusText hold at the time of the call, so both must
    // be set before it runs.
    allgemein().TxText = command.frame;
    allgemein().SendStatusText = command.acknowledged;
    link_->Senden();
}

void Start::stb_Click() {
    setStatus(QString());
    if (allgemein().TraceOn) {
        msg_modus();
        return;
    }
    // Sending is refused while the trace is on; the user only gets the warning.
    sendServiceCommand(service::restPosition());
}

// "Aus" is the first button of the pair.
void Start::o_testB_Click(int) {
    if (allgemein().TraceOn) {
        msg_modus();
        // The pair is reset to "Aus", so the buttons do not show a state that was never sent.
        o_testB_[0]->setChecked(true);
        return;
    }
    // When "Aus" is not checked, the areas test is switched on, as testOfAreas(true).
    sendServiceCommand(service::testOfAreas(!o_testB_[0]->isChecked()));
}

void Start::o_testB_GotFocus() {
    if (!allgemein().TraceOn)
        return;
    msg_modus();
    // Focus alone already warns and selects "Aus" while the trace is on.
    o_testB_[0]->setChecked(true);
}

void Start::o_vdect1_Click() {
    setStatus(QString());
    sendServiceCommand(service::dectPower(true));
}

void Start::o_vdect2_Click() {
    // With the trace on, getting the focus has warned and chosen "Ein"
    // again; a click that still completes must not switch the power off.
    if (allgemein().TraceOn) {
        o_vdect1_->setChecked(true);
        return;
    }
    setStatus(QString());
    sendServiceCommand(service::dectPower(false));
}

void Start::o_vdect2_GotFocus() {
    if (!allgemein().TraceOn)
        return;
    msg_modus();
    o_vdect1_->setChecked(true);
}

void Start::Command3_Click() {
    setStatus(QString());
    // Bytes left over from earlier exchanges are dropped before the registration goes out.
    allgemein().RxBuffer.clear();
    // The dialogue with the radio module is read in the traffic box.
    forms::show<SIM>();
    const QByteArray pin = PIN_->text().toLatin1();
    // The link gets the PIN before the frame goes out; the frame is built from the same Latin-1
    // bytes.
    link_->setRegistrationPin(pin);
    allgemein().TxText = service::registrationCommand(pin);
    allgemein().SendStatusText = QStringLiteral("Anmeldung gesendet");
    // This goes out through SendenAT, not sendServiceCommand.
    link_->SendenAT();
}

void Start::Command5_Click() {
    if (allgemein().TraceOn) {
        msg_modus();
        return;
    }
    setStatus(QString());
    // The old value is cleared first, so a failed or missing reply never leaves a stale reading on
    // screen.
    kalwert_->clear();
    // When no reply comes back, nothing more is shown and the field stays empty.
    if (const std::optional<QByteArray> reply = link_->requestCalibration())
        showCalibration(*reply);
}

void Start::showCalibration(const QByteArray& reply) {
    const service::CalibrationResult result = service::evaluateCalibration(reply);
    // A refusal, or an acknowledgement too short to carry a value, beeps and reports the error,
    // and the cleared field stays empty.
    if (result.outcome != service::CalibrationOutcome::Value) {
        messages::beep();
        setStatus(QStringLiteral("Fehler Kalibrierung"));
        return;
    }
    setStatus(QStringLiteral("Kalibrierung ok"));
    kalwert_->setText(QString::number(result.value));
}
