#include "background_job.h"

#include <QMetaObject>
#include <utility>

BackgroundJob::BackgroundJob(QObject *parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob() {
    cancelled_ = true;
    // The job's current call ends within its time-out; what it posts is discarded with this
    // object.
    if (thread_.joinable()) thread_.join();
}

bool BackgroundJob::Start(std::function<void()> job, std::function<void()> finished) {
    if (running_) return false;
    if (thread_.joinable()) thread_.join();  // the last job has posted its end: it is done
    running_ = true;
    cancelled_ = false;
    thread_ = std::thread([this, job = std::move(job), finished = std::move(finished)]() mutable {
        job();
        // Posted last, so it runs after everything the job posted.
        Post([this, finished = std::move(finished)] {
            if (thread_.joinable()) thread_.join();
            running_ = false;
            if (finished) finished();
        });
    });
    return true;
}

void BackgroundJob::Wait() {
    if (thread_.joinable()) thread_.join();
}

void BackgroundJob::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}
