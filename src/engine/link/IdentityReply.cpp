#include "engine/link/IdentityReply.h"

#include <algorithm>

namespace wire {

std::optional<IdentityReply> splitIdentityReply(const QByteArray& reply) {
    const qsizetype comma = reply.indexOf(',', 1);
    if (comma < 0)
        return std::nullopt;
    IdentityReply split;
    split.identity = QString::fromLatin1(reply.mid(1, comma - 1));
    split.option = split.identity.mid(5, 1);
    split.serialNumber = split.identity.right(6);
    split.paramReplyText = reply.mid(comma + 1, std::max<qsizetype>(reply.size() - comma - 2, 0));
    return split;
}

bool acceptedByWindows(const QByteArray& reply) {
    constexpr qsizetype kShortestIdentityReply = 10;
    const std::optional<IdentityReply> split = splitIdentityReply(reply);
    return reply.size() >= kShortestIdentityReply && split &&
           split->identity.startsWith(QLatin1String("KRN"));
}

} // namespace wire
