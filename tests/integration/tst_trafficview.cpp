#include "engine/link/TrafficLog.h"
#include "windows/trace/CachedScrollBar.h"
#include "windows/trace/TrafficView.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include <algorithm>
#include <cstdlib>

namespace {

// Readable trace text with Latin-1 letters above 127 and the no-break space
// among them, each line starting at a different place of the pattern.
QString traceLine(qsizetype length, int index) {
    static const QString pattern =
        QStringLiteral("(0.25 s)  T=1 RSSI-67 BS 0x1A2B ä ö ü ß ÿ") + QChar(QChar::Nbsp);
    QString line;
    line.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
        line += pattern.at((i + index) % pattern.size());
    return line;
}

// What a QPlainTextEdit reports for the log's text: a CR LF pair is one block
// break, read back as "\n", as is a LF whose CR a cut has removed; a no-break
// space reads as a blank.
QString shownAs(QString logText) {
    logText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    logText.replace(QChar(QChar::Nbsp), u' ');
    return logText;
}

// Drawn through a picture, the bar's shaded edges may differ from a direct
// drawing by rounding; a handle in the wrong place differs by far more.
constexpr int kRounding = 8;

// The largest difference of any colour channel between two pictures of the
// same size; 256 for pictures of different sizes.
int differenceOf(const QImage& one, const QImage& other) {
    if (one.size() != other.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            const QRgb a = one.pixel(x, y);
            const QRgb b = other.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    }
    return largest;
}

QList<qsizetype> repeated(qsizetype count, qsizetype length) {
    return QList<qsizetype>(count, length);
}

// 10 lines, then one of 47 and 399 of 48 characters: with CR LF these last
// 400 lines hold 19999 characters, so the 20000 kept characters begin with
// the LF of the line before them.
QList<qsizetype> cutBetweenCrAndLf() {
    return repeated(10, 48) + QList<qsizetype>{47} + repeated(399, 48);
}

} // namespace

class TrafficViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void isTheEditableTrafficBox() {
        TrafficLog log;
        TrafficView view(log);
        QCOMPARE(view.objectName(), QStringLiteral("WTxD"));
        QVERIFY(!view.isReadOnly());
        QCOMPARE(view.lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(view.palette().color(QPalette::Base), QColor(Qt::white));
    }

    void followsTheLogAcrossTheLimit_data() {
        QTest::addColumn<QList<qsizetype>>("lineLengths");
        QTest::addColumn<int>("firstBurst");
        QTest::addColumn<int>("linesPerBurst");
        QTest::addColumn<bool>("endsBetweenCrAndLf");
        QTest::newRow("cut between CR and LF, line by line")
            << cutBetweenCrAndLf() << 390 << 1 << true;
        QTest::newRow("cut between CR and LF, fifty lines a burst")
            << cutBetweenCrAndLf() << 0 << 50 << true;
        QTest::newRow("cut between CR and LF, all in one burst")
            << cutBetweenCrAndLf() << 410 << 1 << true;
        QTest::newRow("the LF left by the cut goes next")
            << cutBetweenCrAndLf() + QList<qsizetype>{48} << 400 << 1 << false;
        QTest::newRow("cut after a whole line, line by line")
            << repeated(410, 48) << 395 << 1 << false;
        QList<qsizetype> varied;
        for (int i = 0; i < 900; ++i)
            varied.append((i * 7) % 61);
        QTest::newRow("varied lengths, seven lines a burst") << varied << 800 << 7 << false;
        QTest::newRow("line longer than the limit, line by line")
            << QList<qsizetype>{100, 25000, 5, 19998, 1} << 0 << 1 << false;
    }
    void followsTheLogAcrossTheLimit() {
        QFETCH(QList<qsizetype>, lineLengths);
        QFETCH(int, firstBurst);
        QFETCH(int, linesPerBurst);
        QFETCH(bool, endsBetweenCrAndLf);
        TrafficLog log;
        TrafficView view(log);
        for (int i = 0; i < lineLengths.size(); ++i) {
            log.appendLine(traceLine(lineLengths.at(i), i));
            const bool burstComplete =
                i + 1 >= firstBurst && (i + 1 - firstBurst) % linesPerBurst == 0;
            if (!burstComplete && i + 1 < lineLengths.size())
                continue;
            QTRY_COMPARE(view.toPlainText(), shownAs(log.text()));
            QVERIFY(view.textCursor().atEnd());
        }
        QCOMPARE(log.text().size(), wire::BoundedText::kTrafficLimit);
        QCOMPARE(log.text().startsWith(u'\n'), endsBetweenCrAndLf);
    }

