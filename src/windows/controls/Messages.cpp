#include "windows/controls/Messages.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

namespace {

class DialogMessages final : public MessageService {
public:
    void show(const QString& text, const QString& title) override {
        const QString shownTitle = title.isEmpty() ? messages::applicationTitle() : title;
        QMessageBox box(QMessageBox::NoIcon, shownTitle, displayText(text), QMessageBox::Ok,
                        QApplication::activeWindow());
        keepTitleReadable(box, shownTitle);
        box.exec();
    }
    // "Nein" is the default button: Enter alone must not do what was asked
    // about.
    bool ask(const QString& text, const QString& title) override {
        const QString shownTitle = title.isEmpty() ? messages::applicationTitle() : title;
        QMessageBox box(QMessageBox::Question, shownTitle, displayText(text), QMessageBox::NoButton,
                        QApplication::activeWindow());
        QPushButton* yes = box.addButton(QStringLiteral("Ja"), QMessageBox::YesRole);
        box.setDefaultButton(box.addButton(QStringLiteral("Nein"), QMessageBox::NoRole));
        keepTitleReadable(box, shownTitle);
        box.exec();
        return box.clickedButton() == yes;
    }
    void beep() override { QApplication::beep(); }

private:
    // Room for the title beside the window manager's icon and buttons, so a
    // short text does not leave it cut. A message box takes its width from
    // its layout, not from a minimum width.
    static void keepTitleReadable(QMessageBox& box, const QString& title) {
        constexpr int kTitleBarDecoration = 160;
        const int width = box.fontMetrics().horizontalAdvance(title) + kTitleBarDecoration;
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
    }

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

// A box shown during a wait asks for a click: no wait cursor over it.
template <typename Box> auto withArrowCursor(Box box) {
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const auto answer = box();
    if (busy)
        QApplication::restoreOverrideCursor();
    return answer;
}

void show(const QString& text, const QString& title) {
    withArrowCursor([&] {
        current()->show(text, title);
        return true;
    });
}

bool ask(const QString& text, const QString& title) {
    return withArrowCursor([&] { return current()->ask(text, title); });
}

void beep() {
    current()->beep();
}

void traceIsOn() {
    beep();
    show(QStringLiteral("Trace ausschalten"), QStringLiteral("Achtung !!!"));
}

std::unique_ptr<MessageService> install(std::unique_ptr<MessageService> service) {
    std::swap(current(), service);
    return service;
}

} // namespace messages
