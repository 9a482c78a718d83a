/*
 * Swaps a recording MessageService in through messages::install for the recorder's lifetime and
 * puts the previous service back on destruction. Ownership of the recording service passes to
 * messages, so the recorder reaches it through a pointer it keeps.
 */
#include "MessageRecorder.h"

#include <QDebug>
#include <QTest>

class MessageRecorder::Recorder final : public MessageService {
public:
    QList<Message> shown;
    int beeps = 0;
    std::function<void(const Message&)> action;
    bool answer = false;

    void show(const QString& text, const QString& title) override {
        shown.append({text, title.isEmpty() ? messages::applicationTitle() : title});
        // The action runs after the entry is appended, so it sees this message as the last one in
        // messages().
        if (action)
            action(shown.last());
    }
    bool ask(const QString& text, const QString& title) override {
        // Goes through show, so a question is recorded and fires the action too, then returns the
        // set answer, false until answerQuestions is called.
        show(text, title);
        return answer;
    }
    void beep() override { ++beeps; }
};

MessageRecorder::MessageRecorder() {
    auto recorder = std::make_unique<Recorder>();
    // Taken before the move hands the service to messages::install, which returns the one it
    // replaces.
    recorder_ = recorder.get();
    previous_ = messages::install(std::move(recorder));
}

MessageRecorder::~MessageRecorder() {
    messages::install(std::move(previous_));
}

const QList<MessageRecorder::Message>& MessageRecorder::messages() const {
    return recorder_->shown;
}

int MessageRecorder::beeps() const {
    return recorder_->beeps;
}

void MessageRecorder::clear() {
    recorder_->shown.clear();
    recorder_->beeps = 0;
}

void MessageRecorder::onShow(std::function<void(const Message&)> action) {
    recorder_->action = std::move(action);
}

void MessageRecorder::answerQuestions(bool yes) {
    recorder_->answer = yes;
}

QDebug operator<<(QDebug debug, const MessageRecorder::Message& message) {
    QDebugStateSaver saver(debug);
    debug.nospace() << "Message(" << message.text << ", " << message.title << ")";
    return debug;
}

char* QTest::toString(const MessageRecorder::Message& message) {
    return QTest::toString(QStringLiteral("(%1 | %2)").arg(message.text, message.title));
}
