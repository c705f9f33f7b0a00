// Ctrl-C as an interruption of the run, taken by one thread of our own, which wakes the main
// thread's waits through the event queue. So nothing runs in the middle of a driver call, and
// the main thread always gets to hang up and close the context.
// - POSIX (signal_watcher.cpp): SIGINT and SIGTERM are blocked in every thread (the driver's
//   monitor thread inherits the mask, as it is started later) and taken with sigwait().
// - Windows (signal_watcher_windows.cpp): the console's Ctrl-C, Ctrl-Break and close events,
//   which the system reports on a thread of its own, are handed to the watcher's thread.
#pragma once

#include <atomic>
#include <thread>

#include "event_queue.h"

namespace tarvo::cli {

class SignalWatcher {
  public:
    // Blocks the signals in the calling thread; call before any other thread starts.
    static void BlockSignals();

    explicit SignalWatcher(EventQueue &queue);
    ~SignalWatcher();  // stops and joins the thread
    SignalWatcher(const SignalWatcher &) = delete;
    SignalWatcher &operator=(const SignalWatcher &) = delete;

  private:
    void Run();

    EventQueue &queue_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace tarvo::cli
