/*
 * Waits on a serial port's handles together with events that end the wait early. The interrupt is
 * manual-reset and stays set, so it ends every wait; nudge and cancel are auto-reset, so each ends
 * a single one. WaitReadable watches the nudge, WaitForInput the cancel, and WaitFor neither.
 * MakeEvents has to succeed before the first wait.
 */
#include "handle_port.h"

namespace tarvo {

HandlePort::~HandlePort() {
    if (interrupt_ != nullptr) CloseHandle(interrupt_);
    if (nudge_ != nullptr) CloseHandle(nudge_);
    if (cancel_ != nullptr) CloseHandle(cancel_);
}

// On false, the events that were created stay in their members until the destructor closes them.
bool HandlePort::MakeEvents() {
    interrupt_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    nudge_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    cancel_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return interrupt_ != nullptr && nudge_ != nullptr && cancel_ != nullptr;
}

// Returns -1 when interrupted, 1 when the event is set, and 0 on a time-out or a failed wait. With
// both set, the lowest index wins, so the interrupt hides the event.
int HandlePort::WaitFor(HANDLE event, int waitMs) const {
    const HANDLE handles[2] = {interrupt_, event};
    const DWORD count = event != nullptr ? 2 : 1;
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE,
                                                waitMs < 0 ? INFINITE : static_cast<DWORD>(waitMs));
    if (result == WAIT_OBJECT_0) return -1;
    if (result == WAIT_OBJECT_0 + 1) return 1;
    return 0;
}

int HandlePort::WaitForInput(HANDLE event, int waitMs) const {
    // The cancel is an auto-reset event: the wait it ends takes it, the next one waits again.
    const HANDLE handles[3] = {interrupt_, cancel_, event};
    const DWORD count = event != nullptr ? 3 : 2;
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE,
                                                waitMs < 0 ? INFINITE : static_cast<DWORD>(waitMs));
    if (result == WAIT_OBJECT_0 || result == WAIT_OBJECT_0 + 1) return -1;
    if (result == WAIT_OBJECT_0 + 2) return 1;
    return 0;
}

void HandlePort::SleepUntil(Clock::time_point deadline) const {
    const int waitMs = RemainingMs(deadline);
    // A negative wait would mean no limit to WaitFor, so a passed deadline must not reach it.
    if (waitMs > 0) WaitFor(nullptr, waitMs);
}

void HandlePort::Nudge() {
    if (nudge_ != nullptr) SetEvent(nudge_);
}

void HandlePort::Interrupt() {
    // Never reset: every later wait ends at once too.
    if (interrupt_ != nullptr) SetEvent(interrupt_);
}

void HandlePort::CancelRead() {
    if (cancel_ != nullptr) SetEvent(cancel_);
}

// A cancel set while no wait runs stays set and would end the next WaitForInput.
void HandlePort::ForgetCancelRead() {
    if (cancel_ != nullptr) ResetEvent(cancel_);
}

PortWait HandlePort::WaitReadable(int32_t timeoutMs, bool watchPort) {
    HANDLE readable = nullptr;
    if (watchPort && !Lost()) {
        if (ArmReadable(readable)) return PortWait::Readable;
        if (Lost()) return PortWait::Gone;
    }
    // A nudge set before this wait ends it at once; several before it count as one.
    const HANDLE handles[3] = {interrupt_, nudge_, readable};
    const DWORD count = readable != nullptr ? 3 : 2;
    const DWORD result = WaitForMultipleObjects(
        count, handles, FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (result == WAIT_OBJECT_0) return PortWait::Closing;
    if (result == WAIT_OBJECT_0 + 1) return PortWait::Nudged;
    if (result == WAIT_OBJECT_0 + 2) {
        OnReadable();
        // What the line sent before it went may still be read.
        return Lost() ? PortWait::Gone : PortWait::Readable;
    }
    return PortWait::TimedOut;
}

void KeepModuleLoaded() {
    HMODULE self = nullptr;
    // Any address inside the module identifies it; pinned, it stays loaded until the process ends,
    // however often FreeLibrary is called.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&KeepModuleLoaded), &self);
}

}  // namespace tarvo
