#pragma once

#include <QObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// A thread of its own for the production record, so that neither a file
// held by another writer nor a server that is slow or away makes the windows
// wait. Jobs run one after another in the order they were posted; what they
// open (a record's connections) belongs to this thread and is only used by
// its jobs. Results go back to an object of the caller's thread, the owner
// of the RecordThread or one that outlives it, as a queued call.
namespace record {

// Carries calls from the thread's jobs to objects of other threads, until
// the thread is given up (see RecordThread::finish()): its receivers may be
// gone then. Jobs hold it, as it must outlive an abandoned thread's jobs.
class Courier {
public:
    // `call` runs on `receiver`'s thread.
    void send(QObject* receiver, std::function<void()> call);
    void close();

private:
    std::mutex mutex_;
    bool open_ = true;
};

class RecordThread {
public:
    // `name` is the thread's, as a debugger or `top -H` shows it.
    explicit RecordThread(const QString& name = QStringLiteral("record"));
    // Waits for the jobs posted so far at most kEndDeadline; see finish().
    ~RecordThread();
    RecordThread(const RecordThread&) = delete;
    RecordThread& operator=(const RecordThread&) = delete;

    static constexpr std::chrono::seconds kEndDeadline{3};

    // Runs `job` on the thread after every job posted before.
    void post(std::function<void()> job);

    // Runs `job` on the thread and hands its result to `done` on
    // `receiver`'s thread.
    template <typename Job, typename Done> void post(Job job, QObject* receiver, Done done) {
        post(
            [courier = courier_, job = std::move(job), receiver, done = std::move(done)]() mutable {
                courier->send(receiver, [done = std::move(done), result = job()]() mutable {
                    done(std::move(result));
                });
            });
    }

    std::shared_ptr<Courier> courier() const { return courier_; }

    // Lets the jobs posted so far run and ends the thread, waiting at most
    // `deadline`. False when a job was still running then: the thread is left
    // to the end of the process (see abandoned()), as ending it under a
    // database call could leave the record's files in any state.
    bool finish(std::chrono::milliseconds deadline);

    // Whether any RecordThread of this process was left running: the
    // process must then end without running the destructors of what such a
    // thread may still use (the database drivers).
    static bool abandoned();

    // The object that lives on the thread: a context for timers and
    // connections that belong there.
    QObject* context() const { return context_; }

private:
    std::shared_ptr<Courier> courier_ = std::make_shared<Courier>();
    std::unique_ptr<QThread> thread_;
    QObject* context_;
};

} // namespace record
