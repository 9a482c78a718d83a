#pragma once

#include "engine/platform/PortListing.h"
#include "engine/platform/PortMap.h"

#include <QDialog>
#include <QTimer>

#include <chrono>
#include <optional>

class PortTable;
class QComboBox;
class QLabel;
class QLineEdit;

// The port settings dialog: chooses the port number and reopens the port
// with it. Baud rate and frame characters ride along in hidden controls and
// come back unchanged. A table shows what stands behind every number, read
// again every second while the dialog shows, so that an adapter plugged in
// meanwhile appears.
class COMxSet : public QDialog {
    Q_OBJECT

public:
    static QString formName() { return QStringLiteral("COMxSet"); }
    static constexpr int kPortCount = portmap::kHighestPort;
    static constexpr std::chrono::seconds kRefreshInterval{1};

    COMxSet();

    void Form_Load();

    // Esc closes the dialog like its close box: nothing changes.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
    // Frame6 with the port number, and the device it stands for, up to `right`.
    void buildPortChoice(int right);
    void buildHiddenSettings();
    void buildFixedParameters(const QRect& rect);
    void buildPortList(const QRect& rect);
    // Where OK went.
    QRect buildButtons(const QRect& table);
    void refreshPorts();
    void ComxOK_Click();
    // The port number in Combo2's edit field, when it is one of the list.
    std::optional<int> chosenPortNumber() const;
    void showChosenDevice();

    QComboBox* Combo1_;
    QComboBox* Combo2_;
    QLineEdit* StartF_;
    QLineEdit* EndeF_;
    QLabel* lb_geraet_;
    PortTable* PortList_;
    QTimer refresh_;
    QList<portlist::PortEntry> entries_;
};
