#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>

// krn-pp as a script runs it: a separate process, judged by its status, its
// output and how long it took. The test build passes the path of krn-pp to
// every test executable, so this lives in the header.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QString err;
    qint64 milliseconds = 0;
};

#ifdef KRN_PP_CLI_PATH
// Runs krn-pp to its end while this process keeps serving its events (the
// answering terminal polls on a timer). Standard input holds `input` and is
// then closed: krn-pp must never wait for an answer from a user. `prepare`
// may redirect the process's channels before it starts.
inline Run runCli(const QStringList& arguments,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                  const QByteArray& input = {},
                  const std::function<void(QProcess&)>& prepare = {}) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (prepare)
        prepare(process);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::seconds(60), &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(KRN_PP_CLI_PATH), arguments);
    process.write(input);
    process.closeWriteChannel();
    loop.exec();
    const qint64 milliseconds = clock.elapsed();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError()),
            milliseconds};
}

#endif

// As runCli, through /bin/sh with `arguments` for the shell.
inline Run runShell(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("/bin/sh"), arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
}

inline QStringList onDevice(const QString& device, QStringList arguments) {
    return QStringList{QStringLiteral("--device"), device} + arguments;
}

inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}
