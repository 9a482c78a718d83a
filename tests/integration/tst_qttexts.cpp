#include "windows/controls/QtTexts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>

// The file dialogs of the parameter window come from Qt; they must speak
// German like the rest of the tool.
class QtTextsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileDialogsSpeakGerman() {
        QVERIFY(qttexts::useGerman());

        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);

        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(buttons->button(QDialogButtonBox::Save)->text(), QStringLiteral("S&peichern"));
    }
};

QTEST_MAIN(QtTextsTest)
#include "tst_qttexts.moc"
