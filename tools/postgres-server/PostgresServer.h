#pragma once

#include "engine/record/Location.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A PostgreSQL server of the test's own: a cluster made with initdb in a
// temporary folder and started with pg_ctl on a free port of 127.0.0.1, as the
// "postgres" account when the test runs as root (the server refuses to run as
// root). Connections over TCP need the password, as on a line; the test
// hands it over in PGPASSWORD. The destructor stops the server.
class PostgresServer {
public:
    PostgresServer();
    // The same in `folder`, which outlasts the object: the cluster is made
    // there once and started again by later objects, so a benchmark loads
    // its databases only once. A server an ended process left running there
    // is stopped first. As root the folder must be one the "postgres"
    // account can reach.
    explicit PostgresServer(const QString& folder);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty while the server runs as it should; else what went wrong, with
    // the server's log.
    QString problem() const { return problem_; }

    bool stop();
    bool start();
    // Stops the server and every process it runs with SIGSTOP, so that its
    // connections stay open and say nothing, as a server that hangs; and lets
    // them go on.
    bool pause();
    bool resume();

    // A new database on the server, named apart from the earlier ones
    // ("linie_1", "linie_2", …), with the record's layout made by its owner
    // as `krn-pp records --upgrade` makes it; its name, empty on failure.
    QString createDatabase();
    // The same without the layout.
    QString createEmptyDatabase();

    // What a line's accounts may do: a station adds rows and reads, the
    // quality office only reads. The role is made once per server and given
    // its rights on every table of `database`, as the README tells a line to;
    // false on failure, with problem() saying why.
    enum class Role { Station, Reader };
    bool grantRole(Role role, const QString& database);
    static QString roleName(Role role);
    // The location of `database` as `role` reaches it.
    record::Location location(const QString& database, Role role) const;

    // The owner of every database, who alone may change the layout.
    static QString user() { return QStringLiteral("krn"); }
    static QString password() { return QStringLiteral("Kr7-geheim!%x"); }
    int port() const { return port_; }
    QString address(const QString& database) const;
    record::Location location(const QString& database) const;

    // `base` with PGPASSWORD set to the server's password.
    static QProcessEnvironment
    withPassword(QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

private:
    void setUp();
    bool makeCluster();
    bool run(const QString& tool, const QStringList& arguments);
    bool sql(const QString& database, const QString& statements);
    QString filePath(const QString& name) const;
    QString dataFolder() const;
    bool signalAll(int signal);
    bool leftRunning() const;

    // Only while the folder is one of the object's own.
    std::unique_ptr<QTemporaryDir> temporary_;
    QString folder_;
    QString binaries_;
    int port_ = 0;
    int databases_ = 0;
    QList<Role> roles_;
    bool running_ = false;
    QString problem_;
};
