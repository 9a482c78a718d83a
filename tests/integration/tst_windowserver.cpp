#include "MessageRecorder.h"
#include "PostgresServer.h"
#include "RecordFixtures.h"
#include "SimulatedHandset.h"
#include "ToolSession.h"

#include "app/Start.h"
#include "app/WindowRecord.h"
#include "platform/Forms.h"
#include "record/ProductionRecord.h"
#include "record/Protokoll.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

void click(QWidget* window, const QString& name) {
    window->findChild<QAbstractButton*>(name)->click();
}

QSet<QString> idsIn(const QString& location) {
    const record::OpenedRecord opened = record::ProductionRecord::open(location);
    QSet<QString> ids;
    if (opened.record) {
        for (const record::Row& row : opened.record->rows().rows)
            ids.insert(row.id);
    }
    return ids;
}

QSet<QString> localIds() {
    return idsIn(record::ProductionRecord::defaultPath());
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

    void saidOnceThatTheServerIsAway() {
        QCOMPARE(recorder_->messages().size(), 1);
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
        QVERIFY(retry->isActive());
        QCOMPARE(retry->intervalAsDuration(), WindowRecord::kRetryInterval);

        QVERIFY(server_->start());
        retry->setInterval(10ms);
        QTRY_COMPARE(idsIn(address_), localIds());
        QTRY_VERIFY(!retry->isActive());
        QCOMPARE(recorder_->messages().size(), 1);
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
        QCOMPARE(status->text(), u"1 Zeilen aus %1"_s.arg(address_));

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
        QCOMPARE(status->text(), u"1 Zeilen aus %1"_s.arg(address_));
    }
};

QTEST_MAIN(WindowServerTest)
#include "tst_windowserver.moc"
