#pragma once

// A year of a line's production record, made as the engine makes its rows:
// four stations of eight cradles write handsets over two shifts (06:00 to
// 22:00, Berlin time) of every working day of 2025, each run a begun row and
// a completion row (record::sendRow, begunRow, endRow, completionRow). About
// 97 % of the runs pass; a handset that fails is written again in the next
// cradle a few seconds later, up to three runs in all; one run in two
// thousand is interrupted and keeps only its begun row. A fixed seed, and ids
// made from the run's number, make the same record every time.
//
// Each handset gets option B (half of them), M or D and the next number of
// that option from 000001 on; the number it carried before is that of its
// option half a million further on. Six digits hold a million numbers, and
// past 999999 they start again: from about 2 M rows on (B's old numbers) an
// identity can be one handset's old number and an earlier one's new, from
// about 4.1 M on (B's new numbers) the new number of two handsets.

#include "BenchSupport.h"

#include "engine/params/ParameterFile.h"
#include "engine/params/ParameterRecord.h"
#include "engine/record/ExitCode.h"
#include "engine/record/Row.h"
#include "engine/record/SendRow.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <array>
#include <optional>
#include <random>

namespace bench {

class YearOfRuns {
public:
    static constexpr int kYear = 2025;

    explicit YearOfRuns(qint64 rows)
        : rowsLeft_(rows), days_(workingDays()),
          plannedRuns_(std::max<qint64>(1, qint64(double(rows) / (2.0 - kInterrupted)))),
          entries_(params::corrected(sampleEntries())),
          fileSha256_(
              QString::fromLatin1(QCryptographicHash::hash(params::parameterFileText(entries_),
                                                           QCryptographicHash::Sha256)
                                      .toHex())) {}

    // Monday to Friday but the public holidays of a fixed date.
    static QList<QDate> workingDays() {
        const std::array holidays = {QDate(kYear, 1, 1), QDate(kYear, 5, 1), QDate(kYear, 10, 3),
                                     QDate(kYear, 12, 25), QDate(kYear, 12, 26)};
        QList<QDate> days;
        for (QDate day(kYear, 1, 1); day.year() == kYear; day = day.addDays(1)) {
            if (day.dayOfWeek() <= 5 &&
                std::find(holidays.begin(), holidays.end(), day) == holidays.end())
                days.append(day);
        }
        return days;
    }

    // The identity a handset gets about the middle of the year
    // ("KRN11B500000" for 4 M rows).
    static QString searchedIdentity(qint64 rows) { return identity(QStringLiteral("B"), rows / 8); }

    // The rows of the next handsets: `count`, or a few more so that a
    // handset's runs stay together; none once the year holds all its rows.
    QList<record::Row> next(qsizetype count) {
        QList<record::Row> rows;
        while (rows.size() < count && rowsLeft_ > 0)
            addHandset(rows);
        return rows;
    }

private:
    static constexpr quint64 kSeed = 20250101;
    static constexpr int kStations = 4;
    static constexpr int kPortsPerStation = 8;
    static constexpr int kMostRuns = 3;
    static constexpr int kPerMillionInterrupted = 500;
    static constexpr double kInterrupted = kPerMillionInterrupted / 1e6;
    static constexpr qint64 kWorkingMs = 16LL * 3600 * 1000;

    // How a completed run ended, how often in a million runs and about how
    // long it took.
    struct Ending {
        const char* outcome;
        ExitCode status;
        int perMillion;
        int typicalMs;
    };
    static constexpr std::array<Ending, 5> kFailures = {{
        {"Refused", ExitCode::Refused, 6000, 600},
        {"NoReply", ExitCode::NoReply, 6000, 2100},
        {"PortError", ExitCode::PortError, 6000, 40},
        {"Unreadable", ExitCode::InvalidReply, 6000, 900},
        {"NotVerified", ExitCode::NotVerified, 6000, 2400},
    }};
    static constexpr Ending kVerified = {"Verified", ExitCode::Done, 0, 2200};

    static QString identity(const QString& option, qint64 number) {
        return params::composeIdentity(QLatin1String(record::kModel), option,
                                       QString::number(number % 1'000'000));
    }

    quint64 draw(quint64 below) { return random_() % below; }

