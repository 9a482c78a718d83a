/*
 * Tests the trace window's find bar, saving and copying over lines fed from a pseudo-terminal that
 * takes the place of port 1. init starts the main window, opens the trace window through its
 * mtrace action and keeps its text box, and cleanup ends the session and restores the working
 * folder. receiveLines writes generated trace lines in pieces and waits until both the link
 * traffic log and the box show them, so each test reads a settled box. sent_ numbers lines across
 * calls and starts again at 0 in every test.
 */
#include "MessageRecorder.h"
#include "NamedChild.h"
#include "PseudoTerminal.h"
#include "ToolSession.h"

#include "engine/link/DeviceLink.h"
#include "engine/link/LinkTraffic.h"
#include "windows/controls/Forms.h"
#include "windows/main/Start.h"
#include "windows/trace/SIM.h"

#include <QAction>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <memory>

using Message = MessageRecorder::Message;

namespace {

// A handset's trace line; every 30th carries "RSSI -60", every 4th "BS2".
QByteArray traceLine(int number) {
    return "TRC " + QByteArray::number(number).rightJustified(6, '0') + " BS" +
           QByteArray::number(number % 4 + 1) + " RSSI -" + QByteArray::number(55 + number % 30) +
           '\r';
}

// The box's text as it reads it: one line break per line.
QString shownAs(QString logText) {
    // The log separates lines with CR LF and the box with a single newline; apart from that the
    // two texts must be equal.
    return logText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QStringList highlighted(QPlainTextEdit* box) {
    QStringList texts;
    for (const QTextEdit::ExtraSelection& mark : box->extraSelections())
        texts.append(mark.cursor.selectedText());
    return texts;
}

QString lineAt(const QString& text, qsizetype position) {
    // On the first line lastIndexOf gives -1, so begin becomes 0.
    const qsizetype begin = text.lastIndexOf(u'\n', position) + 1;
    // On the last line indexOf gives -1, making the length negative, and mid then takes the rest
    // of the text.
    return text.mid(begin, text.indexOf(u'\n', position) - begin);
}

// The line of the current match: the one highlighted in orange.
QString currentMatchLine(QPlainTextEdit* box) {
    for (const QTextEdit::ExtraSelection& mark : box->extraSelections()) {
        // Only a mark with exactly this colour counts; with none, an empty string is returned.
        if (mark.format.background().color() == QColor(255, 150, 50))
            return mark.cursor.block().text();
    }
    return QString();
}

} // namespace

class TraceToolsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PseudoTerminal> terminal_;
    std::unique_ptr<QTemporaryDir> folder_;
    QString previousFolder_;
    MessageRecorder* recorder_ = nullptr;
    Start* start_ = nullptr;
    SIM* window_ = nullptr;
    QPlainTextEdit* box_ = nullptr;
    int sent_ = 0;

    // Lines from the handset, in pieces the terminal takes; returns once the
    // box shows them all.
    void receiveLines(int count) {
        // Up to 50 lines per write, so 450 lines go out in nine pieces.
        for (int done = 0; done < count;) {
            QByteArray piece;
            for (int i = 0; i < 50 && done < count; ++i, ++done)
                piece += traceLine(sent_++);
            terminal_->write(piece);
            // The piece's last line, without its carriage return, must reach the log before the
            // next piece is written.
            const QString last = QString::fromLatin1(traceLine(sent_ - 1).chopped(1));
            QTRY_VERIFY(start_->traffic().log().text().contains(last));
        }
        // Finally the box must match the whole log, line breaks aside.
        QTRY_COMPARE(box_->toPlainText(), shownAs(start_->traffic().log().text()));
    }

    QLabel* countLabel() { return child<QLabel>(window_, QStringLiteral("suchTreffer")); }
    QLineEdit* termEntry() { return child<QLineEdit>(window_, QStringLiteral("suchText")); }

