#include "engine/link/SentFrames.h"

#include "engine/link/ServiceCommands.h"
#include "engine/link/Wire.h"

namespace sentframes {
namespace {

bool startsWithHead(QByteArrayView frame, QByteArrayView head) {
    return frame.size() > head.size() && frame.front() == wire::STX &&
           frame.sliced(1).startsWith(head);
}

} // namespace

QByteArray identityRequest() {
    return QByteArray() + wire::STX + "P?" + wire::ETX;
}

bool isParameterRecord(QByteArrayView frame) {
    return startsWithHead(frame, kParameterHead);
}

bool isList(QByteArrayView frame) {
    return startsWithHead(frame, kListHead);
}

QString identityIn(const QByteArray& parameterRecord) {
    const qsizetype start = 1 + kParameterHead.size();
    return QString::fromLatin1(parameterRecord.mid(start, parameterRecord.indexOf(',') - start));
}

QString writeCommand() {
    return QStringLiteral("write");
}

QString listCommand() {
    return QStringLiteral("list");
}

QString calibrateCommand() {
    return QStringLiteral("service calibrate");
}

QString registerCommand() {
    return QStringLiteral("service register *");
}

std::optional<QString> commandOf(const QByteArray& frame) {
    if (isParameterRecord(frame))
        return writeCommand();
    if (isList(frame))
        return listCommand();
    if (service::isRegistration(frame))
        return registerCommand();
    if (frame == service::calibrationRequest())
        return calibrateCommand();
    for (const service::Command& command : service::senderCommands()) {
        if (frame == command.frame)
            return command.name;
    }
    return std::nullopt;
}

} // namespace sentframes
