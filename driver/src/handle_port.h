// The part of the Windows ports that waits: an event that a close sets for good, one that
// nudges a waiting monitor, one that ends a read's wait for a caller who cancels, and the event
// of whatever tells that the line has something to read (an overlapped read, a socket's network
// events). Every wait is one WaitForMultipleObjects on them, so a close ends it at once.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>

#include "port.h"
#include "port_deadline.h"

namespace tarvo {

class HandlePort : public Port {
  public:
    ~HandlePort() override;

    PortWait WaitReadable(int32_t timeoutMs, bool watchPort) override;
    void Nudge() override;
    void Interrupt() override;
    void CancelRead() override;
    void ForgetCancelRead() override;

  protected:
    using Clock = PortClock;

    HandlePort() = default;
    // Makes the two events; false when they cannot be made.
    bool MakeEvents();
    bool Interrupted() const { return WaitForSingleObject(interrupt_, 0) == WAIT_OBJECT_0; }

    // Waits for `event` (or only for a close with none), at most waitMs (-1: no limit).
    // 1 when the event came, 0 after the time-out, -1 once the port is interrupted.
    int WaitFor(HANDLE event, int waitMs) const;
    // The same for a read's wait for bytes, which CancelRead ends too (-1).
    int WaitForInput(HANDLE event, int waitMs) const;
    // Waits until the deadline, or less when the port is interrupted: for a line that has
    // gone, which answers every call at once and must not let a caller spin.
    void SleepUntil(Clock::time_point deadline) const;

    // For WaitReadable with the port watched, with the port's own lock if it has one: true when
    // something is there to read already; otherwise sets up what signals the next bytes and
    // gives its event in `event` (none when the line cannot be watched).
    virtual bool ArmReadable(HANDLE &event) = 0;
    // The armed event has come: takes what it tells, with the port's own lock if it has one:
    // bytes into the port's buffer, or the end of the line (Lost()).
    virtual void OnReadable() = 0;

  private:
    HANDLE interrupt_ = nullptr;  // manual-reset: set once Interrupt() has been called
    HANDLE nudge_ = nullptr;      // auto-reset: set by Nudge() until a WaitReadable takes it
    HANDLE cancel_ = nullptr;     // auto-reset: set by CancelRead() until a read's wait takes it
};

// Keeps the module this code is in (tarvo.dll, or a program linked with the driver) loaded
// until the process ends, however often it is freed: once a port is open a monitor thread runs
// its code, and no unload may pull the code from under a thread (see dll_main_windows.cpp).
void KeepModuleLoaded();

}  // namespace tarvo
