// The clock of the ports' waits, shared by every platform's ports.
#pragma once

#include <chrono>
#include <climits>
#include <cstdint>

#include "port.h"

namespace tarvo {

using PortClock = std::chrono::steady_clock;

// When a read or write of total time-out timeoutMs ends (0 and less: kZeroTimeoutBoundMs).
inline PortClock::time_point DeadlineAfter(int32_t timeoutMs) {
    const int32_t ms = timeoutMs > 0 ? timeoutMs : kZeroTimeoutBoundMs;
    return PortClock::now() + std::chrono::milliseconds(ms);
}

// What is left until the deadline, in milliseconds, 0 once it has passed; rounded up, so that
// the last wait does not end a millisecond early.
inline int RemainingMs(PortClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - PortClock::now()).count();
    if (left <= 0) return 0;
    return left >= INT_MAX ? INT_MAX : static_cast<int>(left) + 1;
}

}  // namespace tarvo
