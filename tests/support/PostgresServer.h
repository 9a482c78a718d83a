#pragma once

#include "record/Location.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A PostgreSQL server of the test's own: a cluster made with initdb in a
// temporary folder and started with pg_ctl on a free port of 127.0.0.1, as the
// "postgres" account when the test runs as root (the server refuses to run as
// root). Connections over TCP need the password, as on a line; the test
// hands it over in PGPASSWORD. The destructor stops the server.
class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty while the server runs as it should; else what went wrong, with
    // the server's log.
    QString problem() const { return problem_; }

    bool stop();
    bool start();

    // A new, empty database on the server, named apart from the earlier
    // ones ("linie_1", "linie_2", …); its name, empty on failure.
    QString createDatabase();

    static QString user() { return QStringLiteral("krn"); }
    static QString password() { return QStringLiteral("Kr7-geheim!%x"); }
    int port() const { return port_; }
    QString address(const QString& database) const;
    record::Location location(const QString& database) const;

    // `base` with PGPASSWORD set to the server's password.
    static QProcessEnvironment
    withPassword(QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

private:
    bool run(const QString& tool, const QStringList& arguments);
    QString dataFolder() const;

    QTemporaryDir folder_;
    QString binaries_;
    int port_ = 0;
    int databases_ = 0;
    bool running_ = false;
    QString problem_;
};
