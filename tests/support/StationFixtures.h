#pragma once

#include "engine/params/ParameterFile.h"
#include "engine/params/ParameterRecord.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

// What the station's tests share: a handset's answer to "P?", the parameter
// set a job writes, and a job with its parameter file in a test's folder.
namespace stationfixtures {

inline const QByteArray kHandsetReply("\x02KRN11M000777,0301234,0,00050501\x8f\x80"
                                      "05015015\x03");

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

} // namespace stationfixtures
