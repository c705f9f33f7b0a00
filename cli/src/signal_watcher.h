// Ctrl-C (SIGINT) and SIGTERM as an interruption of the run. The signals are blocked in every
// thread (the driver's monitor thread inherits the mask, as it is started later) and taken by
// one thread of our own with sigwait(), which wakes the main thread's waits through the event
// queue. So no signal handler runs in the middle of a driver call, and the main thread always
// gets to hang up and close the context.
#pragma once

#include <pthread.h>

#include <atomic>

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
    static void *Run(void *self);

    EventQueue &queue_;
    pthread_t thread_{};
    bool started_ = false;
    std::atomic<bool> stopping_{false};
};

}  // namespace tarvo::cli
