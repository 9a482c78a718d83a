#pragma once

#include "windows/controls/WindowFeedback.h"

#include <QMainWindow>
#include <QPointer>

class DeviceLink;
class FocusEntry;
class LinkTraffic;
class WindowExchanges;
class WindowRecord;
namespace service {
struct Command;
}
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

// The main window: identity and service frames, the status line, the menu
// that opens the other windows, and the owner of the link to the handset.
class Start : public QMainWindow {
    Q_OBJECT

public:
    static QString formName() { return QStringLiteral("Start"); }
    static QString designCaption() { return QStringLiteral("  KRN_PP"); }

    Start();
    ~Start() override;

    void Form_Load();

    // Applies the display rules for manufacturer mode and the device option
    // (the link's, from the last identity reply accepted).
    void modus(const QString& deviceOption);
    // The trace warning: beep and "Trace ausschalten".
    void msg_modus();

    void setStatus(const QString& text);
    QString statusText() const;

    DeviceLink& link() { return *link_; }
    LinkTraffic& traffic() { return *traffic_; }
    WindowExchanges& exchanges() { return *exchanges_; }
    // SIGTERM or SIGINT: the send under way is kept as stopped and its wait
    // ends; the tool may end now.
    void stopAsked();
    // Whether the port's first opening still waits for the window's first
    // frame.
    bool portOpeningPending() const { return portOpeningPending_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void buildServiceFrames(QWidget* client);
    void buildIdentityFrame(QWidget* client);
    void buildStatusBar(QWidget* client);
    void showInfo();
    void openParameterWindow();
    void openPortAtStart();

    // The identity frame and the "Empfang" button (StartIdentityFrame.cpp).
    void Command1_Click();
    void sendIdentity();
    void Command2_Click();
    void empfang_Click();
    void receiveIdentity();
    void showAcceptedIdentity();
    void anzsnr();
    void anzpar();
    bool Form_Unload();

    // The service frames (StartServiceFrames.cpp).
    void connectServiceFrames();
    bool refusedBeforeSending();
    void stb_Click();
    void o_testB_Click(int index);
    void o_testB_GotFocus();
    void o_vdect1_Click();
    void o_vdect2_Click();
    void o_vdect2_GotFocus();
    void Command3_Click();
    void Command5_Click();
    void sendServiceCommand(const service::Command& command);
    void selectTestOfAreas(bool on);
    void selectDectPower(bool on);
    void showCalibration(const QByteArray& reply);
    void applyOptionRow(const QString& option, bool showTestOfAreas, bool showStations);

    WindowFeedback feedback_;
    DeviceLink* link_;
    LinkTraffic* traffic_;
    WindowExchanges* exchanges_;
    WindowRecord* record_;
    // While the record is asked whether an identity was given before.
    bool identityChecking_ = false;
    // The trace window that shows the traffic box, once a line has come.
    QPointer<QWidget> traceWindow_;
    // A close asked for while the port still lets a list go out.
    bool closeWhenPortClosed_ = false;
    bool portOpeningPending_ = true;

    QGroupBox* fr_Pin_;
    QPushButton* stb_;
    QGroupBox* fr_testB_;
    QRadioButton* o_testB_[2];
    QRadioButton* o_vdect1_;
    QRadioButton* o_vdect2_;
    // The choices the pairs last stood for: a click that sends nothing puts
    // them back.
    bool testOfAreasOn_ = false;
    bool dectPowerOn_ = true;
    FocusEntry* testOfAreasEntry_ = nullptr;
    QLineEdit* PIN_;
    QLabel* kalwert_;
    QLabel* Lb_Station_;
    QGroupBox* fr_kal_;
    QGroupBox* fr_SNO_;
    QLabel* lb_snr_;
    QComboBox* sr_modell_;
    QComboBox* sr_opt_;
    QLineEdit* sr_nr_;
    QPushButton* empfang_;
    QGroupBox* fr_Vdect_;
    QLabel* status_;

    QAction* mbasis_;
    QAction* mpara_;
    QAction* mService_;
    QAction* mtrace_;
};
