// POSIX serial port: termios, flock + TIOCEXCL for exclusive use, poll for the time-outs.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "serial_port.h"

namespace tarvo {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(int32_t timeoutMs) {
    const int32_t ms = timeoutMs > 0 ? timeoutMs : kZeroTimeoutBoundMs;
    return Clock::now() + std::chrono::milliseconds(ms);
}

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    // Round up, so that the last poll does not end a millisecond early.
    return left >= INT_MAX ? INT_MAX : static_cast<int>(left) + 1;
}

// Waits for the descriptor (events) or the wake-up descriptor, at most waitMs (-1: no limit).
// Returns the descriptor's events, 0 after the time-out, or -1 once the port is interrupted.
int WaitFor(int fd, short events, int wake, int waitMs) {
    pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    const nfds_t count = fd >= 0 ? 2 : 1;
    pollfd *set = fd >= 0 ? fds : fds + 1;
    for (;;) {
        const int ready = ::poll(set, count, waitMs);
        if (ready < 0 && errno == EINTR) continue;  // an interrupted wait starts again
        if (ready <= 0) return 0;
        if (fds[1].revents != 0) return -1;
        return fds[0].revents;
    }
}

// A device that has gone away answers every call at once; wait out the time-out instead,
// so that no caller can spin on it. A close ends the wait early.
void SleepUntil(Clock::time_point deadline, int wake) {
    const int waitMs = RemainingMs(deadline);
    if (waitMs > 0) WaitFor(-1, 0, wake, waitMs);
}

speed_t BaudConstant(uint32_t baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 921600:
            return B921600;
        default:
            return B115200;
    }
}

}  // namespace

bool SerialPort::Open(const char *name) {
    Close();
    if (name == nullptr || name[0] == '\0') return false;

    // "COM1" is the first serial port of the machine, /dev/ttyS0.
    char path[64];
    unsigned comNumber = 0;
    char tail = 0;
    if (std::sscanf(name, "COM%u%c", &comNumber, &tail) == 1 && comNumber >= 1) {
        std::snprintf(path, sizeof path, "/dev/ttyS%u", comNumber - 1);
        name = path;
    }

    int fd;
    do {
        fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;

    struct stat st {};
    termios tio{};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || ::isatty(fd) != 1 ||
        ::tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return false;
    }
    // flock covers every other opener that plays by the same rule, in any process;
    // TIOCEXCL makes the kernel refuse further opens of the tty by unprivileged programs.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }

    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int nudge = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0 || nudge < 0) {
        if (wake >= 0) ::close(wake);
        if (nudge >= 0) ::close(nudge);
        ::close(fd);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);

    fd_ = fd;
    wake_ = wake;
    nudge_ = nudge;
    timeouts_ = PortTimeouts{};
    return true;
}

void SerialPort::Close() {
    if (fd_ < 0) return;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    ::close(wake_);
    ::close(nudge_);
    fd_ = -1;
    wake_ = -1;
    nudge_ = -1;
}

void SerialPort::Nudge() {
    if (nudge_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(nudge_, &one, sizeof one);
}

PortWait SerialPort::WaitReadable(int32_t timeoutMs, bool watchPort) {
    if (fd_ < 0) return PortWait::Gone;
    pollfd fds[3] = {{wake_, POLLIN, 0}, {nudge_, POLLIN, 0}, {fd_, POLLIN, 0}};
    const nfds_t count = watchPort ? 3 : 2;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        const int waitMs = timeoutMs < 0 ? -1 : RemainingMs(deadline);
        const int ready = ::poll(fds, count, waitMs);
        if (ready < 0 && errno == EINTR) continue;  // an interrupted wait starts again
        if (ready <= 0) return PortWait::TimedOut;
        if (fds[0].revents != 0) return PortWait::Closing;
        if (fds[1].revents != 0) {
            uint64_t value;
            [[maybe_unused]] const ssize_t n = ::read(nudge_, &value, sizeof value);
            return PortWait::Nudged;
        }
        // A device that has gone away reports a hang-up or an error, readable or not.
        if ((fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return PortWait::Gone;
        return PortWait::Readable;
    }
}

void SerialPort::Interrupt() {
    if (wake_ < 0) return;
    const uint64_t one = 1;
    // Never read back: the descriptor stays readable, so every later wait ends at once too.
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void SerialPort::DiscardInput() {
    if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

void SerialPort::Configure(uint32_t baud) {
    if (fd_ < 0) return;
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) return;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, BaudConstant(baud));
    ::cfsetospeed(&tio, BaudConstant(baud));
    ::tcsetattr(fd_, TCSANOW, &tio);
    // Pseudo-terminals have no modem lines; the request simply fails there.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIS, &lines);
}

bool SerialPort::GetTimeouts(PortTimeouts &out) const {
    if (fd_ < 0) return false;
    out = timeouts_;
    return true;
}

bool SerialPort::SetTimeouts(const PortTimeouts &timeouts) {
    if (fd_ < 0) return false;
    timeouts_ = timeouts;
    return true;
}

int32_t SerialPort::Read(void *buffer, int32_t count) {
    if (fd_ < 0 || count <= 0) return 0;
    auto *out = static_cast<unsigned char *>(buffer);
    const auto deadline = DeadlineAfter(timeouts_.readConstant);
    int32_t got = 0;
    bool hungUp = false;
    while (got < count) {
        // A raw line with VMIN 0 reads 0 rather than EAGAIN when nothing is waiting.
        const ssize_t n = ::read(fd_, out + got, static_cast<size_t>(count - got));
        if (n > 0) {
            got += static_cast<int32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (hungUp || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            SleepUntil(deadline, wake_);
            break;
        }
        const int waitMs = RemainingMs(deadline);
        if (waitMs == 0) break;
        const int events = WaitFor(fd_, POLLIN, wake_, waitMs);
        if (events <= 0) break;  // time-out, or interrupted
        // After a hang-up take what is still buffered, then wait out the time-out.
        if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp = true;
    }
    return got;
}

int32_t SerialPort::ReadAvailable(void *buffer, int32_t count, int32_t waitMs) {
    if (fd_ < 0 || count <= 0) return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
    bool waited = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, static_cast<size_t>(count));
        if (n > 0) return static_cast<int32_t>(n);
        if (n < 0 && errno == EINTR) continue;
        if (waited) return 0;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // A device that has gone away: nothing will come, and the caller must not spin.
            SleepUntil(deadline, wake_);
            return 0;
        }
        const int waitLeft = RemainingMs(deadline);
        if (waitLeft == 0) return 0;
        if (WaitFor(fd_, POLLIN, wake_, waitLeft) <= 0) return 0;
        waited = true;  // something has happened: take what is there, and wait no more
    }
}

int32_t SerialPort::Write(const void *bytes, int32_t count) {
    if (fd_ < 0 || count <= 0) return 0;
    const auto *in = static_cast<const unsigned char *>(bytes);
    const auto deadline = DeadlineAfter(timeouts_.writeConstant);
    int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, in + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
        const int waitMs = RemainingMs(deadline);
        if (waitMs == 0) break;
        const int events = WaitFor(fd_, POLLOUT, wake_, waitMs);
        if (events <= 0 || (events & POLLOUT) == 0) break;
    }
    return done;
}

}  // namespace tarvo
