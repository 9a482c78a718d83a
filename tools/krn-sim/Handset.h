#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// How the simulated handset behaves apart from the line timing.
struct HandsetSettings {
    QByteArray identity = QByteArrayLiteral("KRN11B000123");
    quint8 calibration = 60;
    bool refuseCommands = false;     // every command but "P?" gets STX NAK ETX
    bool refuseIdentity = false;     // "P?" gets STX NAK ETX
    bool silent = false;             // nothing is ever answered
    bool badIdentity = false;        // "P?" reply carries "XYZ" in place of "KRN"
    bool shortIdentityReply = false; // "P?" reply of 9 characters
};

enum class TraceSwitch { Unchanged, On, Off };

// What the handset does about one received frame.
struct Answer {
    QByteArray request; // the frame as received, terminator included
    QByteArray reply;   // empty when nothing is to be sent
    TraceSwitch trace = TraceSwitch::Unchanged;
};

// The handset's side of the protocol, free of any I/O: bytes from the line go
// in, answers come out. Bytes that belong to no frame are skipped.
class Handset {
public:
    explicit Handset(HandsetSettings settings);

    QList<Answer> receive(QByteArrayView bytes);
    QByteArray nextTraceLine();

private:
    std::optional<QByteArray> takeFrame();
    void dropOverlongInput();
    Answer answer(const QByteArray& frame);
    QByteArray answerFramed(QByteArrayView payload, TraceSwitch& trace);
    QByteArray answerControl(QByteArrayView payload) const;
    QByteArray answerText(QByteArrayView line) const;
    QByteArray identityReply() const;
    QByteArray calibrationReply() const;
    QByteArray storeParameters(QByteArrayView record);

    HandsetSettings settings_;
    QByteArray callNumber1_ = QByteArrayLiteral("0");
    QByteArray callNumber2_ = QByteArrayLiteral("0");
    QByteArray fixedFields_;
    QByteArray input_;
    int traceLineCount_ = 0;
};