    // A burst costs at most one removal at the front and one insertion at the
    // end, or one replacement of the whole text when it removes more than
    // the box shows.
    void aBurstIsAppliedInOneGo_data() {
        QTest::addColumn<int>("linesBefore");
        QTest::addColumn<int>("burst");
        QTest::addColumn<int>("edits");
        QTest::newRow("100 lines into an empty box") << 0 << 100 << 1;
        QTest::newRow("10 lines into a full box") << 500 << 10 << 2;
        QTest::newRow("1000 lines, far beyond the limit") << 100 << 1000 << 1;
    }
    void aBurstIsAppliedInOneGo() {
        QFETCH(int, linesBefore);
        QFETCH(int, burst);
        QFETCH(int, edits);
        TrafficLog log;
        TrafficView view(log);
        for (int i = 0; i < linesBefore; ++i)
            log.appendLine(traceLine(48, i));
        QTRY_COMPARE(view.toPlainText(), shownAs(log.text()));
        QSignalSpy changes(view.document(), &QTextDocument::contentsChange);
        for (int i = 0; i < burst; ++i)
            log.appendLine(traceLine(45 + i % 16, i));
        QCOMPARE(changes.size(), 0);
        QTRY_COMPARE(view.toPlainText(), shownAs(log.text()));
        QCOMPARE(changes.size(), edits);
    }

    // Whatever the box holds already stays untouched: only the new line is
    // inserted at the end.
    void aLineIsInsertedAtTheEnd() {
        TrafficLog log;
        TrafficView view(log);
        for (int i = 0; i < 20; ++i)
            log.appendLine(traceLine(50, i));
        QTRY_COMPARE(view.toPlainText(), shownAs(log.text()));
        const int end = view.document()->characterCount() - 1;
        QSignalSpy edits(view.document(), &QTextDocument::contentsChange);
        const QString line = QStringLiteral("(0.03 s)         AT<CR>");
        log.appendLine(line);
        QTRY_COMPARE(view.toPlainText(), shownAs(log.text()));
        QCOMPARE(edits.size(), 1);
        // Position, characters removed, characters added: the line and
        // one block break.
        QCOMPARE(edits.first(), (QVariantList{end, 0, int(line.size()) + 1}));
    }

    void showsTheLogTextItIsGivenAtOnce() {
        TrafficLog log;
        const QList<qsizetype> lengths = cutBetweenCrAndLf();
        for (int i = 0; i < lengths.size(); ++i)
            log.appendLine(traceLine(lengths.at(i), i));
        TrafficView view(log);
        QCOMPARE(view.toPlainText(), shownAs(log.text()));
        QVERIFY(view.textCursor().atEnd());
    }

