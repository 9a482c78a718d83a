#pragma once

#include "engine/platform/RuntimeError.h"

#include <QByteArray>
#include <QString>

// Sequential text files addressed by number, one byte per character.
// A line read ends at CR LF, at a lone CR or at a lone LF (files written on
// Linux); the terminator is dropped, and a last line without terminator is
// still a line. A record written is the text
// followed by CR LF. Names without a directory refer to the working directory.
namespace textfiles {

// The lowest number not in use (from 1).
int freeFile();

ErrorResult openForInput(int number, const QString& name);
// Creates the file, or empties it if it exists.
ErrorResult openForOutput(int number, const QString& name);

bool isOpen(int number);
bool atEnd(int number);
// Reads the next line; an empty line at the end of the file when there is none.
QByteArray lineInput(int number);
ErrorResult print(int number, const QByteArray& record);
// Many records at once, each already ended with CR LF.
ErrorResult printRecords(int number, QByteArrayView records);
// Closing a number that is not open is harmless.
void close(int number);

// "Datei nicht gefunden: " or "Datei nicht lesbar: " and the full path: why
// a file could not be opened for input.
QString openProblem(const RuntimeError& error, const QString& name);

} // namespace textfiles
