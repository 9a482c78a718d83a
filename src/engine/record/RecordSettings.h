#pragma once

#include <QString>

// Where the window tool keeps its production record: the user's settings file
// (the one that holds the access code, section "[record]", key "location")
// names an SQLite file or a PostgreSQL server "postgresql://USER@HOST:PORT/DB";
// without it, the file in the user's data folder.
namespace recordsettings {

QString location();

} // namespace recordsettings
