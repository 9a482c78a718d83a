#pragma once

#include <QWidget>

class DeviceLink;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The base-station window: shows the list file "Liste1.txt", holds the action
// for unknown base stations (colour and, for grey, a time) and sends both to
// the handset as one "L:" record. The editor controls are inert.
class Basis : public QWidget {
    Q_OBJECT

public:
    static QString formName() { return QStringLiteral("Basis"); }
    static QString listFileName() { return QStringLiteral("Liste1.txt"); }

    Basis();

    void Form_Load();

    void setStatus(const QString& text);
    QString statusText() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildSettingFrame();
    void buildListFrame();
    void buildButtons();
    void showListFile();
    void grau_Click();
    void Command2_Click();
    // Builds the record from the list file open under `fileNumber` and hands
    // it to the port; true when it got there.
    bool sendenL(DeviceLink& link, int fileNumber);
    void Form_Unload();

    QComboBox* grau_;
    QLineEdit* grau4_;
    QLabel* lgrau4_;
    QPlainTextEdit* Liste_;
    QLabel* status_;
};
