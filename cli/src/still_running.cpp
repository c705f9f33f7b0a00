/*
 * A thread sleeps on a condition variable until the next deadline and prints a line each time one
 * passes; the destructor sets the flag, wakes the thread and joins it.
 */
#include "still_running.h"

#include <iostream>
#include <sstream>

#include "platform.h"

namespace tarvo::cli {

StillRunning::StillRunning(std::string command, double timeoutSeconds)
    : command_(std::move(command)), timeoutSeconds_(timeoutSeconds) {
    if (ErrorIsTerminal()) thread_ = std::thread([this] { Run(); });
}

StillRunning::~StillRunning() {
    {
        // Changed under the mutex, so that the wake-up cannot fall between the thread's look at
        // the flag and its sleep.
        std::lock_guard<std::mutex> guard(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void StillRunning::Run() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    // Deadlines are counted from the start, at 3, 6, 9 s, so the time spent printing does not add
    // up.
    for (auto next = start + kEvery;; next += kEvery) {
        if (done_.wait_until(lock, next, [this] { return finished_; })) return;
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - start);
        // Built whole first, so that it goes to std::cerr as one string.
        std::ostringstream line;
        line << "tarvo: " << command_ << " is still running, " << elapsed.count()
             << " s (the phone may stay silent " << timeoutSeconds_
             << " s before it answers; Ctrl-C stops it)\n";
        std::cerr << line.str() << std::flush;
    }
}

}  // namespace tarvo::cli
