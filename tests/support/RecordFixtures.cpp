#include "RecordFixtures.h"

#include <QFile>

using namespace Qt::StringLiterals;

record::Row fullRow() {
    record::Row row;
    row.id = u"3f1c2b9e-5d4a-4c1e-9a7b-0123456789ab"_s;
    row.time = record::timeFromText(u"2026-12-13T08:15:02.003Z"_s);
    row.host = u"linie-3.werk.example"_s;
    row.user = u"jürgen"_s;
    row.program = u"krn_pp"_s;
    row.command = u"Senden (Parameter)"_s;
    row.port = 16;
    row.device = u"/dev/serial/by-id/usb-FTDI_FT232R_A10K5XYZ-if00-port0"_s;
    row.adapterSerial = u"A10K5XYZ"_s;
    row.identityBefore = u"KRN11B000123"_s;
    row.identityAfter = u"KRN11D000042"_s;
    row.file = u"Gerät \"Station, Nord\", 'Süd'.ini"_s;
    row.fileSha256 = u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s;
    row.recordSent = u"<STX>P:KRN11D000042,0123456,0,05050105015015<ETX>\r\n zweite Zeile "_s;
    row.outcome = u"Verified"_s;
    row.status = -7;
    row.durationMs = 9'876'543'210;
    return row;
}

void removeRecordFiles(const QString& path) {
    for (const QString& part : {path, path + u"-wal"_s, path + u"-shm"_s})
        QFile::remove(part);
}
