/*
 * Routes message boxes and beeps through one MessageService, kept in a function-local static and
 * created on first use as the dialog service. show puts a modal box with a single OK button over
 * the active window, using the application title when none is given. install swaps in another
 * service and hands back the one it replaced, so a caller can put it back.
 */
#include "platform/Messages.h"

#include <QApplication>
#include <QMessageBox>

namespace {

class DialogMessages final : public MessageService {
public:
    void show(const QString& text, const QString& title) override {
        QMessageBox box(QMessageBox::NoIcon, title.isEmpty() ? messages::applicationTitle() : title,
                        displayText(text), QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    }
    void beep() override { QApplication::beep(); }

private:
    // CR LF is replaced first, so the pair becomes one line break and not two.
    static QString displayText(QString text) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
        return text;
    }
};

std::unique_ptr<MessageService>& current() {
    static std::unique_ptr<MessageService> service = std::make_unique<DialogMessages>();
    return service;
}

} // namespace

namespace messages {

void show(const QString& text, const QString& title) {
    current()->show(text, title);
}

void beep() {
    current()->beep();
}

// The returned service is the one that was current before this call.
std::unique_ptr<MessageService> install(std::unique_ptr<MessageService> service) {
    std::swap(current(), service);
    return service;
}

} // namespace messages
