#include "Handset.h"

#include <algorithm>

namespace {

constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char CR = 0x0D;

// Longer than any record the tool sends (the station list is the longest,
// some 100 KiB for 10 000 stations); an unterminated frame beyond this is
// noise and is dropped.
constexpr qsizetype maxFrameLength = 1024 * 1024;

// Reserved "00", scan rates, re-arm time, switch byte, reserved byte, field
// strength, position and rest delays: the part of the record after the call
// numbers, always this long.
constexpr qsizetype fixedFieldsLength = 18;

QByteArray framed(QByteArrayView payload) {
    QByteArray frame;
    frame.reserve(payload.size() + 2);
    frame.append(STX).append(payload).append(ETX);
    return frame;
}

QByteArray acknowledgement() {
    return framed(QByteArrayView(&ACK, 1));
}
QByteArray refusal() {
    return framed(QByteArrayView(&NAK, 1));
}

QByteArray defaultFixedFields() {
    QByteArray fields = QByteArrayLiteral("00050501");
    fields.append(char(0x8F)).append(char(0x80)).append("05015015");
    return fields;
}

bool isFrameStart(char c) {
    return c == STX || c == SOH;
}
bool isTextStart(char c) {
    return c >= 0x20 && c <= 0x7E;
}

bool isDigits(QByteArrayView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isValidIdentity(QByteArrayView identity) {
    return identity.size() == 12 && identity.startsWith("KRN11") &&
           QByteArrayView("BMD").contains(identity[5]) && isDigits(identity.sliced(6));
}

bool isValidFixedFields(QByteArrayView fields) {
    if (fields.size() != fixedFieldsLength)
        return false;
    const auto switches = quint8(fields[8]);
    const auto reserved = quint8(fields[9]);
    return fields.first(2) == "00" && isDigits(fields.sliced(2, 6)) && (switches & 0xF0) == 0x80 &&
           reserved == 0x80 && isDigits(fields.sliced(10));
}

bool isRegistration(QByteArrayView line) {
    return line.startsWith("AT ^ SOAC") && line.endsWith(",1\r");
}

} // namespace

Handset::Handset(HandsetSettings settings)
    : settings_(std::move(settings)), fixedFields_(defaultFixedFields()) {}

QList<Answer> Handset::receive(QByteArrayView bytes) {
    input_.append(bytes);
    QList<Answer> answers;
    while (const auto frame = takeFrame())
        answers.append(answer(*frame));
    dropOverlongInput();
    return answers;
}

QByteArray Handset::nextTraceLine() {
    ++traceLineCount_;
    const int station = traceLineCount_ % 4 + 1;
    const int level = 55 + traceLineCount_ * 7 % 30;
    return "TRC " + QByteArray::number(traceLineCount_).rightJustified(6, '0') + " BS" +
           QByteArray::number(station) + " RSSI -" + QByteArray::number(level) + CR;
}

// A frame is STX or SOH up to ETX, or printable text up to CR. A frame start
// inside an unfinished frame means the earlier one was cut off: it is dropped,
// and so is text that runs into an ETX.
std::optional<QByteArray> Handset::takeFrame() {
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < input_.size()) {
        const char c = input_[i];
        const bool inFrame = i > start;
        const bool text = inFrame && !isFrameStart(input_[start]);
        if (!inFrame && !isFrameStart(c) && !isTextStart(c)) {
            start = ++i;
        } else if (inFrame && c == (text ? CR : ETX)) {
            QByteArray frame = input_.sliced(start, i + 1 - start);
            input_.remove(0, i + 1);
            return frame;
        } else if (inFrame && isFrameStart(c)) {
            start = i++;
        } else if (text && c == ETX) {
            start = ++i;
        } else {
            ++i;
        }
    }
    input_.remove(0, start);
    return std::nullopt;
}

void Handset::dropOverlongInput() {
    if (input_.size() > maxFrameLength)
        input_.clear();
}

Answer Handset::answer(const QByteArray& frame) {
    Answer result{frame, {}, TraceSwitch::Unchanged};
    const auto payload = QByteArrayView(frame).sliced(1, frame.size() - 2);
    if (frame.front() == STX)
        result.reply = answerFramed(payload, result.trace);
    else if (frame.front() == SOH)
        result.reply = answerControl(payload);
    else
        result.reply = answerText(frame);

    // A silent handset still takes in what it receives; it only never answers.
    if (settings_.silent)
        return {frame, {}, TraceSwitch::Unchanged};
    return result;
}

QByteArray Handset::answerFramed(QByteArrayView payload, TraceSwitch& trace) {
    if (payload == "P?")
        return settings_.refuseIdentity ? refusal() : identityReply();
    if (settings_.refuseCommands)
        return refusal();
    if (payload.startsWith("P:"))
        return storeParameters(payload.sliced(2));
    if (payload.startsWith("L:"))
        return acknowledgement();
    if (payload == "T=1" || payload == "T=0") {
        trace = payload == "T=1" ? TraceSwitch::On : TraceSwitch::Off;
        return acknowledgement();
    }
    static const QList<QByteArrayView> simpleCommands = {"S", "B0", "B1", "V0", "V1"};
    return simpleCommands.contains(payload) ? acknowledgement() : refusal();
}

QByteArray Handset::answerControl(QByteArrayView payload) const {
    if (payload == "(LA)" && !settings_.refuseCommands)
        return calibrationReply();
    return refusal();
}

// The radio module echoes AT commands and answers OK or ERROR; other text is
// not meant for the handset and stays unanswered.
QByteArray Handset::answerText(QByteArrayView line) const {
    if (!line.startsWith("AT"))
        return {};
    if (settings_.refuseCommands)
        return refusal();
    QByteArray reply = line.toByteArray();
    reply.append(isRegistration(line) ? "OK" : "ERROR").append(CR);
    return reply;
}

QByteArray Handset::identityReply() const {
    QByteArray identity = settings_.identity;
    if (settings_.badIdentity)
        identity.replace(0, 3, "XYZ");
    if (settings_.shortIdentityReply)
        return framed(QByteArrayView(identity).first(7));
    return framed(identity + ',' + callNumber1_ + ',' + callNumber2_ + ',' + fixedFields_);
}

QByteArray Handset::calibrationReply() const {
    QByteArray reply;
    reply.append(STX)
        .append(ACK)
        .append(char(0x30 | (settings_.calibration >> 4)))
        .append(char(0x30 | (settings_.calibration & 0x0F)))
        .append(ETX);
    return reply;
}

// Identity, call number 1 and call number 2 each end at a ","; the fixed-width
// fields follow. The set is taken only when every part is well formed.
QByteArray Handset::storeParameters(QByteArrayView record) {
    const qsizetype firstComma = record.indexOf(',');
    const qsizetype secondComma = firstComma < 0 ? -1 : record.indexOf(',', firstComma + 1);
    const qsizetype thirdComma = secondComma < 0 ? -1 : record.indexOf(',', secondComma + 1);
    if (thirdComma < 0)
        return refusal();

    const auto identity = record.first(firstComma);
    const auto fixedFields = record.sliced(thirdComma + 1);
    if (!isValidIdentity(identity) || !isValidFixedFields(fixedFields))
        return refusal();

    settings_.identity = identity.toByteArray();
    callNumber1_ = record.sliced(firstComma + 1, secondComma - firstComma - 1).toByteArray();
    callNumber2_ = record.sliced(secondComma + 1, thirdComma - secondComma - 1).toByteArray();
    fixedFields_ = fixedFields.toByteArray();
    return acknowledgement();
}