    void addHandset(QList<record::Row>& rows) {
        static const std::array<QString, 3> options = {QStringLiteral("B"), QStringLiteral("M"),
                                                       QStringLiteral("D")};
        // B twice as often as M or D.
        const quint64 drawn = draw(4);
        const quint64 option = drawn == 0 ? 0 : drawn - 1;
        const qint64 number = ++numbers_[option];
        const QString given = identity(options[option], number);
        QString carried = identity(options[option], number + 500'000);
        for (int run = 0; run < kMostRuns && rowsLeft_ > 0; ++run) {
            if (addRun(given, carried, rows))
                return;
        }
    }

    // Nothing: the run was interrupted.
    std::optional<Ending> drawEnding() {
        quint64 drawn = draw(1'000'000);
        if (drawn < kPerMillionInterrupted)
            return std::nullopt;
        drawn -= kPerMillionInterrupted;
        for (const Ending& failure : kFailures) {
            if (drawn < quint64(failure.perMillion))
                return failure;
            drawn -= failure.perMillion;
        }
        return kVerified;
    }

    // One run of the handset that carries `carried` and is to get `given`,
    // in the next cradle; whether it passed. `carried` becomes what the
    // handset carries afterwards.
    bool addRun(const QString& given, QString& carried, QList<record::Row>& rows) {
        const qint64 slot = slot_++;
        record::Row run = record::sendRow(record::kCommandLineProgram, command(), place(slot));
        run.id = id("begun", slot);
        run.time = time(slot);
        run.host = QStringLiteral("linie3-station%1").arg(cradle(slot) / kPortsPerStation + 1);
        run.user = QStringLiteral("produktion");
        run.identityBefore = run.identityAfter = carried;
        run.file = QStringLiteral("linie3.ini");
        run.fileSha256 = fileSha256_;
        params::ParameterEntries entries = entries_;
        entries.snr = given;
        run.recordSent = record::recordSent(params::encodeRecord(entries));
        const record::Row begun = record::begunRow(run);
        rows.append(begun);
        --rowsLeft_;
        const std::optional<Ending> ending = drawEnding();
        if (!ending || rowsLeft_ == 0)
            return false;

        record::endRow(run, QLatin1String(ending->outcome), ending->status,
                       ending->typicalMs + qint64(draw(400)));
        // A handset read back after the write carries the new number, also
        // when a parameter differs.
        if (ending->status == ExitCode::Done || ending->status == ExitCode::NotVerified)
            run.identityAfter = given;
        carried = run.identityAfter;
        record::Row completion = record::completionRow(begun, run);
        completion.id = id("completion", slot);
        rows.append(completion);
        --rowsLeft_;
        return ending->status == ExitCode::Done;
    }

    static QString command() { return QStringLiteral("write (Auftrag \"Linie 3\")"); }

    static int cradle(qint64 slot) { return int(slot % (kStations * kPortsPerStation)); }

    static record::SendPlace place(qint64 slot) {
        const int station = cradle(slot) / kPortsPerStation + 1;
        const int port = cradle(slot) % kPortsPerStation + 1;
        return {port, QStringLiteral("/dev/ttyUSB%1").arg(port - 1),
                QStringLiteral("FT4L%1%2QZ").arg(station).arg(port)};
    }

    static QString id(const char* row, qint64 slot) {
        static const QUuid space(QStringLiteral("6f1c1d2e-4b0a-4e55-9a43-2f6d3c1b8e70"));
        return QUuid::createUuidV5(space, QByteArray(row) + ' ' + QByteArray::number(slot))
            .toString(QUuid::WithoutBraces);
    }

    // The runs follow each other evenly over both shifts of every working
    // day, each started somewhat late; a year that needs a few more runs than
    // planned ends a little later on its last day.
    QDateTime time(qint64 slot) {
        const double spacing = double(days_.size()) * double(kWorkingMs) / double(plannedRuns_);
        const qint64 at = qint64(double(slot) * spacing) + qint64(draw(quint64(spacing / 2) + 1));
        const qint64 day = std::min(at / kWorkingMs, qint64(days_.size() - 1));
        return QDateTime(days_[day], QTime(6, 0), zone_).addMSecs(at - day * kWorkingMs).toUTC();
    }

    std::mt19937_64 random_{kSeed};
    qint64 rowsLeft_;
    QList<QDate> days_;
    qint64 plannedRuns_;
    qint64 slot_ = 0;
    std::array<qint64, 3> numbers_{};
    params::ParameterEntries entries_;
    QString fileSha256_;
    QTimeZone zone_{"Europe/Berlin"};
};

} // namespace bench
