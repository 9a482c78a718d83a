/*
 * Tests CradlePort, which keeps asking one port for a handset's identity and shows the result as a
 * tile. Each test maps a fresh AnsweringTerminal to port 1. Setting its identity reply stands for
 * a handset placed, clearing it for a handset taken out, and hanging up for an adapter unplugged.
 * The job side is driven by hand through writingStarted and jobEnded. The tests check the tile's
 * state, identity and reason, handsetPlaced, and how often the port was asked.
 */
#include "AnsweringTerminal.h"
#include "StationFixtures.h"

#include "engine/station/CradlePort.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using station::State;
using stationfixtures::kHandsetReply;

namespace {

// The identity a passed job hands back; it differs from the handset's own KRN11M000777, so the
// tests can see the tile take it.
const QString kGiven = QStringLiteral("KRN11M000778");

// An empty cradle is asked about once a second; a few asks more for a slow
// machine.
constexpr auto kFewAsks = 6s;

// Collects the state from each tileChanged emission in the order they were shown.
QList<State> statesShown(const QSignalSpy& shown) {
    QList<State> states;
    for (const QList<QVariant>& signal : shown)
        states << signal.at(0).value<station::Tile>().state;
    return states;
}

} // namespace

class CradlePortTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // terminal_ is replaced on each init, so the previous test's terminal is destroyed here.
    void init() {
        terminal_ = std::make_unique<AnsweringTerminal>();
        QVERIFY(terminal_->isValid());
        terminal_->useAsPort(1);
    }

    // Placed, written, left in, taken out, placed again: two jobs, and the
    // port asked all along except while a job has it.
    void aHandsetGetsOneJobPerPlacing() {
        CradlePort cradle(session::Port{1, QString()});
        QSignalSpy placed(&cradle, &CradlePort::handsetPlaced);
        cradle.start();
        // Nothing answers yet, so the first state shown is Empty.
        QTRY_COMPARE_WITH_TIMEOUT(cradle.tile().state, State::Empty, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(terminal_->identityRequests() >= 2, int(kFewAsks.count() * 1000));
        QVERIFY(placed.isEmpty());

        // Answering from now on counts as placing a handset.
        terminal_->setIdentityReply(kHandsetReply);
        QVERIFY(placed.wait(int(std::chrono::milliseconds(kFewAsks).count())));
        QCOMPARE(placed.at(0).at(0).toByteArray(), kHandsetReply);
        QCOMPARE(cradle.tile().state, State::Detected);
        QCOMPARE(cradle.tile().identity, QStringLiteral("KRN11M000777"));

        // The job had the port: the cradle asks nothing until it has ended.
        const int asksBeforeTheJob = terminal_->identityRequests();
        QTest::qWait(1500);
        QCOMPARE(terminal_->identityRequests(), asksBeforeTheJob);
        // The tile only turns to Writing once it is told a job began writing.
        cradle.writingStarted(1200ms);
        QCOMPARE(cradle.tile().state, State::Writing);
        // A passed job replaces the tile's identity with the one the job reports.
        cradle.jobEnded(station::JobEnded{true, kGiven, {}});
        QCOMPARE(cradle.tile().state, State::Passed);
        QCOMPARE(cradle.tile().identity, kGiven);

        // Left in its cradle it goes on answering and gets no second job.
        QTRY_VERIFY_WITH_TIMEOUT(terminal_->identityRequests() >= asksBeforeTheJob + 3,
                                 int(std::chrono::milliseconds(kFewAsks).count()));
        QCOMPARE(placed.size(), 1);
        QCOMPARE(cradle.tile().state, State::Passed);

        // With no reply, the cradle counts as emptied.
        terminal_->setIdentityReply({});
        QTRY_COMPARE_WITH_TIMEOUT(cradle.tile().state, State::Empty,
                                  int(std::chrono::milliseconds(kFewAsks).count()));
        QCOMPARE(placed.size(), 1);
        terminal_->setIdentityReply(kHandsetReply);
        // A second placing after the cradle was emptied gives a second job.
        QVERIFY(placed.wait(int(std::chrono::milliseconds(kFewAsks).count())));
        QCOMPARE(placed.size(), 2);
    }

    void aFailedJobIsShownWithItsReasonUntilTheHandsetIsTakenOut() {
        CradlePort cradle(session::Port{1, QString()});
        QSignalSpy shown(&cradle, &CradlePort::tileChanged);
        QSignalSpy placed(&cradle, &CradlePort::handsetPlaced);
        terminal_->setIdentityReply(kHandsetReply);
        cradle.start();
        QVERIFY(placed.wait(int(std::chrono::milliseconds(kFewAsks).count())));
        cradle.jobEnded(station::JobEnded{false, QStringLiteral("KRN11M000777"),
                                          QStringLiteral("Fehler Datenübertragung")});
        QCOMPARE(cradle.tile().reason, QStringLiteral("Fehler Datenübertragung"));
        terminal_->setIdentityReply({});
        QTRY_COMPARE_WITH_TIMEOUT(cradle.tile().state, State::Empty,
                                  int(std::chrono::milliseconds(kFewAsks).count()));
        // A failed job shows Failed with its reason until the handset is taken out; no Passed
        // appears in between.
        QCOMPARE(statesShown(shown),
                 (QList<State>{State::Empty, State::Detected, State::Failed, State::Empty}));
    }

    // The adapter pulled out and plugged in again: a new device under the
    // same port number.
    void anAdapterUnpluggedIsToldAndTakenBackWhenItComesAgain() {
        CradlePort cradle(session::Port{1, QString()});
        cradle.start();
        QTRY_COMPARE_WITH_TIMEOUT(cradle.tile().state, State::Empty, 2000);
        // The device behind port 1 goes away.
        terminal_->hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(cradle.tile().state, State::NoAdapter,
                                  int(std::chrono::milliseconds(kFewAsks).count()));

        auto pluggedIn = std::make_unique<AnsweringTerminal>();
        QVERIFY(pluggedIn->isValid());
        // The same port number now names a new device, and the cradle picks it up without being
        // restarted.
        pluggedIn->useAsPort(1);
        pluggedIn->setIdentityReply(kHandsetReply);
        QSignalSpy placed(&cradle, &CradlePort::handsetPlaced);
        QVERIFY(placed.wait(int(std::chrono::milliseconds(kFewAsks).count())));
        QCOMPARE(placed.at(0).at(0).toByteArray(), kHandsetReply);
        // The new terminal is kept for the rest of the test; the hung-up one is released.
        terminal_ = std::move(pluggedIn);
    }

private:
    std::unique_ptr<AnsweringTerminal> terminal_;
};

QTEST_GUILESS_MAIN(CradlePortTest)
#include "tst_cradleport.moc"
