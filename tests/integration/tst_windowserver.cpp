#include "EventLoopGaps.h"
#include "MessageRecorder.h"
#include "PostgresServer.h"
#include "RecordFixtures.h"
#include "SimulatedHandset.h"
#include "ToolSession.h"

#include "engine/link/DeviceLink.h"
#include "engine/record/ProductionRecord.h"
#include "engine/record/RecordThread.h"
#include "windows/controls/Forms.h"
#include "windows/main/Start.h"
#include "windows/main/WindowRecord.h"
#include "windows/record/Protokoll.h"

#include <QAbstractButton>
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <QTimer>
#include <algorithm>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

void click(QWidget* window, const QString& name) {
    window->findChild<QAbstractButton*>(name)->click();
}

QSet<QString> idsIn(const QString& location) {
    const record::OpenedRecord opened =
        record::ProductionRecord::open(location, record::Access::Read);
    QSet<QString> ids;
    if (opened.record) {
        for (const record::Row& row : readRuns(*opened.record).rows)
            ids.insert(row.id);
    }
    return ids;
}

QSet<QString> localIds() {
    return idsIn(record::ProductionRecord::defaultPath());
}

// The runs in the record that have their completion.
int completedRunsIn(const QString& location) {
    const record::OpenedRecord opened =
        record::ProductionRecord::open(location, record::Access::Read);
    if (!opened.record)
        return 0;
    const QList<record::Row> runs = readRuns(*opened.record).rows;
    return int(std::count_if(runs.cbegin(), runs.cend(),
                             [](const record::Row& run) { return !run.begun; }));
}

const QString& tryAgainHint() {
    static const QString hint = u" – „Aktualisieren“ versucht es erneut"_s;
    return hint;
}

} // namespace

// The window tool with its production record on a line's server: every row
// in the local file first, on the server once, also when the server was away
// for a while.
class WindowServerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PostgresServer> server_;
    std::unique_ptr<SimulatedHandset> handset_;
    MessageRecorder* recorder_ = nullptr;
    QString address_;

    // Two sends that change the handset: two rows.
    void sendTwice(Start* start) {
        click(start, u"stb"_s);
        QTRY_COMPARE(start->statusText(), u"Ruhestellung KRN-11"_s);
        click(start, u"o_testB_1"_s);
        QTRY_COMPARE(start->statusText(), u"Test Bereiche"_s);
    }

    // The main window after one row, and "Protokoll" showing it; null when
    // either did not come.
    Protokoll* protokollOnOneRow() {
        Start* start = session::startMainWindow(true);
        click(start, u"stb"_s);
        if (!QTest::qWaitFor([this] { return idsIn(address_).size() == 1; }))
            return nullptr;
        start->findChild<QAction*>(u"mProtokoll"_s)->trigger();
        auto* window = forms::existing<Protokoll>();
        if (!window || !QTest::qWaitFor([window] {
                return window->findChild<QTableView*>(u"rows"_s)->model()->rowCount() == 1;
            }))
            return nullptr;
        return window;
    }

    // The server stopped and its port taken by a host that accepts
    // connections and never answers.
    bool hangTheServer(QTcpServer& silent) {
        return server_->stop() && silent.listen(QHostAddress::LocalHost, quint16(server_->port()));
    }

    void saidOnceThatTheServerIsAway() {
        QTRY_COMPARE(recorder_->messages().size(), 1);
        const MessageRecorder::Message said = recorder_->messages().first();
        QCOMPARE(said.title, u"Produktionsprotokoll"_s);
        QVERIFY2(said.text.contains(u"Produktionsprotokoll \"%1\""_s.arg(address_)),
                 qPrintable(said.text));
        QVERIFY2(said.text.endsWith(u"\rDie Zeilen bleiben in \"%1\" und kommen zum Server, "
                                    "sobald er wieder erreichbar ist."_s.arg(
                                        record::ProductionRecord::defaultPath())),
                 qPrintable(said.text));
        QVERIFY(!said.text.contains(PostgresServer::password()));
    }

