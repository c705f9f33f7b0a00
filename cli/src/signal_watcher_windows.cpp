#include <windows.h>

#include <system_error>

#include "signal_watcher.h"

namespace tarvo::cli {
namespace {

// Set by the console's handler for each event; auto-reset. Made before the handler is set.
HANDLE consoleEvent = nullptr;
// Set once the console is closing, the user logging off or the system shutting down.
std::atomic<bool> closing{false};

BOOL WINAPI OnConsoleEvent(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) closing = true;
    SetEvent(consoleEvent);
    // The process ends when this returns from a close (or at the latest 5 s after the event):
    // the main thread gets that long to hang up, close the context and exit by itself.
    if (closing) Sleep(5000);
    return TRUE;
}

}  // namespace

void SignalWatcher::BlockSignals() {
    // Console events come to the handler alone; nothing to block.
}

SignalWatcher::SignalWatcher(EventQueue &queue) : queue_(queue) {
    if (consoleEvent == nullptr) consoleEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (consoleEvent == nullptr) return;
    try {
        thread_ = std::thread(&SignalWatcher::Run, this);
    } catch (const std::system_error &) {
        return;  // without the thread Ctrl-C ends the program as Windows ends it
    }
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

SignalWatcher::~SignalWatcher() {
    if (!thread_.joinable()) return;
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    stopping_ = true;
    SetEvent(consoleEvent);
    thread_.join();
}

void SignalWatcher::Run() {
    for (;;) {
        WaitForSingleObject(consoleEvent, INFINITE);
        if (stopping_) return;
        queue_.interrupt();
    }
}

}  // namespace tarvo::cli