    // After a drawing that brought more lines than the box shows, the next
    // comes no sooner than 500 ms later; a few lines keep the 200 ms pace.
    // Timers may fire a little early, hence nine tenths.
    void aFloodIsDrawnLessOften_data() {
        QTest::addColumn<int>("burst");
        QTest::addColumn<int>("shortestGap");
        QTest::newRow("more than a page") << 100 << 450;
        QTest::newRow("a few lines") << 3 << 180;
    }
    void aFloodIsDrawnLessOften() {
        QFETCH(int, burst);
        QFETCH(int, shortestGap);
        TrafficLog log;
        TrafficView view(log);
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QElapsedTimer clock;
        clock.start();
        QList<qint64> drawnAt;
        connect(&view, &TrafficView::mirrored, this, [&] { drawnAt.append(clock.elapsed()); });
        for (int i = 0; i < burst; ++i)
            log.appendLine(traceLine(48, i));
        QTRY_COMPARE(drawnAt.size(), 1);
        log.appendLine(traceLine(48, burst));
        QTRY_COMPARE(drawnAt.size(), 2);
        QCOMPARE(view.toPlainText(), shownAs(log.text()));
        QVERIFY2(drawnAt.at(1) - drawnAt.at(0) >= shortestGap,
                 qPrintable(
                     QStringLiteral("drawn again after %1 ms").arg(drawnAt.at(1) - drawnAt.at(0))));
    }

    // At the bottom the box follows new lines; scrolled up or with the
    // caret moved up, it keeps the line read in place while lines are
    // trimmed in front, and the hint leads back to the end.
    void followsAtTheBottomStaysPutAbove_data() {
        QTest::addColumn<QString>("reading");
        QTest::addColumn<bool>("follows");
        QTest::newRow("at the bottom") << QStringLiteral("bottom") << true;
        QTest::newRow("scrolled up") << QStringLiteral("scroll bar") << false;
        QTest::newRow("caret moved up") << QStringLiteral("caret") << false;
        QTest::newRow("text selected at the bottom") << QStringLiteral("selection") << false;
    }
    void followsAtTheBottomStaysPutAbove() {
        QFETCH(QString, reading);
        QFETCH(bool, follows);
        TrafficLog log;
        TrafficView view(log);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int i = 0; i < 500; ++i)
            log.appendLine(traceLine(30 + i % 40, i));
        QTRY_COMPARE(view.toPlainText(), shownAs(log.text()));
        QVERIFY(view.followsNewLines());
        if (reading == QStringLiteral("scroll bar"))
            view.verticalScrollBar()->setValue(200);
        else if (reading == QStringLiteral("caret"))
            view.setTextCursor(QTextCursor(view.document()->findBlockByNumber(200)));
        else if (reading == QStringLiteral("selection"))
            view.moveCursor(QTextCursor::PreviousBlock, QTextCursor::KeepAnchor);
        const QString selected = view.textCursor().selectedText();
        const QString readLine = view.cursorForPosition(QPoint(0, 0)).block().text();
        const int caret = view.textCursor().position();
        const int firstShown = view.verticalScrollBar()->value();
        auto* hint = view.findChild<QPushButton*>(QStringLiteral("neueZeilen"));
        QVERIFY(hint && !hint->isVisible());

        for (int i = 0; i < 20; ++i)
            log.appendLine(traceLine(45, 1000 + i));
        log.appendLine(QStringLiteral("(0.03 s)         newest"));
        QTRY_COMPARE(view.toPlainText(), shownAs(log.text()));

