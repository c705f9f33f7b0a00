// The dispatcher's wake-up event: auto-reset, created non-signalled.
#ifndef TARVO_BRIDGE_AUTO_RESET_EVENT_H
#define TARVO_BRIDGE_AUTO_RESET_EVENT_H

#include <condition_variable>
#include <mutex>

namespace tarvo::bridge {

// A signal given while nobody waits is kept until the next wait, and one wait consumes it.
// The dispatcher relies on that: a node appended between its look at the queue and its wait
// must not be overlooked. Several signals before a wait collapse into one, which costs the
// dispatcher at most one empty pass.
class AutoResetEvent {
  public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent &) = delete;
    AutoResetEvent &operator=(const AutoResetEvent &) = delete;

    void signal() {
        // Notified with the mutex held: the waiter cannot return and let the owner destroy
        // the event while this call still touches it.
        std::lock_guard guard(mutex_);
        signalled_ = true;
        condition_.notify_one();
    }

    void wait() {
        std::unique_lock guard(mutex_);
        condition_.wait(guard, [this] { return signalled_; });
        signalled_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool signalled_ = false;  // guarded by mutex_
};

}  // namespace tarvo::bridge

#endif  // TARVO_BRIDGE_AUTO_RESET_EVENT_H
