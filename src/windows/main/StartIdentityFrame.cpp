// The main window's identity frame: composing and sending a new identity,
// requesting the handset's identity and parameters, and showing the reply in
// this window and in the parameter window.

#include "windows/main/Start.h"

#include "engine/link/DeviceLink.h"
#include "engine/link/LinkTexts.h"
#include "engine/params/ParameterRecord.h"
#include "engine/shared/Allgemein.h"
#include "windows/controls/Forms.h"
#include "windows/controls/Messages.h"
#include "windows/controls/WindowExchanges.h"
#include "windows/main/WindowRecord.h"
#include "windows/parameters/Parameter.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// Two handsets with one identity cannot be told apart on the line: an
// identity the record shows on another handset is sent only when the user
// says so, knowing when and where it was given.
bool sendAlthoughGiven(const QString& identity, const record::Row& given) {
    const QString where =
        given.port > 0
            ? QStringLiteral("%1, %2, Port %3").arg(given.host, given.program).arg(given.port)
            : QStringLiteral("%1, %2").arg(given.host, given.program);
    return messages::ask(
        QStringLiteral("Die Seriennummer %1 wurde bereits am %2 vergeben (%3).\r"
                       "Trotzdem senden?")
            .arg(identity, given.time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                 where),
        QStringLiteral("Seriennummer"));
}

} // namespace

void Start::Command1_Click() {
    if (identityChecking_) {
        messages::beep();
        return;
    }
    if (refusedBeforeSending())
        return;
    if (!params::serialNumberValid(sr_nr_->text())) {
        setStatus(QStringLiteral("Wertefehler"));
        messages::beep();
        sr_nr_->setFocus();
        return;
    }
    sr_nr_->setText(params::formatSerialNumber(sr_nr_->text()));
    const QString identity =
        params::composeIdentity(sr_modell_->currentText(), sr_opt_->currentText(), sr_nr_->text());
    lb_snr_->setText(identity);

    // Opening the parameter window receives the handset's data, which may
    // overwrite this frame; the record carries the identity composed here.
    Parameter* parameter = forms::get<Parameter>();
    lb_snr_->setText(identity);
    parameter->setSerialNumber(identity);

    const QString refusal = parameter->callNumberRefusal();
    if (!refusal.isEmpty()) {
        messages::beep();
        setStatus(refusal);
        return;
    }
    // The record answers from its own thread; the window goes on meanwhile.
    identityChecking_ = true;
    setStatus(QStringLiteral("Seriennummer wird im Produktionsprotokoll gesucht"));
    record_->whereGivenToAnotherHandset(
        identity, this, [this, identity](std::optional<record::Row> given) {
            identityChecking_ = false;
            // A main window closed meanwhile sends nothing: its link is going.
            if (!forms::isRegistered(this))
                return;
            if (given && !sendAlthoughGiven(identity, *given)) {
                setStatus(QStringLiteral("Nicht gesendet: Seriennummer schon vergeben"));
                return;
            }
            sendIdentity();
        });
}

// Anything may have gone out while the record was asked.
void Start::sendIdentity() {
    if (refusedBeforeSending())
        return;
    forms::get<Parameter>()->tx_par(linktexts::serialNumberSent(), Parameter::Sent::Identity);
}

void Start::Command2_Click() {
    receiveIdentity();
}

void Start::empfang_Click() {
    receiveIdentity();
}

void Start::receiveIdentity() {
    if (refusedBeforeSending())
        return;
    exchanges_->EmpfangP();
}

void Start::showAcceptedIdentity() {
    modus(exchanges_->deviceOption());
    const QString received = QStringLiteral("Seriennummer / Parameter empfangen");
    setStatus(received);
    // The first access opens the parameter window, whose load runs its own
    // receive before the text is set; anzsnr then reads what that receive
    // left in RxBuffer.
    forms::get<Parameter>()->setStatus(received);
    anzsnr();
}

void Start::anzsnr() {
    // EmpfangP has already refused replies that cannot be split.
    const std::optional<wire::IdentityReply> reply = wire::splitIdentityReply(link_->polledReply());
    if (!reply)
        return;
    lb_snr_->setText(reply->identity);
    forms::get<Parameter>()->setSerialNumber(reply->identity);
    sr_nr_->setText(reply->serialNumber);
    sr_opt_->setCurrentIndex(params::optionIndex(reply->option));
    allgemein().ParamReplyText = reply->paramReplyText;
    anzpar();
}

void Start::anzpar() {
    Parameter* parameter = forms::get<Parameter>();
    params::ParameterEntries entries = parameter->entries();
    params::decodeReply(allgemein().ParamReplyText).applyTo(entries);
    parameter->showEntries(entries);
}
