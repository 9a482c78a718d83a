#pragma once

#include "windows/controls/Messages.h"

#include <QList>
#include <QString>

#include <functional>

// Installed for the lifetime of a test: answers every message box at once and
// keeps what was shown. The title is recorded as shown, so an empty title
// reads "KRN_PP".
class MessageRecorder {
public:
    struct Message {
        QString text;
        QString title;
        bool operator==(const Message&) const = default;
    };

    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const QList<Message>& messages() const;
    int beeps() const;
    void clear();
    // Called while a message box would be open, i.e. inside the caller's
    // routine, before it goes on.
    void onShow(std::function<void(const Message&)> action);
    // How every question is answered ("Ja" when true); "Nein" until set.
    // Questions are kept among the messages.
    void answerQuestions(bool yes);

private:
    class Recorder;
    Recorder* recorder_;
    std::unique_ptr<MessageService> previous_;
};

QDebug operator<<(QDebug debug, const MessageRecorder::Message& message);
namespace QTest {
char* toString(const MessageRecorder::Message& message);
}
