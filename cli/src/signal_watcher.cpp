#include "signal_watcher.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace tarvo::cli {
namespace {

// SIGUSR1 only ends the watcher thread; it is sent to that thread alone.
sigset_t WatchedSignals() {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGINT);
    ::sigaddset(&set, SIGTERM);
    ::sigaddset(&set, SIGUSR1);
    return set;
}

}  // namespace

void SignalWatcher::BlockSignals() {
    sigset_t set = WatchedSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatcher::SignalWatcher(EventQueue &queue) : queue_(queue) {
    try {
        thread_ = std::thread(&SignalWatcher::Run, this);
    } catch (const std::system_error &) {
        // Without the thread Ctrl-C stays blocked: the run goes on to its end.
    }
}

SignalWatcher::~SignalWatcher() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    ::pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
}

void SignalWatcher::Run() {
    const sigset_t set = WatchedSignals();
    for (;;) {
        int signal = 0;
        if (::sigwait(&set, &signal) != 0) continue;
        if (signal == SIGUSR1) {
            if (stopping_) return;
            continue;  // not ours to act on
        }
        queue_.interrupt();
    }
}

}  // namespace tarvo::cli
