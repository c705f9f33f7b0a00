#include "descriptor_port.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo {

DescriptorPort::~DescriptorPort() {
    if (fd_ >= 0) ::close(fd_);
    if (wake_ >= 0) ::close(wake_);
    if (nudge_ >= 0) ::close(nudge_);
    if (cancel_ >= 0) ::close(cancel_);
}

bool DescriptorPort::Adopt(int fd) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    nudge_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    cancel_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    fd_ = fd;
    return wake_ >= 0 && nudge_ >= 0 && cancel_ >= 0;
}

int DescriptorPort::WaitFor(int fd, short events, int waitMs) const {
    // Only a wait for bytes to read is a read's: a cancel leaves writes alone.
    const bool read = fd >= 0 && (events & POLLIN) != 0;
    pollfd fds[3] = {{wake_, POLLIN, 0}, {fd, events, 0}, {cancel_, POLLIN, 0}};
    const nfds_t count = read ? 3 : fd >= 0 ? 2 : 1;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const int ready = ::poll(fds, count, waitMs < 0 ? -1 : RemainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;  // an interrupted wait starts again
        if (ready <= 0) return 0;
        if (fds[0].revents != 0) return -1;
        if (read && fds[2].revents != 0) {
            TakeEvent(cancel_);  // this wait took it: the next one waits again
            return -1;
        }
        return fds[1].revents;
    }
}

void DescriptorPort::TakeEvent(int event) {
    uint64_t value;
    [[maybe_unused]] const ssize_t n = ::read(event, &value, sizeof value);
}

void DescriptorPort::SetEvent(int event) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(event, &one, sizeof one);
}

void DescriptorPort::SleepUntil(Clock::time_point deadline) const {
    const int waitMs = RemainingMs(deadline);
    if (waitMs > 0) WaitFor(-1, 0, waitMs);
}

void DescriptorPort::Nudge() {
    if (nudge_ >= 0) SetEvent(nudge_);
}

void DescriptorPort::Interrupt() {
    // Never read back: the descriptor stays readable, so every later wait ends at once too.
    if (wake_ >= 0) SetEvent(wake_);
}

void DescriptorPort::CancelRead() {
    if (cancel_ >= 0) SetEvent(cancel_);
}

void DescriptorPort::ForgetCancelRead() {
    if (cancel_ >= 0) TakeEvent(cancel_);
}

PortWait DescriptorPort::WaitReadable(int32_t timeoutMs, bool watchPort) {
    if (watchPort && HasBuffered()) return PortWait::Readable;
    const bool watch = watchPort && fd_ >= 0 && !Lost();
    pollfd fds[3] = {{wake_, POLLIN, 0}, {nudge_, POLLIN, 0}, {fd_, POLLIN, 0}};
    const nfds_t count = watch ? 3 : 2;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        const int ready = ::poll(fds, count, timeoutMs < 0 ? -1 : RemainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return PortWait::TimedOut;
        if (fds[0].revents != 0) return PortWait::Closing;
        if (fds[1].revents != 0) {
            TakeEvent(nudge_);
            return PortWait::Nudged;
        }
        // A line that has gone reports a hang-up or an error, readable or not; what it sent
        // before may still be read.
        if ((fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            lost_.store(true);
            return PortWait::Gone;
        }
        return PortWait::Readable;
    }
}

}  // namespace tarvo
