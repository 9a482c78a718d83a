/*
 * Gathers what a record row tells of where a run happened and what it sent. It gives the machine's
 * name and the account's name, looked up by uid before any environment variable, plus SHA-256
 * digests of a file or of bytes in memory as lower-case hex.
 */
#include "engine/record/Origin.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSysInfo>

#if defined(Q_OS_UNIX)
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace record {
namespace {

// The account, not the environment: a production line runs krn-pp from
// scripts whose environment may name anybody.
QString accountName() {
#if defined(Q_OS_UNIX)
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // When the system names no buffer size, 16384 bytes are tried.
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
#endif
    return {};
}

} // namespace

QString hostName() {
    return QSysInfo::machineHostName();
}

QString userName() {
    if (QString name = accountName(); !name.isEmpty())
        return name;
    for (const char* variable : {"USER", "LOGNAME", "USERNAME"}) {
        if (QString name = qEnvironmentVariable(variable); !name.isEmpty())
            return name;
    }
    return {};
}

std::optional<QString> fileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read error part way through gives no digest instead of one over part of the file.
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

QString bytesSha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace record
