#pragma once

#include "engine/link/Exchange.h"
#include "engine/operations/SendRun.h"
#include "engine/params/ParameterRecord.h"

#include <QWidget>

#include <optional>

class DeviceLink;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;

// The parameter window: the handset's serial number and alarm parameters,
// read from the handset, edited and sent back. The set is a value the
// window's controls edit; sends, saving and the main window's identity send
// take it from there.
class Parameter : public QWidget {
    Q_OBJECT

public:
    static QString formName() { return QStringLiteral("Parameter"); }

    Parameter();

    // Shows the window, receives the handset's data (unless the trace is on)
    // and chooses the frames for the device option.
    void Form_Load();

    enum class SendResult { HandedToPort, PortFailed, CallNumberRefused };
    // What a send from here is for: this window's set, read back once the
    // handset has acknowledged it, or the main window's identity.
    enum class Sent { ParameterSet, Identity };
    // Corrects the numeric entries in place, builds the "P:" record and sends
    // it; the handset's acknowledgement shows successText. A call number that
    // could not come back unchanged refuses the send: nothing is corrected,
    // nothing sent.
    SendResult tx_par(const QString& successText, Sent sent);

    // The status text that says why a call number was refused.
    QString callNumberRefusal() const;

    const params::ParameterEntries& entries() const { return set_; }
    void showEntries(const params::ParameterEntries& entries);

    void setSerialNumber(const QString& identity);
    void setStatus(const QString& text);
    QString statusText() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Switch {
        QButtonGroup* pair;
        bool on() const;
        void select(bool on) const;
    };

    void buildControls();
    void bindControlsToSet();
    void buildSerialNumberFrame();
    void buildParameterFrame();
    void buildLeftColumn(QGroupBox* parameters);
    void buildRightColumn(QGroupBox* parameters);
    void buildButtons(QGroupBox* parameters);
    void buildStatusBar();
    QLineEdit* numberBox(QWidget* frame, const QString& name, const QString& text, int maxLength,
                         const QRect& rect);
    Switch switchPair(QWidget* frame, const QString& name, int top);

    void chooseFrames();
    operations::SendIntent intentOf(const params::ParameterEntries& sent, Sent what) const;
    void checkWhatWasSent(const exchange::Ended& ended);
    void showCheck(const QByteArray& reply);
    DeviceLink& link();
    bool refuseWhileBusy();
    void receive();
    void msg_modus();
    void Command1_Click();
    void Command18_Click();
    void cmdSpeichern_Click();
    void cmdLaden_Click();

    enum class FileUse { Save, Load };
    // The file the user picks; nothing when the choice was cancelled.
    std::optional<QString> chooseParameterFile(FileUse use);

    params::ParameterEntries set_;
    QLabel* snr_;
    QLabel* status_;
    QGroupBox* fr_anr_;
    QGroupBox* fr_rscan_;
    QGroupBox* fr_feld_;
    QGroupBox* fr_alarm_;
    QGroupBox* fr_sna_;
    QGroupBox* fr_lage_;
    QGroupBox* fr_ruhe_;
    QLineEdit* anr1_;
    QLineEdit* anr2_;
    QLineEdit* abt2_;
    QLineEdit* abt3_;
    QLineEdit* tsna_;
    QLineEdit* feld_;
    QLineEdit* tlage_;
    QLineEdit* truhe_;
    // A set sent from here, awaiting its acknowledgement and then its
    // read-back.
    struct Check {
        enum class Step { Acknowledgement, ReadBack } step;
        params::ParameterEntries sent;
    };
    std::optional<Check> check_;
    // The parameter file last loaded: a set sent as it was loaded names it in
    // the production record, as krn-pp's write does.
    struct LoadedFile {
        QString name;
        QString sha256;
        params::ParameterEntries entries;
    };
    std::optional<LoadedFile> loaded_;

    Switch o_alarm_;
    Switch o_lage_;
    Switch o_ruhe_;
    Switch o_rscan_;
};