        QCOMPARE(view.followsNewLines(), follows);
        QCOMPARE(hint->isVisible(), !follows);
        if (!follows) {
            QCOMPARE(view.cursorForPosition(QPoint(0, 0)).block().text(), readLine);
            QVERIFY(view.verticalScrollBar()->value() < firstShown);
            QVERIFY(view.textCursor().position() <= caret);
            QCOMPARE(view.textCursor().selectedText(), selected);
            QCOMPARE(hint->text(), QStringLiteral("Neue Zeilen ↓"));
            QTest::mouseClick(hint, Qt::LeftButton);
            QVERIFY(!hint->isVisible());
        }
        QVERIFY(view.textCursor().atEnd());
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        QTextCursor newest = view.textCursor();
        newest.movePosition(QTextCursor::PreviousBlock);
        QCOMPARE(newest.block().text(), QStringLiteral("(0.03 s)         newest"));
        QVERIFY(view.viewport()->rect().contains(view.cursorRect(newest)));
        QVERIFY(view.viewport()->rect().contains(view.cursorRect()));
        QCOMPARE(view.horizontalScrollBar()->value(), 0);
    }

    // Scrolling down to the end by hand is following again.
    void scrollingToTheEndFollowsAgain() {
        TrafficLog log;
        TrafficView view(log);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int i = 0; i < 500; ++i)
            log.appendLine(traceLine(48, i));
        QTRY_COMPARE(view.toPlainText(), shownAs(log.text()));
        view.verticalScrollBar()->setValue(0);
        log.appendLine(QStringLiteral("while scrolled up"));
        QTRY_COMPARE(view.toPlainText(), shownAs(log.text()));
        auto* hint = view.findChild<QPushButton*>(QStringLiteral("neueZeilen"));
        QVERIFY(hint->isVisible());

        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        QVERIFY(!hint->isVisible());
        log.appendLine(QStringLiteral("followed again"));
        QTRY_COMPARE(view.toPlainText(), shownAs(log.text()));
        QVERIFY(view.followsNewLines());
        QVERIFY(!hint->isVisible());
    }

    // The box's scroll bars keep their picture between changes; whatever the
    // range and value, it is the picture a plain scroll bar draws.
    void scrollBarsLookAsPlainOnes_data() {
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::newRow("vertical") << Qt::Vertical;
        QTest::newRow("horizontal") << Qt::Horizontal;
    }
    void scrollBarsLookAsPlainOnes() {
        QFETCH(Qt::Orientation, orientation);
        QWidget host;
        host.resize(300, 300);
        QScrollBar plain(orientation, &host);
        CachedScrollBar cached(orientation, &host);
        const QSize size = orientation == Qt::Vertical ? QSize(16, 250) : QSize(250, 16);
        plain.setGeometry(QRect(QPoint(0, 0), size));
        cached.setGeometry(QRect(QPoint(20, 20), size));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The handle moves from the end to the start on the way: a picture
        // kept too long would show it in the wrong place.
        const QList<QPair<int, int>> rangesAndValues = {
            {400, 400}, {401, 401}, {401, 401}, {401, 0}, {20, 7}, {0, 0}, {5000, 2500}};
        for (const auto& [maximum, value] : rangesAndValues) {
            for (QScrollBar* bar : {&plain, static_cast<QScrollBar*>(&cached)}) {
                bar->setRange(0, maximum);
                bar->setValue(value);
            }
            QVERIFY(differenceOf(cached.grab().toImage(), plain.grab().toImage()) <= kRounding);
        }
        cached.setEnabled(false);
        plain.setEnabled(false);
        QVERIFY(differenceOf(cached.grab().toImage(), plain.grab().toImage()) <= kRounding);
    }

    void clearingTheLogEmptiesTheBox() {
        TrafficLog log;
        TrafficView view(log);
        for (int i = 0; i < 450; ++i)
            log.appendLine(traceLine(48, i));
        QTRY_COMPARE(view.toPlainText(), shownAs(log.text()));
        log.appendLine(QStringLiteral("not shown yet"));
        log.clear();
        QCOMPARE(view.toPlainText(), QString());
        // Long enough for the dropped line to have been drawn.
        QTest::qWait(100);
        QCOMPARE(view.toPlainText(), QString());

        log.appendLine(QStringLiteral("first"));
        QTRY_COMPARE(view.toPlainText(), QStringLiteral("first\n"));
    }

    void whatTheUserTypesGivesWayToTheNextLine() {
        TrafficLog log;
        TrafficView view(log);
        for (int i = 0; i < 450; ++i)
            log.appendLine(traceLine(48, i));
        QTRY_COMPARE(view.toPlainText(), shownAs(log.text()));
        view.moveCursor(QTextCursor::Start);
        QTest::keyClicks(&view, QStringLiteral("typed"));
        QVERIFY(view.toPlainText().startsWith(QStringLiteral("typed")));

        log.appendLine(QStringLiteral("next"));
        QTRY_COMPARE(view.toPlainText(), shownAs(log.text()));
        QVERIFY(view.textCursor().atEnd());
    }
};

QTEST_MAIN(TrafficViewTest)
#include "tst_trafficview.moc"
