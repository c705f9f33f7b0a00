// POSIX serial port: termios, flock + TIOCEXCL for exclusive use, poll for the time-outs.
#include <fcntl.h>
#include <poll.h>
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
#include <thread>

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

// A device that has gone away answers every call at once; wait out the time-out instead,
// so that no caller can spin on it.
void SleepUntil(Clock::time_point deadline) {
    std::this_thread::sleep_until(deadline);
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
    ::ioctl(fd, TIOCEXCL);

    fd_ = fd;
    timeouts_ = PortTimeouts{};
    return true;
}

void SerialPort::Close() {
    if (fd_ < 0) return;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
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
            SleepUntil(deadline);
            break;
        }
        const int waitMs = RemainingMs(deadline);
        if (waitMs == 0) break;
        pollfd pfd{fd_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;  // time-out
        // After a hang-up take what is still buffered, then wait out the time-out.
        if ((pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp = true;
    }
    return got;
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
        pollfd pfd{fd_, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (pfd.revents & POLLOUT) == 0) break;
    }
    return done;
}

}  // namespace tarvo
