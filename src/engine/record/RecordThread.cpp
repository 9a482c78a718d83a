#include "engine/record/RecordThread.h"

#include <QDeadlineTimer>

#include <atomic>
#include <vector>

namespace record {

namespace {

std::atomic<bool> anyAbandoned{false};

// Threads given up, kept till the very end of the process (never destroyed):
// destroying a running QThread ends the process at once.
std::vector<QThread*>& abandonedThreads() {
    static auto* threads = new std::vector<QThread*>;
    return *threads;
}

} // namespace

void Courier::send(QObject* receiver, std::function<void()> call) {
    const std::lock_guard lock(mutex_);
    if (open_)
        QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
}

void Courier::close() {
    const std::lock_guard lock(mutex_);
    open_ = false;
}

RecordThread::RecordThread(const QString& name)
    : thread_(std::make_unique<QThread>()), context_(new QObject) {
    thread_->setObjectName(name);
    context_->moveToThread(thread_.get());
    // Deleted on the thread, with what lives there.
    QObject::connect(thread_.get(), &QThread::finished, context_, &QObject::deleteLater);
    thread_->start();
}

RecordThread::~RecordThread() {
    finish(kEndDeadline);
}

void RecordThread::post(std::function<void()> job) {
    if (!thread_)
        return;
    QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
}

bool RecordThread::finish(std::chrono::milliseconds deadline) {
    if (!thread_)
        return true;
    // Queued behind every job posted so far.
    QMetaObject::invokeMethod(
        context_, [thread = thread_.get()] { thread->quit(); }, Qt::QueuedConnection);
    if (thread_->wait(QDeadlineTimer(deadline))) {
        thread_.reset();
        return true;
    }
    anyAbandoned = true;
    courier_->close();
    abandonedThreads().push_back(thread_.release());
    return false;
}

bool RecordThread::abandoned() {
    return anyAbandoned;
}

} // namespace record
