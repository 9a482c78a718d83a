/*
 * Runs a throwaway PostgreSQL server for tests in a folder holding the cluster under data, a
 * password file and server.log; the folder is a temporary one that disappears with the object, or
 * a given one reused across runs. setUp picks the newest installed server and a free loopback
 * port, then either creates and starts a cluster or, for an existing one, stops any server still
 * running there and starts it on the new port. Each server tool runs through run, which under root
 * switches to the postgres account and on failure keeps the tool's output and the server log in
 * problem_.
 */
#include "PostgresServer.h"

#include "engine/record/ProductionRecord.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The server of the newest version installed (/usr/lib/postgresql/15/bin).
QString serverBinaries() {
    // Directories are walked in reverse name order and the first with pg_ctl wins; an empty result
    // makes setUp report that no server is installed.
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    const QStringList found =
        versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString& version : found) {
        const QString bin = versions.filePath(version + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return {};
}

// A port the system hands out as free at this moment.
int freePort() {
    // Binding to port 0 on loopback lets the kernel choose a free port, read back with
    // getsockname; any failure gives 0, which setUp refuses. The socket is closed, so the port is
    // free for the server to bind.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(socket);
    return port;
}

bool isRoot() {
    return ::geteuid() == 0;
}

// Under root the tools run as postgres, so the folders and files they touch must belong to that
// account; a missing account gives false.
bool handToPostgres(const QString& path) {
    const passwd* account = ::getpwnam("postgres");
    return account &&
           ::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) == 0;
}

} // namespace

// If the temporary folder cannot be made, folder_ stays empty and setUp records a problem instead
// of starting.
PostgresServer::PostgresServer() : temporary_(std::make_unique<QTemporaryDir>()) {
    if (temporary_->isValid())
        folder_ = temporary_->path();
    setUp();
}

// A folder that already holds a cluster is reused by setUp instead of being created again.
PostgresServer::PostgresServer(const QString& folder) {
    if (QDir().mkpath(folder))
        folder_ = QDir(folder).absolutePath();
    setUp();
}

void PostgresServer::setUp() {
    binaries_ = serverBinaries();
    port_ = freePort();
    if (binaries_.isEmpty()) {
        problem_ = QStringLiteral("no PostgreSQL server under /usr/lib/postgresql");
        return;
    }
    // problem_ is set and no server is started; the object still exists and callers have to check
    // it.
    if (folder_.isEmpty() || port_ == 0 || (isRoot() && !handToPostgres(folder_))) {
        problem_ = QStringLiteral("no folder or port for the server");
        return;
    }
    // PG_VERSION marks a folder where initdb has already run.
    if (!QFile::exists(dataFolder() + QStringLiteral("/PG_VERSION"))) {
        if (makeCluster())
            start();
        return;
    }
    // On its old port: stopped, it is started again on the one chosen now.
    running_ = leftRunning();
    // When no server was left running, stop returns true at once and start goes ahead; a failed
    // stop leaves the server as it is.
    if (stop())
        start();
}

bool PostgresServer::makeCluster() {
    const QString passwordFile = filePath(QStringLiteral("password"));
    QFile file(passwordFile);
    // initdb reads the superuser password from this file through --pwfile.
    if (!file.open(QIODevice::WriteOnly) || file.write(password().toUtf8()) < 0) {
        problem_ = QStringLiteral("password file not written");
        return false;
    }
    file.close();
    // Handed over so initdb, which runs as postgres under root, can read the file.
    if (isRoot())
        handToPostgres(passwordFile);
    // Local sockets trust, TCP wants the password: the test reaches the
    // server over TCP as a station does, and the tools below over the socket.
    return run(QStringLiteral("initdb"),
               {QStringLiteral("-D"), dataFolder(), QStringLiteral("-U"), user(),
                QStringLiteral("--pwfile=") + passwordFile, QStringLiteral("--auth-local=trust"),
                QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"),
                QStringLiteral("UTF8"), QStringLiteral("--no-sync")});
}

PostgresServer::~PostgresServer() {
    stop();
}

QString PostgresServer::filePath(const QString& name) const {
    return folder_ + u'/' + name;
}

QString PostgresServer::dataFolder() const {
    return filePath(QStringLiteral("data"));
}

// The process postmaster.pid names is alive: a server that the process that
// started it did not stop.
bool PostgresServer::leftRunning() const {
    // The first line of postmaster.pid is the server's process number; signal 0 only asks whether
    // that process exists and can be signalled.
    QFile pidFile(dataFolder() + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return false;
    const pid_t server = pid_t(pidFile.readLine().trimmed().toInt());
    return server > 0 && ::kill(server, 0) == 0;
}

// Output and errors are merged and captured; a tool that takes more than 120 seconds, crashes or
// exits with a non-zero code counts as failed. Under root, pg_ctl start becomes runuser -u
// postgres -- <bin>/pg_ctl plus its arguments.
bool PostgresServer::run(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder_);
    const QString program = binaries_ + u'/' + tool;
    if (isRoot())
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--"), program} +
                          arguments);
    else
        process.start(program, arguments);
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0)
        return true;
    // A missing log opens nothing and adds an empty text, so problem_ still names the tool and its
    // output.
    QFile log(filePath(QStringLiteral("server.log")));
    log.open(QIODevice::ReadOnly);
    problem_ = QStringLiteral("%1 failed: %2\n%3")
                   .arg(tool, QString::fromLocal8Bit(process.readAll()),
                        QString::fromLocal8Bit(log.readAll()));
    return false;
}

