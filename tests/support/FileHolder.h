#pragma once

#include <QProcess>
#include <QString>

// Another program that holds an SQLite file in an open write transaction
// until it is told to let go, as a second writer on the machine would: a
// Python process with its own sqlite3 library.
class FileHolder {
public:
    explicit FileHolder(const QString& path) {
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-c"), QString::fromLatin1(kScript), path});
        holding_ = process_.waitForReadyRead(10000) && process_.readLine().trimmed() == "held";
    }
    ~FileHolder() { release(); }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    bool holding() const { return holding_; }

    void release() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        process_.waitForFinished(10000);
    }

private:
    static constexpr const char* kScript =
        "import sqlite3, sys\n"
        "db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)\n"
        "db.execute('BEGIN IMMEDIATE')\n"
        "print('held', flush=True)\n"
        "sys.stdin.read()\n"
        "db.execute('ROLLBACK')\n";

    QProcess process_;
    bool holding_ = false;
};
