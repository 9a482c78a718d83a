#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Text from a handset, a file or another station made safe to print on a
// terminal: a control character cannot move the cursor, clear the screen or
// start an escape sequence when it is shown by name.
namespace wire {

// `text` with every C0 control character (0–31) named as the traffic box
// names it ("<ESC>", "<STX>", "<LF>" …), DEL as "<DEL>" and every C1 control
// character (0x80–0x9f, which some terminals take for ESC and a letter) by
// its ISO 6429 name ("<CSI>", "<OSC>" …). Every other character stays, so
// umlauts and other letters read as they are.
QString shownText(QStringView text);
// Bytes from a handset or a file, one byte one Latin-1 character, named the
// same way: what every message, result line and row shows of them.
QString namedBytes(QByteArrayView bytes);

} // namespace wire
