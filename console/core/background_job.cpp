#include "background_job.h"

#include <utility>

namespace tarvo::console {

BackgroundJob::BackgroundJob(std::function<void()> wake) : wake_(std::move(wake)) {}

BackgroundJob::~BackgroundJob() {
    cancelled_ = true;
    // The job's current call ends within its time-out; what it posted is discarded with this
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
    {
        std::lock_guard<std::mutex> guard(mutex_);
        posted_.push_back(std::move(task));
    }
    if (wake_) wake_();
}

void BackgroundJob::RunPosted() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (posted_.empty()) return;
            task = std::move(posted_.front());
            posted_.pop_front();
        }
        task();
    }
}

}  // namespace tarvo::console