private Q_SLOTS:
    void initTestCase() {
        server_ = std::make_unique<PostgresServer>();
        QVERIFY2(server_->problem().isEmpty(), qPrintable(server_->problem()));
        qputenv("PGPASSWORD", PostgresServer::password().toUtf8());
    }

    void init() {
        QVERIFY(server_->start());
        const QString database = server_->createDatabase();
        QVERIFY2(!database.isEmpty(), qPrintable(server_->problem()));
        address_ = server_->address(database);
        QSettings(u"KRN"_s, u"KRN_PP"_s).setValue(u"record/location"_s, address_);
        removeRecordFiles(record::ProductionRecord::defaultPath());
        handset_ = std::make_unique<SimulatedHandset>();
        handset_->useAsPort(1);
        recorder_ = new MessageRecorder;
    }

    void cleanup() {
        server_->resume();
        session::endAll();
        delete recorder_;
        handset_.reset();
        QSettings(u"KRN"_s, u"KRN_PP"_s).remove(u"record"_s);
    }

    void cleanupTestCase() { QVERIFY(server_->stop()); }

    void everyRowIsInTheFileAndOnTheServer() {
        Start* start = session::startMainWindow(true);
        sendTwice(start);
        QTRY_COMPARE(localIds().size(), 2);
        QCOMPARE(idsIn(address_), localIds());
        QVERIFY(recorder_->messages().isEmpty());
    }

    // A server that hangs in the middle of a row (its processes stopped,
    // its connections open and silent) does not hold up the end of the tool:
    // the call is cut, and the rows stay in the local file for the next start.
    void theEndOfTheToolCutsAServerCallThatHangs() {
        Start* start = session::startMainWindow(true);
        click(start, u"stb"_s);
        QTRY_COMPARE(completedRunsIn(address_), 1);
        QVERIFY(server_->pause());
        click(start, u"o_testB_1"_s);
        QTRY_COMPARE(localIds().size(), 2);
        // The record's thread is in the call to the server by now.
        QTest::qWait(200);

        start->close();
        QTRY_VERIFY(!forms::existing<Start>());
        // Told by the call that was cut: a call that still hung when the
        // tool ended would have said nothing.
        saidOnceThatTheServerIsAway();
        QVERIFY(server_->resume());
        QCOMPARE(localIds().size(), 2);
        QCOMPARE(idsIn(address_).size(), 1);
    }

    // "Senden" of a new identity waits for the record's answer; the tool
    // closed meanwhile sends nothing when the answer comes.
    void anIdentityAskedAboutIsNotSentAfterTheToolClosed() {
        Start* start = session::startMainWindow(true);
        click(start, u"stb"_s);
        QTRY_COMPARE(idsIn(address_).size(), 1);
        QSignalSpy sent(&start->link(), &DeviceLink::frameSent);
        QVERIFY(server_->pause());
        start->findChild<QLineEdit*>(u"sr_nr"_s)->setText(u"4711"_s);
        click(start, u"Command1"_s);
        QTRY_COMPARE(start->statusText(), u"Seriennummer wird im Produktionsprotokoll gesucht"_s);

        start->close();
        QTRY_VERIFY(!forms::existing<Start>());
        QTest::qWait(300);
        QVERIFY(server_->resume());
        for (const QList<QVariant>& frame : std::as_const(sent))
            QVERIFY2(!frame.first().toByteArray().startsWith("\x02P:"),
                     frame.first().toByteArray().constData());
    }

    // A second outage is told again, once.
    void eachOutageOfTheServerIsToldOnce() {
        Start* start = session::startMainWindow(true);
        QVERIFY(server_->stop());
        sendTwice(start);
        QTRY_COMPARE(localIds().size(), 2);
        saidOnceThatTheServerIsAway();

        QVERIFY(server_->start());
        click(start, u"stb"_s);
        QTRY_COMPARE(idsIn(address_).size(), 3);
        QVERIFY(server_->stop());
        sendTwice(start);
        QTRY_COMPARE(localIds().size(), 5);
        QTRY_COMPARE(recorder_->messages().size(), 2);
        const QString again = recorder_->messages().last().text;
        QVERIFY2(again.contains(u"Produktionsprotokoll \"%1\""_s.arg(address_)) &&
                     again.endsWith(u"sobald er wieder erreichbar ist."_s),
                 qPrintable(again));
    }

    // The local file and the server are independent: rows the file cannot
    // take go to the server at once, and to the file once it is back,
    // without a second copy on the server.
    void aFailingLocalFileStopsNoRowForTheServer() {
        const QString local = record::ProductionRecord::defaultPath();
        QFile garbage(local);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("keine Datenbank");
        garbage.close();
        Start* start = session::startMainWindow(true);
        sendTwice(start);
        QTRY_COMPARE(idsIn(address_).size(), 2);
        QTRY_COMPARE(recorder_->messages().size(), 1);
        QVERIFY2(recorder_->messages().first().text.contains(u"keine SQLite-Datenbank"_s),
                 qPrintable(recorder_->messages().first().text));

        QVERIFY(QFile::remove(local));
        start->findChild<QTimer*>(u"recordRetry"_s)->setInterval(10ms);
        QTRY_COMPARE(localIds().size(), 2);
        click(start, u"stb"_s);
        QTRY_COMPARE(localIds().size(), 3);
        QTRY_COMPARE(idsIn(address_), localIds());
        QCOMPARE(recorder_->messages().size(), 1);
    }

    // The next row brings the missed ones along.
    void rowsMissedWhileTheServerWasAwayComeWithTheNextRow() {
        Start* start = session::startMainWindow(true);
        QVERIFY(server_->stop());
        sendTwice(start);
        QTRY_COMPARE(localIds().size(), 2);
        saidOnceThatTheServerIsAway();

        QVERIFY(server_->start());
        click(start, u"stb"_s);
        QTRY_COMPARE(localIds().size(), 3);
        QTRY_COMPARE(idsIn(address_), localIds());
        QCOMPARE(recorder_->messages().size(), 1);
    }

    // Broken off in the middle: connected before, stopped, back again.
    void theRetryTimerCatchesUpWithoutANewRow() {
        Start* start = session::startMainWindow(true);
        click(start, u"stb"_s);
        QTRY_COMPARE(idsIn(address_).size(), 1);
        QVERIFY(server_->stop());
        sendTwice(start);
        QTRY_COMPARE(localIds().size(), 3);
        saidOnceThatTheServerIsAway();
        auto* retry = start->findChild<QTimer*>(u"recordRetry"_s);
        QVERIFY(retry);
        QTRY_VERIFY(retry->isActive());
        QCOMPARE(retry->intervalAsDuration(), WindowRecord::kRetryInterval);

        QVERIFY(server_->start());
        retry->setInterval(10ms);
        QTRY_COMPARE(idsIn(address_), localIds());
        QTRY_VERIFY(!retry->isActive());
        QCOMPARE(recorder_->messages().size(), 1);
    }

    // The server stopped, then a socket in its place that takes connections
    // and never answers, then the server back: the window answers within
    // 100 ms all along, the outage is told once, and every row reaches the
    // server once.
    void theWindowAnswersWhateverTheServerDoes() {
        Start* start = session::startMainWindow(true);
        QSignalSpy ended(&start->link(), &DeviceLink::exchangeEnded);
        click(start, u"stb"_s);
        QTRY_COMPARE(idsIn(address_).size(), 1);

        QVERIFY(server_->stop());
        EventLoopGaps gaps;
        sendTwice(start);
        QTRY_COMPARE(ended.size(), 3);
        QTRY_COMPARE(recorder_->messages().size(), 1);
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, quint16(server_->port())));
        sendTwice(start);
        QTRY_COMPARE(ended.size(), 5);
        // Long enough for a connection's time-out on the record's thread.
        QTest::qWait(6000);
        QVERIFY2(gaps.longest() < 100ms, qPrintable(QString::number(gaps.longest().count())));
        QVERIFY(gaps.ticks() > 100);

        silent.close();
        QVERIFY(server_->start());
        start->findChild<QTimer*>(u"recordRetry"_s)->setInterval(10ms);
        QTRY_COMPARE_WITH_TIMEOUT(idsIn(address_), localIds(), 30000);
        QCOMPARE(localIds().size(), 5);
        saidOnceThatTheServerIsAway();
    }

    // Rows a session kept only locally reach the server with the first row
    // of the next.
    void rowsOfAnEarlierSessionCatchUp() {
        QSettings(u"KRN"_s, u"KRN_PP"_s).remove(u"record"_s);
        sendTwice(session::startMainWindow(true));
        QTRY_COMPARE(localIds().size(), 2);
        session::endAll();
        QCOMPARE(idsIn(address_).size(), 0);

        QSettings(u"KRN"_s, u"KRN_PP"_s).setValue(u"record/location"_s, address_);
        Start* start = session::startMainWindow(true);
        click(start, u"stb"_s);
        QTRY_COMPARE(localIds().size(), 3);
        QTRY_COMPARE(idsIn(address_), localIds());
        QVERIFY(recorder_->messages().isEmpty());
    }

    // "Protokoll" reads the server over one connection. Once it is lost,
    // narrowing the rows does not connect again (a host that does not answer
    // would hold up every key typed); "Aktualisieren" does.
    void theProtokollWindowReconnectsOnlyWhenAsked() {
        Start* start = session::startMainWindow(true);
        click(start, u"stb"_s);
        QTRY_COMPARE(idsIn(address_).size(), 1);
        start->findChild<QAction*>(u"mProtokoll"_s)->trigger();
        auto* window = forms::existing<Protokoll>();
        QVERIFY(window);
        auto* table = window->findChild<QTableView*>(u"rows"_s);
        auto* status = window->findChild<QLabel*>(u"status"_s);
        auto* serial = window->findChild<QLineEdit*>(u"serial"_s);
        auto* typingPause = window->findChild<QTimer*>(u"typingPause"_s);
        QTRY_COMPARE(table->model()->rowCount(), 1);
        QTRY_COMPARE(status->text(), u"1 Zeilen aus %1"_s.arg(address_));

        QVERIFY(server_->stop());
        serial->setText(u"KRN"_s);
        QTRY_VERIFY2(status->text().endsWith(u" – „Aktualisieren“ versucht es erneut"_s),
                     qPrintable(status->text()));
        QCOMPARE(table->model()->rowCount(), 0);
        const QString lost = status->text();
        QVERIFY(server_->start());
        serial->clear();
        QTRY_VERIFY(!typingPause->isActive());
        QTRY_COMPARE(status->text(), lost);
        QCOMPARE(table->model()->rowCount(), 0);

        click(window, u"cmdAktualisieren"_s);
        QTRY_COMPARE(table->model()->rowCount(), 1);
        QTRY_COMPARE(status->text(), u"1 Zeilen aus %1"_s.arg(address_));
    }

    // While the record waits for a host that does not answer, the window
    // goes on taking keys and says that it reads; the rows come once the
    // server is back and "Aktualisieren" asks for them.
    void theProtokollWindowAnswersWhileTheServerHangs() {
        Protokoll* window = protokollOnOneRow();
        QVERIFY(window);
        auto* table = window->findChild<QTableView*>(u"rows"_s);
        auto* status = window->findChild<QLabel*>(u"status"_s);
        QTcpServer silent;
        QVERIFY(hangTheServer(silent));

        EventLoopGaps gaps;
        click(window, u"cmdAktualisieren"_s);
        QCOMPARE(status->text(), Protokoll::readingText());
        QCOMPARE(table->cursor().shape(), Qt::BusyCursor);
        QTRY_VERIFY(silent.hasPendingConnections());
        QTest::keyClicks(window->findChild<QLineEdit*>(u"serial"_s), u"KRN"_s, Qt::NoModifier, 20);
        QTRY_VERIFY(!window->findChild<QTimer*>(u"typingPause"_s)->isActive());
        QCOMPARE(status->text(), Protokoll::readingText());
        QCOMPARE(table->cursor().shape(), Qt::BusyCursor);
        // The connection's own time-out ends the wait.
        QTRY_VERIFY_WITH_TIMEOUT(status->text().endsWith(tryAgainHint()), 20000);
        QVERIFY2(gaps.longest() < 100ms,
                 qPrintable(u"%1 ms without events"_s.arg(gaps.longest().count())));
        QVERIFY(table->cursor().shape() != Qt::BusyCursor);
        QCOMPARE(table->model()->rowCount(), 0);

        silent.close();
        QVERIFY(server_->start());
        window->findChild<QLineEdit*>(u"serial"_s)->clear();
        click(window, u"cmdAktualisieren"_s);
        QTRY_COMPARE(status->text(), u"1 Zeilen aus %1"_s.arg(address_));
        QTRY_COMPARE(table->model()->rowCount(), 1);
    }

    // Closing "Protokoll" while its record waits for a host that does not
    // answer leaves that wait behind; the tool goes on.
    void closingTheProtokollWindowDoesNotWaitForAHungRead() {
        QPointer<Protokoll> window = protokollOnOneRow();
        QVERIFY(window);
        QTcpServer silent;
        QVERIFY(hangTheServer(silent));
        click(window, u"cmdAktualisieren"_s);
        QTRY_VERIFY(silent.hasPendingConnections());

        QElapsedTimer closing;
        closing.start();
        QVERIFY(window->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
        QVERIFY2(closing.elapsed() < 1000, qPrintable(u"%1 ms"_s.arg(closing.elapsed())));
        QVERIFY(record::RecordThread::abandoned());

        // Ends the read left behind at once.
        while (QTcpSocket* taken = silent.nextPendingConnection())
            taken->abort();
        silent.close();
        QVERIFY(server_->start());
        forms::existing<Start>()->findChild<QAction*>(u"mProtokoll"_s)->trigger();
        window = forms::existing<Protokoll>();
        QVERIFY(window);
        QTRY_COMPARE(window->findChild<QLabel*>(u"status"_s)->text(),
                     u"1 Zeilen aus %1"_s.arg(address_));
    }
};

QTEST_MAIN(WindowServerTest)
#include "tst_windowserver.moc"
