// Pieces the benchmark programs share: a receiver of the bridge's window messages on a thread
// of its own, simulated phones in a child process, and small statistics.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarvo/tarvo_help.h"
#include "tarvo_sim/sim_phone.h"

namespace tarvo::bench {

using Clock = std::chrono::steady_clock;

// A receiver thread with its own task queue; handle counts messages and checks their order.
class Receiver {
  public:
    Receiver() {
        window_.post = post;
        window_.handle = handle;
        window_.owner = this;
        // Started in the body, once window_ is filled in and every member exists, because loop()
        // locks mutex_ and looks at tasks_ straight away.
        thread_ = std::thread([this] { loop(); });
    }
    ~Receiver() {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        // loop() returns only with an empty queue, so this join also waits for the tasks posted
        // before stopping_ was set.
        thread_.join();
    }
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;

    CellWindow *window() { return &window_; }

    // Time of the last message handled, and how many have been handled in order.
    bool waitForCount(uint64_t count, std::chrono::milliseconds limit) {
        // count is a running total since construction, not a number of new messages: a caller
        // sending batches of 10000 waits for 10000, then 20000. Returns at once if the total is
        // already reached, false when the limit passes first.
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, limit, [&] { return handled_ >= count; });
    }
    uint64_t handled() {
        std::lock_guard guard(mutex_);
        return handled_;
    }
    Clock::time_point lastHandled() {
        std::lock_guard guard(mutex_);
        return lastHandled_;
    }
    bool inOrder() const { return inOrder_.load(); }
    // Messages whose lParam is to count up from 0 (the throughput run).
    void expectCountingParams() { countingParams_ = true; }

  private:
    // Carries the way back from the CellWindow pointer the callbacks get to its Receiver. The
    // downcasts in post and handle hold because window() hands out only window_, which is a
    // Window.
    struct Window : CellWindow {
        Receiver *owner;
    };
    struct Task {
        void (*run)(void *);
        void *arg;
    };

    // Runs on the poster's thread and only queues. The lock is held briefly, as loop() gives it up
    // while a task runs.
    static void post(CellWindow *window, void (*task)(void *), void *arg) {
        Receiver &self = *static_cast<Window *>(window)->owner;
        std::lock_guard guard(self.mutex_);
        self.tasks_.push_back({task, arg});
        self.changed_.notify_all();
    }
    static void handle(CellWindow *window, uint32_t, uintptr_t, intptr_t lParam) {
        Receiver &self = *static_cast<Window *>(window)->owner;
        // Taken before the lock, so that waiting for mutex_ does not count as delivery time.
        const Clock::time_point now = Clock::now();
        std::lock_guard guard(self.mutex_);
        // handled_ is still the number of earlier messages here, so the first must carry 0 and the
        // third 2. One mismatch clears inOrder_ for good.
        if (self.countingParams_ && lParam != static_cast<intptr_t>(self.handled_)) {
            self.inOrder_ = false;
        }
        ++self.handled_;
        self.lastHandled_ = now;
        // Receiver has one condition variable for both loop() and waitForCount(), so all waiters
        // are woken and each checks its own predicate.
        self.changed_.notify_all();
    }
    void loop() {
        std::unique_lock guard(mutex_);
        for (;;) {
            changed_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
            // Awake with nothing queued means stopping_ is set.
            if (tasks_.empty()) return;
            const Task task = tasks_.front();
            tasks_.pop_front();
            // The task ends up in handle(), which locks mutex_ itself; holding it here would
            // deadlock this thread.
            guard.unlock();
            task.run(task.arg);
            guard.lock();
        }
    }

    Window window_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    uint64_t handled_ = 0;
    Clock::time_point lastHandled_;
    // Written without mutex_, so it has to be set before the first message is posted.
    bool countingParams_ = false;
    std::atomic<bool> inOrder_{true};
    std::thread thread_;
};

// Nearest rank on a sorted copy. For 300 values and 0.99, 0.99 * 299 + 0.5 = 296.51 gives index
// 296. An empty set gives 0.
inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// The phones live in a child process: it prints their device paths, one a line, and keeps
// them until its standard input closes.
class PhonesInChild {
  public:
    // Returns once the child has made all its phones and closed its end of the pipe. If a pipe or
    // the fork fails, devices() stays empty, which callers detect by its size.
    explicit PhonesInChild(int count) {
        int paths[2];
        int hold[2];
        if (::pipe(paths) != 0 || ::pipe(hold) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(paths[0]);
            ::close(hold[1]);
            {
                std::vector<std::unique_ptr<tarvo::sim::SimPhone>> phones;
                std::string text;
                for (int i = 0; i < count; ++i) {
                    phones.push_back(std::make_unique<tarvo::sim::SimPhone>());
                    text += phones.back()->devicePath() + "\n";
                }
                (void)!::write(paths[1], text.data(), text.size());
                ::close(paths[1]);
                char byte;
                // Blocks until the parent's end of hold closes, by the destructor or by the
                // parent's exit. The phones are then destroyed at the end of this block, before
                // _exit.
                while (::read(hold[0], &byte, 1) > 0) {
                }
            }
            ::_exit(0);
        }
        ::close(paths[1]);
        ::close(hold[0]);
        holdFd_ = hold[1];
        std::string text;
        char buffer[4096];
        ssize_t n;
        // End of file comes only after the parent's own copy of the write end is closed as well,
        // hence the close above.
        while ((n = ::read(paths[0], buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<size_t>(n));
        }
        ::close(paths[0]);
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            devices_.push_back(text.substr(start, end - start));
        }
    }
    ~PhonesInChild() {
        // Closing comes first: it is what ends the child, and waitpid would otherwise never
        // return.
        if (holdFd_ >= 0) ::close(holdFd_);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    PhonesInChild(const PhonesInChild &) = delete;
    PhonesInChild &operator=(const PhonesInChild &) = delete;

    const std::vector<std::string> &devices() const { return devices_; }

  private:
    pid_t child_ = -1;
    int holdFd_ = -1;
    std::vector<std::string> devices_;
};

// User plus system time of all threads of this process. A running child is not included, which
// keeps the simulated phones out of the figure; callers use the difference of two readings.
inline double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace tarvo::bench
