#pragma once

#include "SimulatedHandset.h"

#include "engine/params/ParameterFile.h"
#include "engine/params/ParameterRecord.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#include <array>

// What the station's tests share: a handset's answers to "P?", the parameter
// set a job writes, a job with its parameter file in a test's folder, and a
// tray of four cradles.
namespace stationfixtures {

inline const QByteArray kHandsetReply("\x02KRN11M000777,0301234,0,00050501\x8f\x80"
                                      "05015015\x03");
// An answer to "P?" whose identity is none of ours.
inline const QByteArray kUnreadableReply("\x02XYZ11M000777,0301234\x03");

// A placing is found within about a second and written within a few; the
// rest is margin for a slow machine.
inline constexpr int kHandsetMs = 15000;

inline params::ParameterEntries someEntries() {
    params::ParameterEntries entries;
    entries.anr1 = QStringLiteral("0301234567");
    entries.tsna = QStringLiteral("07");
    entries.alarm = true;
    return entries;
}

inline void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
}

// The job linie3.ini on `ports` in `folder`, with its parameter file
// krn11b.ini (someEntries()) and its record station.sqlite beside it.
inline void writeJob(const QString& folder, const QByteArray& ports) {
    writeFile(folder + QStringLiteral("/krn11b.ini"), params::parameterFileText(someEntries()));
    writeFile(folder + QStringLiteral("/linie3.ini"), "[Auftrag]\n"
                                                      "Format=1\n"
                                                      "Name=Linie 3\n"
                                                      "Parameterdatei=krn11b.ini\n"
                                                      "Kennung=behalten\n"
                                                      "Ports=" +
                                                          ports +
                                                          "\n"
                                                          "Protokoll=station.sqlite\n"
                                                          "Pruefen=ja\n");
}

// Four cradles for three placings: lines of handsets on ports 1 and 2 that
// pass (a serial number one higher at each placing), one on port 3 that
// refuses every record, and on port 4 a handset that never answers.
struct MixedTray {
    SimulatedHandset first{
        {QStringLiteral("--serial"), QStringLiteral("101"), QStringLiteral("--next-serial")}};
    SimulatedHandset second{
        {QStringLiteral("--serial"), QStringLiteral("201"), QStringLiteral("--next-serial")}};
    SimulatedHandset refusing{{QStringLiteral("--serial"), QStringLiteral("301"),
                               QStringLiteral("--next-serial"), QStringLiteral("--nak")}};
    SimulatedHandset silent{{QStringLiteral("--silent")}};

    // The handsets a line operator places and takes out, port 1 to 3.
    std::array<SimulatedHandset*, 3> answering() { return {&first, &second, &refusing}; }

    bool useAsPorts() {
        for (int port = 1; port <= 3; ++port)
            answering()[std::size_t(port - 1)]->useAsPort(port);
        silent.useAsPort(4);
        return first.isRunning() && second.isRunning() && refusing.isRunning() &&
               silent.isRunning();
    }
};

} // namespace stationfixtures
