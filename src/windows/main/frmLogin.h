#pragma once

#include <QWidget>

class QLineEdit;

// The first window: the user name decides between service mode and
// manufacturer mode, then the main window opens.
class frmLogin : public QWidget {
    Q_OBJECT

public:
    static QString formName() { return QStringLiteral("frmLogin"); }

    frmLogin();

    void Form_Load() {}
    void cmdOK_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool isAccessCode(const QString& userName) const;

    QLineEdit* txtUserName_;
};
