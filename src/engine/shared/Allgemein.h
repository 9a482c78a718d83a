#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The state that the windows share. The link's own share (its settings, the
// last frame, the device option ...) belongs to each DeviceLink, so that one
// process can talk to several handsets; the windows reach the window tool's
// link through windowlink::link().
// Texts that travel on the line are byte strings, one byte per character.
// Set to their defaults by the main window's start-up.
struct LinkSettingsType {
    int PortIndex = 0; // port number PortIndex + 1
    int BaudIndex = 0; // index into BaudRateTable
    QString StartChar; // character code as decimal text, empty = none
    QString EndChar;
};

inline constexpr int kBaudRateSlots = 21;

struct Allgemein {
    QStringList BaudRateTable = QStringList(kBaudRateSlots);

    bool ManufacturerMode = false;

    QByteArray ParamReplyText;

    int ListFileNumber = 0;
    QString FileName;
};

Allgemein& allgemein();

// What start-up puts in: baud rates "110" to "115200" in slots 0 to 10 of
// BaudRateTable (the others stay empty), and link settings of 4800 baud,
// port 1, no start character and CR as the end character.
void fillLookupTables(Allgemein& state);
LinkSettingsType defaultLinkSettings();
// The baud rate `settings` name; 0 when their index names none.
int baudRateOf(const LinkSettingsType& settings);
// The text of BaudRateTable's slot `index` as start-up fills it: empty for a
// slot left empty, nothing outside the table.
std::optional<QString> baudRateSlot(int index);

// Back to the state of a fresh start (for tests that run several starts in
// one process).
void resetAllgemein();