    // Ctrl+F on the window shows the find bar and puts the focus in the term entry.
    void openFindBar() {
        QTest::keyClick(window_, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(child<QWidget>(window_, QStringLiteral("suchLeiste"))->isVisible());
        QVERIFY(termEntry()->hasFocus());
    }

private Q_SLOTS:
    void init() {
        // Created before anything else in the test and deleted last in cleanup.
        recorder_ = new MessageRecorder;
        terminal_ = std::make_unique<PseudoTerminal>();
        QVERIFY(terminal_->isValid());
        // The terminal takes the place of port 1, which the trace window reads.
        terminal_->useAsPort(1);
        folder_ = std::make_unique<QTemporaryDir>();
        previousFolder_ = QDir::currentPath();
        // The session runs in the temporary folder; cleanup restores the previous one.
        QVERIFY(QDir::setCurrent(folder_->path()));
        start_ = session::startMainWindow(false);
        start_->findChild<QAction*>(QStringLiteral("mtrace"))->trigger();
        window_ = forms::existing<SIM>();
        QVERIFY(window_);
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        box_ = child<QPlainTextEdit>(window_, QStringLiteral("WTxD"));
        sent_ = 0;
    }
    void cleanup() {
        // The session ends first, while its folder and terminal still exist.
        session::endAll();
        QDir::setCurrent(previousFolder_);
        folder_.reset();
        terminal_.reset();
        delete recorder_;
    }

    void findCountsHighlightsAndSteps_data() {
        QTest::addColumn<QString>("term");
        // Four terms: lower case against upper-case text, a term with a blank, one written with
        // <CR>, and one never sent, since RSSI runs only from 55 to 84.
        QTest::newRow("case ignored") << QStringLiteral("bs2");
        QTest::newRow("words with a blank") << QStringLiteral("RSSI -60");
        QTest::newRow("control character name") << QStringLiteral("60<CR>");
        QTest::newRow("nowhere") << QStringLiteral("RSSI -99");
    }
    void findCountsHighlightsAndSteps() {
        QFETCH(QString, term);
        receiveLines(450);
        const QString text = box_->toPlainText();
        // The expected count comes from the box text itself, ignoring case as the search does; it
        // decides which branch runs below.
        const int count = int(text.count(term, Qt::CaseInsensitive));
        const QRect boxPlace = box_->geometry();

        openFindBar();
        QTest::keyClicks(termEntry(), term);
        const QStringList marks = highlighted(box_);
        QCOMPARE(marks.size(), count);
        for (const QString& mark : marks)
            QCOMPARE(mark.compare(term, Qt::CaseInsensitive), 0);
        // The opened bar takes room from the box, so its bottom edge moves up.
        QVERIFY(box_->geometry().bottom() < boxPlace.bottom());

        if (count == 0) {
            QCOMPARE(countLabel()->text(), QStringLiteral("Keine Treffer"));
        } else {
            // At least three matches are needed so that the first, second and last differ.
            QVERIFY(count >= 3);
            const auto von = [count](int n) {
                return QStringLiteral("%1 von %2").arg(n).arg(count);
            };
            QCOMPARE(countLabel()->text(), von(1));
            QCOMPARE(box_->textCursor().selectedText().compare(term, Qt::CaseInsensitive), 0);
            // Return steps forward; Shift with Return or with keypad Enter steps back, and back
            // from the first match wraps to the last.
            QTest::keyClick(termEntry(), Qt::Key_Return);
            QCOMPARE(countLabel()->text(), von(2));
            QCOMPARE(box_->textCursor().selectionStart(),
                     int(text.indexOf(term, text.indexOf(term, 0, Qt::CaseInsensitive) + 1,
                                      Qt::CaseInsensitive)));
            QTest::keyClick(termEntry(), Qt::Key_Return, Qt::ShiftModifier);
            QCOMPARE(countLabel()->text(), von(1));
            QTest::keyClick(termEntry(), Qt::Key_Enter, Qt::ShiftModifier);
            QCOMPARE(countLabel()->text(), von(count));
            QCOMPARE(box_->textCursor().selectionStart(),
                     int(text.lastIndexOf(term, -1, Qt::CaseInsensitive)));
            // The buttons wrap too: next from the last goes to the first, back from the first goes
            // to the last.
            child<QToolButton>(window_, QStringLiteral("suchWeiter"))->click();
            QCOMPARE(countLabel()->text(), von(1));
            child<QToolButton>(window_, QStringLiteral("suchZurueck"))->click();
            QCOMPARE(countLabel()->text(), von(count));
        }

        // Escape hides the bar, drops every highlight and gives the box back its place, leaving
        // its text unchanged.
        QTest::keyClick(termEntry(), Qt::Key_Escape);
        QVERIFY(!child<QWidget>(window_, QStringLiteral("suchLeiste"))->isVisible());
        QVERIFY(box_->extraSelections().isEmpty());
        QCOMPARE(box_->geometry(), boxPlace);
        QCOMPARE(box_->toPlainText(), text);
    }

    // Lines trimmed in front take their matches with them; the current match
    // stays current, or the first one left becomes current when it went.
    void theCurrentMatchOutlastsTrimmedLines_data() {
        QTest::addColumn<int>("steps");
        // Two steps make the third match current; zero steps keep the first.
        QTest::newRow("third match, kept") << 2;
        QTest::newRow("first match, trimmed away") << 0;
    }
    void theCurrentMatchOutlastsTrimmedLines() {
        QFETCH(int, steps);
        const QString term = QStringLiteral("RSSI -60");
        receiveLines(450);
        openFindBar();
        QTest::keyClicks(termEntry(), term);
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(termEntry(), Qt::Key_Return);
        const QString countBefore = countLabel()->text();
        // The label begins with the current match's number, for example 3 von after two steps.
        QVERIFY2(countBefore.startsWith(QStringLiteral("%1 von ").arg(steps + 1)),
                 qPrintable(countBefore));
        const QString lineBefore = currentMatchLine(box_);
        QVERIFY(lineBefore.contains(term));

        // 45 lines push out the first match (every 30th line has one), not
        // the third.
        receiveLines(45);
        const QString text = box_->toPlainText();
        const int count = int(text.count(term));
        QCOMPARE(highlighted(box_).size(), count);
        const QString line = currentMatchLine(box_);
        if (steps > 0) {
            QCOMPARE(line, lineBefore);
            // The current match's number is the count of matches before its line, plus one.
            const int before = int(text.left(text.indexOf(line)).count(term));
            QCOMPARE(countLabel()->text(), QStringLiteral("%1 von %2").arg(before + 1).arg(count));
        } else {
            // The old first match is gone, and the first one left becomes current as number 1.
            QVERIFY(!text.contains(lineBefore));
            QCOMPARE(countLabel()->text(), QStringLiteral("1 von %1").arg(count));
            QCOMPARE(line, lineAt(text, text.indexOf(term)));
        }
    }

    void saveWritesTheBoxTextOrNamesTheFile_data() {
        QTest::addColumn<bool>("writable");
        QTest::newRow("into a folder of the user's") << true;
        QTest::newRow("where nothing can be written") << false;
    }
    void saveWritesTheBoxTextOrNamesTheFile() {
        QFETCH(bool, writable);
        // 120 lines, numbered 0 to 119.
        receiveLines(120);
        // Nothing can be created in /proc, not even by root.
        const QString path = writable ? folder_->filePath(QStringLiteral("gespeichert.txt"))
                                      : QStringLiteral("/proc/gespeichert.txt");
        auto* save = child<QPushButton>(window_, QStringLiteral("cmdSpeichern"));
        QCOMPARE(save->text(), QStringLiteral("Speichern…"));
        save->click();
        QFileDialog* dialog = nullptr;
        // The dialog is looked up by name as a child of the window; the assignment inside the
        // check keeps it once it appears.
        QTRY_VERIFY((dialog = window_->findChild<QFileDialog*>(QStringLiteral("speichernDialog"))));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        dialog->selectFile(path);
        child<QDialogButtonBox>(dialog, QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Save)
            ->click();

        QFile file(path);
        if (writable) {
            QVERIFY(recorder_->messages().isEmpty());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(file.readAll()), box_->toPlainText());
            // The last line sent, 119, must be part of what was saved.
            QVERIFY(box_->toPlainText().contains(QStringLiteral("TRC 000119")));
        } else {
            QVERIFY(!file.exists());
            // Nothing written, and one message titled Speichern that names the path.
            QCOMPARE(recorder_->messages().size(), 1);
            const Message message = recorder_->messages().first();
            QCOMPARE(message.title, QStringLiteral("Speichern"));
            QVERIFY2(message.text.contains(QStringLiteral("Die Datei /proc/gespeichert.txt lässt "
                                                          "sich nicht schreiben")),
                     qPrintable(message.text));
        }
    }

    void copyTakesTheSelectedText_data() {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("Ctrl+C") << false;
        QTest::newRow("context menu") << true;
    }
    void copyTakesTheSelectedText() {
        QFETCH(bool, fromMenu);
        receiveLines(20);
        // Cleared first, so old clipboard content cannot make the comparison pass.
        QGuiApplication::clipboard()->clear();
        box_->selectAll();
        if (fromMenu) {
            std::unique_ptr<QMenu> menu(box_->createStandardContextMenu());
            auto* copy = menu->findChild<QAction*>(QStringLiteral("edit-copy"));
            QVERIFY(copy && copy->isEnabled());
            copy->trigger();
        } else {
            QTest::keyClick(box_, Qt::Key_C, Qt::ControlModifier);
        }
        QCOMPARE(QGuiApplication::clipboard()->text(), box_->toPlainText());
        QVERIFY(box_->toPlainText().contains(QStringLiteral("TRC 000019 BS4")));
    }
};

QTEST_MAIN(TraceToolsTest)
#include "tst_tracetools.moc"