bool PostgresServer::start() {
    if (running_)
        return true;
    running_ = run(QStringLiteral("pg_ctl"),
                   {QStringLiteral("-D"), dataFolder(), QStringLiteral("-l"),
                    filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                    QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"),
                    QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                        .arg(port_)
                        .arg(folder_),
                    QStringLiteral("start")});
    return running_;
}

// SIGSTOP freezes the server and its children without ending connections; resume sends SIGCONT to
// the same set.
bool PostgresServer::pause() {
    return signalAll(SIGSTOP);
}

bool PostgresServer::resume() {
    return signalAll(SIGCONT);
}

// The server's own process (first line of postmaster.pid) and its children,
// as /proc tells them.
bool PostgresServer::signalAll(int signal) {
    QFile pidFile(dataFolder() + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray server = pidFile.readLine().trimmed();
    // The server comes first in the list; children are found by matching the PPid line of every
    // /proc/<entry>/status, and entries without a readable status are skipped.
    QList<pid_t> processes{pid_t(server.toInt())};
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        QFile status(QStringLiteral("/proc/%1/status").arg(entry));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:") && line.mid(5).trimmed() == server)
                processes.append(pid_t(entry.toInt()));
        }
    }
    // A child may have ended since it was listed.
    bool all = processes.first() > 0 && ::kill(processes.first(), signal) == 0;
    // A child that has ended since it was listed (ESRCH) still counts as success, but the result
    // is false whenever the server itself could not be signalled.
    for (const pid_t process : processes.mid(1))
        all = (::kill(process, signal) == 0 || errno == ESRCH) && all;
    return all;
}

// Fast mode disconnects clients instead of waiting for them; if pg_ctl fails, running_ stays true,
// so a later call, or the destructor, tries again.
bool PostgresServer::stop() {
    if (!running_)
        return true;
    running_ = !run(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), dataFolder(), QStringLiteral("-m"),
                     QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
    return !running_;
}

QString PostgresServer::createEmptyDatabase() {
    // The counter belongs to the object, so the names are linie_1, linie_2 and so on.
    const QString name = QStringLiteral("linie_%1").arg(++databases_);
    if (!run(QStringLiteral("createdb"),
             {QStringLiteral("-h"), folder_, QStringLiteral("-p"), QString::number(port_),
              QStringLiteral("-U"), user(), name}))
        return {};
    return name;
}

QString PostgresServer::createDatabase() {
    const QString name = createEmptyDatabase();
    if (name.isEmpty())
        return {};
    // The password is set in the environment only around the upgrade and put back afterwards.
    const QByteArray kept = qgetenv("PGPASSWORD");
    qputenv("PGPASSWORD", password().toUtf8());
    // Creates the production record's tables, so a later grantRole finds them; a refusal is kept
    // in problem_.
    const record::OpenedRecord upgraded = record::ProductionRecord::upgrade(location(name));
    qputenv("PGPASSWORD", kept);
    if (!upgraded.record) {
        problem_ = upgraded.refusal;
        return {};
    }
    return name;
}

// Any role other than Station maps to krn_qs.
QString PostgresServer::roleName(Role role) {
    return role == Role::Station ? QStringLiteral("krn_station") : QStringLiteral("krn_qs");
}

// The statements are those the README gives a line for its accounts.
bool PostgresServer::grantRole(Role role, const QString& database) {
    const QString name = roleName(role);
    // Roles belong to the whole cluster, so each is created at most once per object, while grants
    // are issued for each database.
    if (!roles_.contains(role)) {
        if (!sql(QStringLiteral("postgres"),
                 QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(name, password())))
            return false;
        roles_.append(role);
    }
    const QString grants =
        role == Role::Station
            ? QStringLiteral("GRANT CONNECT ON DATABASE %2 TO %1; "
                             "GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA public TO %1; "
                             "GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO %1;")
            : QStringLiteral("GRANT CONNECT ON DATABASE %2 TO %1; "
                             "GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1;");
    // %1 is the role and %2 the database; the grants on all tables cover only the tables that
    // already exist, so the database must be filled before this call.
    return sql(database, grants.arg(name, database));
}

// ON_ERROR_STOP makes psql exit non-zero on the first failing statement, which run then reports.
bool PostgresServer::sql(const QString& database, const QString& statements) {
    return run(QStringLiteral("psql"),
               {QStringLiteral("-h"), folder_, QStringLiteral("-p"), QString::number(port_),
                QStringLiteral("-U"), user(), QStringLiteral("-d"), database, QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), statements});
}

// The same address as the superuser's, with the role's name as the user.
record::Location PostgresServer::location(const QString& database, Role role) const {
    record::Location found = location(database);
    found.user = roleName(role);
    return found;
}

QString PostgresServer::address(const QString& database) const {
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(user()).arg(port_).arg(database);
}

record::Location PostgresServer::location(const QString& database) const {
    return *record::parseLocation(address(database)).location;
}

// Gives child processes that reach the server over TCP, where the password is required, the
// password in PGPASSWORD.
QProcessEnvironment PostgresServer::withPassword(QProcessEnvironment base) {
    base.insert(QStringLiteral("PGPASSWORD"), password());
    return base;
}
