#include "signal_watcher.h"

#include <signal.h>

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
    started_ = ::pthread_create(&thread_, nullptr, &SignalWatcher::Run, this) == 0;
}

SignalWatcher::~SignalWatcher() {
    if (!started_) return;
    stopping_ = true;
    ::pthread_kill(thread_, SIGUSR1);
    ::pthread_join(thread_, nullptr);
}

void *SignalWatcher::Run(void *self) {
    auto *watcher = static_cast<SignalWatcher *>(self);
    const sigset_t set = WatchedSignals();
    for (;;) {
        int signal = 0;
        if (::sigwait(&set, &signal) != 0) continue;
        if (signal == SIGUSR1) {
            if (watcher->stopping_) return nullptr;
            continue;  // not ours to act on
        }
        watcher->queue_.interrupt();
    }
}

}  // namespace tarvo::cli
