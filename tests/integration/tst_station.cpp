#include "SimulatedHandset.h"

#include "engine/params/ParameterFile.h"
#include "engine/record/ProductionRecord.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A placing is found within about a second and written within a few; the
// rest is margin for a slow machine.
constexpr int kHandsetMs = 15000;

params::ParameterEntries someEntries() {
    params::ParameterEntries entries;
    entries.anr1 = QStringLiteral("0301234567");
    entries.tsna = QStringLiteral("07");
    entries.alarm = true;
    return entries;
}

void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

// krn-pp station with a tray of simulated handsets, each placed and taken
// out by a signal, as a line operator does it.
class StationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QVERIFY(dir_.isValid());
        writeFile(dir_.filePath(QStringLiteral("krn11b.ini")),
                  params::parameterFileText(someEntries()));
        recordFile_ = dir_.filePath(QStringLiteral("station.sqlite"));
        jobFile_ = dir_.filePath(QStringLiteral("linie3.ini"));
        writeFile(jobFile_, "[Auftrag]\n"
                            "Format=1\n"
                            "Name=Linie 3\n"
                            "Parameterdatei=krn11b.ini\n"
                            "Kennung=behalten\n"
                            "Ports=1-3\n"
                            "Protokoll=station.sqlite\n"
                            "Pruefen=ja\n");
    }

    void aTrayIsWrittenOncePerPlacingUntilTheStationIsStopped() {
        SimulatedHandset first(
            {QStringLiteral("--serial"), QStringLiteral("101"), QStringLiteral("--next-serial")});
        SimulatedHandset second({QStringLiteral("--serial"), QStringLiteral("201")});
        SimulatedHandset third(
            {QStringLiteral("--serial"), QStringLiteral("301"), QStringLiteral("--absent")});
        QVERIFY(first.isRunning() && second.isRunning() && third.isRunning());
        first.useAsPort(1);
        second.useAsPort(2);
        third.useAsPort(3);

        QProcess station;
        station.start(QStringLiteral(KRN_PP_CLI_PATH), {QStringLiteral("station"), jobFile_});
        QVERIFY(station.waitForStarted());
        QStringList lines = linesWithin(station, 2);
        lines.sort();
        QCOMPARE(lines, (QStringList{QStringLiteral("Port 1: KRN11B000101 fertig"),
                                     QStringLiteral("Port 2: KRN11B000201 fertig")}));

        // Left in their cradles, nobody writes them again; the empty cradle
        // gets its handset the moment it is placed.
        third.sendSignal(SIGUSR2);
        QCOMPARE(linesWithin(station, 1),
                 QStringList{QStringLiteral("Port 3: KRN11B000301 fertig")});

        // Taken out and a new one placed: written again.
        first.sendSignal(SIGUSR1);
        QTest::qWait(3000);
        first.sendSignal(SIGUSR2);
        QCOMPARE(linesWithin(station, 1),
                 QStringList{QStringLiteral("Port 1: KRN11B000102 fertig")});
        QTest::qWait(3000);
        QVERIFY(station.readAllStandardOutput().isEmpty());

        station.terminate();
        QVERIFY(station.waitForFinished(10000));
        QCOMPARE(station.exitStatus(), QProcess::NormalExit);
        QCOMPARE(station.exitCode(), 10);

        const auto opened = record::ProductionRecord::open(recordFile_);
        QVERIFY2(opened.record, qPrintable(opened.refusal));
        const record::ReadRows read = opened.record->rows();
        QVERIFY2(read.problem.isEmpty(), qPrintable(read.problem));
        QStringList written;
        for (const record::Row& row : read.rows) {
            if (!row.begun)
                written.append(
                    QStringLiteral("%1 %2 %3").arg(row.port).arg(row.identityAfter, row.outcome));
        }
        written.sort();
        QCOMPARE(written, (QStringList{QStringLiteral("1 KRN11B000101 Verified"),
                                       QStringLiteral("1 KRN11B000102 Verified"),
                                       QStringLiteral("2 KRN11B000201 Verified"),
                                       QStringLiteral("3 KRN11B000301 Verified")}));
    }

    void aJobThatCannotBeReadStopsTheStationAtOnce() {
        writeFile(jobFile_, "[Auftrag]\nFormat=1\nName=Linie 3\n");
        QProcess station;
        station.start(QStringLiteral(KRN_PP_CLI_PATH), {QStringLiteral("station"), jobFile_});
        QVERIFY(station.waitForFinished(10000));
        QCOMPARE(station.exitCode(), 6);
        QVERIFY(QString::fromUtf8(station.readAllStandardError())
                    .contains(QStringLiteral("Auftrag \"%1\" nicht geladen")
                                  .arg(QDir(jobFile_).absolutePath())));
    }

private:
    // The next `count` lines of the station's standard output.
    static QStringList linesWithin(QProcess& station, int count) {
        QStringList lines;
        QDeadlineTimer deadline(kHandsetMs);
        while (lines.size() < count && !deadline.hasExpired()) {
            if (!station.canReadLine() && !station.waitForReadyRead(int(deadline.remainingTime())))
                break;
            while (station.canReadLine() && lines.size() < count)
                lines.append(QString::fromUtf8(station.readLine()).trimmed());
        }
        return lines;
    }

    QTemporaryDir dir_;
    QString recordFile_;
    QString jobFile_;
};

QTEST_GUILESS_MAIN(StationTest)
#include "tst_station.moc"
