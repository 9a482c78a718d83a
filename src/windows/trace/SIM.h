#pragma once

#include <QWidget>

class FindBar;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class TrafficView;

// The trace window: the traffic box, the switch for the handset's trace with
// its log file, and in manufacturer mode fourteen free command lines. Ctrl+F
// opens a search bar under the box; "Speichern…" writes the box's text to a
// file.
class SIM : public QWidget {
    Q_OBJECT

public:
    static QString formName() { return QStringLiteral("SIM"); }
    static constexpr int kCommandLines = 14;

    SIM();

    void Form_Load();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildTraceSwitch();
    void buildCommandLines();
    void buildButtons();
    void buildFindBar();
    void openFindBar();
    void placeBoxAndFindBar();
    void chooseSaveFile();
    void saveBoxText(const QString& path);

    void o_trace_Click();
    void switchTraceOn();
    void switchTraceOff();
    void openTraceFile();
    void atcommand_Click(int index);
    void Command18_Click();

    TrafficView* WTxD_;
    FindBar* findBar_;
    QRadioButton* o_trace_[2];
    QGroupBox* fr_simSS_;
    QLineEdit* attxt_[kCommandLines];
    QLabel* lb_datei_;
    QString traceFilePath_;
};
