// The main window's service functions: rest position, test of areas, DECT
// power, DECT registration and the calibration of the position sensor.

#include "windows/main/Start.h"

#include "engine/link/DeviceLink.h"
#include "engine/link/LinkTexts.h"
#include "engine/link/ServiceCommands.h"
#include "engine/operations/Intents.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/FocusEntry.h"
#include "windows/controls/Forms.h"
#include "windows/controls/Messages.h"
#include "windows/controls/WindowExchanges.h"
#include "windows/controls/WindowSends.h"
#include "windows/trace/SIM.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

void Start::connectServiceFrames() {
    connect(stb_, &QPushButton::clicked, this, &Start::stb_Click);
    for (int index : {0, 1})
        connect(o_testB_[index], &QRadioButton::clicked, this,
                [this, index] { o_testB_Click(index); });
    testOfAreasEntry_ = new FocusEntry(
        {o_testB_[0], o_testB_[1]}, [this] { o_testB_GotFocus(); }, this);
    connect(o_vdect1_, &QRadioButton::clicked, this, &Start::o_vdect1_Click);
    connect(o_vdect2_, &QRadioButton::clicked, this, &Start::o_vdect2_Click);
    new FocusEntry(
        {o_vdect2_}, [this] { o_vdect2_GotFocus(); }, this);
    connect(fr_Pin_->findChild<QPushButton*>(QStringLiteral("Command3")), &QPushButton::clicked,
            this, &Start::Command3_Click);
    connect(fr_kal_->findChild<QPushButton*>(QStringLiteral("Command5")), &QPushButton::clicked,
            this, &Start::Command5_Click);
}

void Start::sendServiceCommand(const service::Command& command) {
    windowsends::send(operations::serviceIntent(command),
                      [&] { return link_->Senden(command.frame, command.acknowledged); });
}

// Every sender begins so: nothing goes out while a request waits or a list
// leaves the port, nor while the trace is on.
bool Start::refusedBeforeSending() {
    if (exchanges_->refuseWhileBusy())
        return true;
    setStatus(QString());
    if (link_->traceOn()) {
        msg_modus();
        return true;
    }
    return false;
}

void Start::stb_Click() {
    if (refusedBeforeSending())
        return;
    sendServiceCommand(service::restPosition());
}

void Start::selectTestOfAreas(bool on) {
    o_testB_[on ? 1 : 0]->setChecked(true);
    testOfAreasOn_ = on;
}

void Start::selectDectPower(bool on) {
    (on ? o_vdect1_ : o_vdect2_)->setChecked(true);
    dectPowerOn_ = on;
}

// "Aus" is the first button of the pair. A warning given as this very click
// entered the pair is not given again.
void Start::o_testB_Click(int) {
    if (exchanges_->refuseWhileBusy()) {
        selectTestOfAreas(testOfAreasOn_);
        return;
    }
    if (link_->traceOn()) {
        if (!testOfAreasEntry_->clickEnteredTheGroup())
            msg_modus();
        selectTestOfAreas(false);
        return;
    }
    selectTestOfAreas(!o_testB_[0]->isChecked());
    sendServiceCommand(service::testOfAreas(testOfAreasOn_));
}

void Start::o_testB_GotFocus() {
    if (!link_->traceOn())
        return;
    msg_modus();
    selectTestOfAreas(false);
}

void Start::o_vdect1_Click() {
    if (exchanges_->refuseWhileBusy()) {
        selectDectPower(dectPowerOn_);
        return;
    }
    setStatus(QString());
    selectDectPower(true);
    sendServiceCommand(service::dectPower(true));
}

void Start::o_vdect2_Click() {
    // With the trace on, getting the focus has warned and chosen "Ein"
    // again; a click that still completes must not switch the power off.
    if (link_->traceOn()) {
        selectDectPower(true);
        return;
    }
    if (exchanges_->refuseWhileBusy()) {
        selectDectPower(dectPowerOn_);
        return;
    }
    setStatus(QString());
    selectDectPower(false);
    sendServiceCommand(service::dectPower(false));
}

void Start::o_vdect2_GotFocus() {
    if (!link_->traceOn())
        return;
    msg_modus();
    selectDectPower(true);
}

void Start::Command3_Click() {
    if (exchanges_->refuseWhileBusy())
        return;
    setStatus(QString());
    // The dialogue with the radio module is read in the traffic box.
    forms::show<SIM>();
    const QByteArray pin = PIN_->text().toLatin1();
    link_->setRegistrationPin(pin);
    windowsends::send(operations::registrationIntent(), [&] {
        return link_->SendenAT(service::registrationCommand(pin), linktexts::registrationSent());
    });
}

void Start::Command5_Click() {
    if (exchanges_->refuseWhileBusy())
        return;
    if (link_->traceOn()) {
        msg_modus();
        return;
    }
    setStatus(QString());
    kalwert_->clear();
    if (!windowsends::send(operations::calibrationIntent(),
                           [this] { return link_->requestCalibrationValue(); }))
        return;
    if (const std::optional<QByteArray> reply = exchanges_->calibrationReply())
        showCalibration(*reply);
}

void Start::showCalibration(const QByteArray& reply) {
    const service::CalibrationResult result = service::evaluateCalibration(reply);
    if (result.outcome != service::CalibrationOutcome::Value) {
        messages::beep();
        setStatus(linktexts::calibrationFailed());
        return;
    }
    setStatus(QStringLiteral("Kalibrierung ok"));
    kalwert_->setText(QString::number(result.value));
}
