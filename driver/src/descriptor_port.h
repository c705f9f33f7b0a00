// The part of the POSIX ports that waits: a descriptor to poll (a terminal or a socket), an
// eventfd that a close makes readable for good, one that nudges a waiting monitor, and one that
// ends a read's wait for a caller who cancels.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>

#include "port.h"
#include "port_deadline.h"

namespace tarvo {

class DescriptorPort : public Port {
  public:
    ~DescriptorPort() override;

    PortWait WaitReadable(int32_t timeoutMs, bool watchPort) override;
    void Nudge() override;
    void Interrupt() override;
    void CancelRead() override;
    void ForgetCancelRead() override;

  protected:
    using Clock = PortClock;

    DescriptorPort() = default;
    // Takes the descriptor (closed with the port) and makes the wake-up descriptors. False,
    // with the descriptor closed, when they cannot be made.
    bool Adopt(int fd);
    int fd() const { return fd_; }

    // Waits for the descriptor's events (or none with fd -1), at most waitMs (-1: no limit).
    // Returns the events, 0 after the time-out, -1 once the port is interrupted or, for a wait
    // for bytes to read (POLLIN), when CancelRead ends it.
    int WaitFor(int fd, short events, int waitMs) const;
    // Waits until the deadline, or less when the port is interrupted: for a line that has
    // gone, which answers every call at once and must not let a caller spin.
    void SleepUntil(Clock::time_point deadline) const;

  private:
    // An eventfd: taken (back to not readable, without waiting), and made readable.
    static void TakeEvent(int event);
    static void SetEvent(int event);

    int fd_ = -1;
    int wake_ = -1;    // readable once Interrupt() has been called
    int nudge_ = -1;   // readable after Nudge() until a WaitReadable takes it
    int cancel_ = -1;  // readable after CancelRead() until a read's wait takes it
};

}  // namespace tarvo
