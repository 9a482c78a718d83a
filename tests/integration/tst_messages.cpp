/*
 * Opens the real message boxes through messages::show and reads the title, text and width that the
 * user sees. showAndAnswer arms a zero-delay timer before calling show. The timer then runs while
 * the modal box is up: it finds the box as the active modal widget, records it and clicks OK,
 * which lets show return.
 */
#include "windows/controls/Messages.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// The real message boxes, as the user sees them.
class MessagesTest : public QObject {
    Q_OBJECT

private:
    // Stays at its defaults (empty strings, width 0) if no modal box was found.
    struct Shown {
        QString title;
        QString text;
        int width = 0;
    };

    // Shows the box and answers it with its OK button, as the user would.
    static Shown showAndAnswer(const QString& text, const QString& title) {
        Shown shown;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            shown = {box->windowTitle(), box->text(), box->width()};
            box->button(QMessageBox::Ok)->click();
        });
        messages::show(text, title);
        return shown;
    }

private Q_SLOTS:
    void aBoxIsWideEnoughForItsTitle_data() {
        QTest::addColumn<QString>("title");
        QTest::newRow("Datenübertragung") << QStringLiteral("Datenübertragung");
        QTest::newRow("no title of its own") << QString();
    }
    void aBoxIsWideEnoughForItsTitle() {
        QFETCH(QString, title);
        const Shown shown = showAndAnswer(QStringLiteral("x"), title);
        // An empty title falls back to the application's default title.
        const QString expectedTitle = title.isEmpty() ? QStringLiteral("KRN_PP") : title;
        QCOMPARE(shown.title, expectedTitle);
        const int titleWidth = QFontMetrics(QApplication::font()).horizontalAdvance(expectedTitle);
        // The box must be at least 100 px wider than its title in the application font; a title
        // 120 px wide needs a box of 220 px or more.
        QVERIFY2(
            shown.width >= titleWidth + 100,
            qPrintable(QStringLiteral("%1 for a title of %2").arg(shown.width).arg(titleWidth)));
    }

    void aCarriageReturnBreaksTheLine() {
        // A lone \r in the text must reach the box as \n.
        const Shown shown = showAndAnswer(QStringLiteral("Fehler: a\rFehlernummer:8010"), {});
        QCOMPARE(shown.text, QStringLiteral("Fehler: a\nFehlernummer:8010"));
    }
};

QTEST_MAIN(MessagesTest)
#include "tst_messages.moc"
