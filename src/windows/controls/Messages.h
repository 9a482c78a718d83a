#pragma once

#include <QString>

#include <memory>

// Modal message boxes (OK button only) and the system beep. Everything in the
// tool goes through here, so tests can install a recorder in place of real
// dialogs.
class MessageService {
public:
    virtual ~MessageService() = default;
    // `title` empty means the application title "KRN_PP". A CR in `text`
    // breaks the line.
    virtual void show(const QString& text, const QString& title) = 0;
    // A question with the buttons "Ja" and "Nein"; true for "Ja".
    virtual bool ask(const QString& text, const QString& title) = 0;
    virtual void beep() = 0;
};

namespace messages {

inline QString applicationTitle() {
    return QStringLiteral("KRN_PP");
}

void show(const QString& text, const QString& title = QString());
bool ask(const QString& text, const QString& title = QString());
void beep();
// What every window says when it may not go on while the trace is on: a beep
// and "Trace ausschalten".
void traceIsOn();

// Replaces the service in use (the default shows real QMessageBoxes) and
// returns the previous one.
std::unique_ptr<MessageService> install(std::unique_ptr<MessageService> service);

} // namespace messages
