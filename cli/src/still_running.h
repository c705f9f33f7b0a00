// A line on standard error every few seconds while an AT command waits for its answer, for the
// person who watches it: a network scan takes minutes, and a silent terminal looks hung. Only
// when standard error is a terminal; a script's log gets no such lines.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tarvo::cli {

class StillRunning {
  public:
    static constexpr std::chrono::seconds kEvery{3};

    // command: as typed; timeoutSeconds: the silence it is allowed.
    StillRunning(std::string command, double timeoutSeconds);
    ~StillRunning();  // no line after it has returned
    StillRunning(const StillRunning &) = delete;
    StillRunning &operator=(const StillRunning &) = delete;

  private:
    void Run();

    const std::string command_;
    const double timeoutSeconds_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace tarvo::cli
