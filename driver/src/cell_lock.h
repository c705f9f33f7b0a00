// The context's lock: re-entrant, and fair to the exports. The monitor thread takes it for one
// step at a time and lets every export that is already waiting go first, so that a phone that
// never stops talking cannot keep the exports out. A plain mutex gives no such promise: the
// thread that has just released it usually takes it again before a waiting one wakes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tarvo {

class CellLock {
  public:
    // For the exports (and everything else but the monitor's steps).
    void lock() {
        waiting_.fetch_add(1);
        mutex_.lock();
        if (waiting_.fetch_sub(1) == 1) {
            std::lock_guard<std::mutex> guard(gate_);
            turn_.notify_all();
        }
    }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

    // For the monitor: takes the lock once no export waits for it any more. The wait for
    // the exports is bounded by `patience`, a guard against a wake-up that never comes.
    void lockAfterExports(std::chrono::milliseconds patience) {
        {
            std::unique_lock<std::mutex> guard(gate_);
            turn_.wait_for(guard, patience, [this] { return waiting_.load() == 0; });
        }
        mutex_.lock();
    }

  private:
    std::recursive_mutex mutex_;
    std::atomic<int32_t> waiting_{0};
    std::mutex gate_;
    std::condition_variable turn_;
};

}  // namespace tarvo
