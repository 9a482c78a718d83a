#pragma once

#include <QString>

#include <optional>

// Where the production record lives: an SQLite file on this machine, or a
// database on a PostgreSQL server that every station of a line writes to,
//
//   postgresql://USER@HOST[:PORT]/DATABASE
//
// ("postgres://" too; IPv6 addresses in brackets). The password never goes
// here: libpq takes it from PGPASSWORD or ~/.pgpass, so it stays out of
// command lines, settings and messages.
namespace record {

inline constexpr int kDefaultServerPort = 5432;

struct Location {
    enum class Kind { File, Server };

    Kind kind = Kind::File;
    // File: as given.
    QString path;
    // Server: empty user means libpq's default (PGUSER, else the account's
    // name).
    QString user;
    QString host;
    int port = kDefaultServerPort;
    QString database;

    // What messages and windows show: the path, or
    // "postgresql://krn@10.0.0.5:5432/linie" with the port always written.
    QString display() const;

    static Location file(const QString& path) {
        return {Kind::File, path, {}, {}, kDefaultServerPort, {}};
    }

    friend bool operator==(const Location&, const Location&) = default;
};

// The location, or a German message that names it without any password.
struct ParsedLocation {
    std::optional<Location> location;
    QString refusal;
};

// Text with "://" is an address and must be a well-formed postgresql:// one
// without password or options; any other text is a file path.
ParsedLocation parseLocation(const QString& text);

} // namespace record
