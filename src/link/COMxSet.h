#pragma once

#include "platform/PortMap.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

// The port settings dialog: chooses the port number and reopens the port
// with it. Baud rate and frame characters ride along in hidden controls and
// come back unchanged.
class COMxSet : public QDialog {
    Q_OBJECT

public:
    static QString formName() { return QStringLiteral("COMxSet"); }
    static constexpr int kPortCount = portmap::kHighestPort;

    COMxSet();

    void Form_Load();

    // Esc closes the dialog like its close box: nothing changes.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void ComxOK_Click();
    // The port number in Combo2's edit field, when it is one of the list.
    std::optional<int> chosenPortNumber() const;
    void showChosenDevice();

    QComboBox* Combo1_;
    QComboBox* Combo2_;
    QLineEdit* StartF_;
    QLineEdit* EndeF_;
    QLabel* lb_geraet_;
};
