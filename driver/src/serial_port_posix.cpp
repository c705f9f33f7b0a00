// A serial device: termios, flock + TIOCEXCL for exclusive use, poll for the time-outs.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "descriptor_port.h"
#include "platform_ports.h"

namespace tarvo {
namespace {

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

// A device that has gone away: a USB modem pulled out, the far end of a pseudo-terminal closed.
bool IsGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF;
}

class TtyPort final : public DescriptorPort {
  public:
    bool Open(const char *path);
    ~TtyPort() override;

    void Configure(uint32_t baud) override;
    int32_t Read(void *buffer, int32_t count) override;
    int32_t Write(const void *bytes, int32_t count) override;
    int32_t ReadAvailable(void *buffer, int32_t count, int32_t waitMs) override;
    void DiscardInput() override;

  private:
    // A read that found the line gone: marks it, and makes the caller wait out its time.
    void LineGone() { lost_.store(true); }
};

bool TtyPort::Open(const char *path) {
    int fd;
    do {
        fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
    if (!Adopt(fd)) return false;
    ::ioctl(fd, TIOCEXCL);
    return true;
}

TtyPort::~TtyPort() {
    if (fd() >= 0) ::ioctl(fd(), TIOCNXCL);
}

void TtyPort::Configure(uint32_t baud) {
    termios tio{};
    if (::tcgetattr(fd(), &tio) != 0) return;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, BaudConstant(baud));
    ::cfsetospeed(&tio, BaudConstant(baud));
    ::tcsetattr(fd(), TCSANOW, &tio);
    // Pseudo-terminals have no modem lines; the request simply fails there.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd(), TIOCMBIS, &lines);
}

void TtyPort::DiscardInput() {
    ::tcflush(fd(), TCIFLUSH);
}

int32_t TtyPort::Read(void *buffer, int32_t count) {
    if (count <= 0) return 0;
    auto *out = static_cast<unsigned char *>(buffer);
    const auto deadline = DeadlineAfter(timeouts_.readConstant);
    int32_t got = 0;
    bool hungUp = false;
    while (got < count) {
        // A raw line with VMIN 0 reads 0 rather than EAGAIN when nothing is waiting.
        const ssize_t n = ::read(fd(), out + got, static_cast<size_t>(count - got));
        if (n > 0) {
            got += static_cast<int32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && IsGone(errno)) LineGone();
        if (Lost()) break;  // nothing will come: said at once, and nobody reads again
        if (hungUp || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            SleepUntil(deadline);
            break;
        }
        const int waitMs = RemainingMs(deadline);
        if (waitMs == 0) break;
        const int events = WaitFor(fd(), POLLIN, waitMs);
        if (events <= 0) break;  // time-out, or interrupted
        // After a hang-up take what is still buffered, then wait out the time-out.
        if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp = true;
    }
    return got;
}

int32_t TtyPort::ReadAvailable(void *buffer, int32_t count, int32_t waitMs) {
    if (count <= 0) return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
    bool waited = false;
    for (;;) {
        const ssize_t n = ::read(fd(), buffer, static_cast<size_t>(count));
        if (n > 0) return static_cast<int32_t>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && IsGone(errno)) LineGone();
        if (waited || Lost()) return 0;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            SleepUntil(deadline);  // nothing will come, and the caller must not spin
            return 0;
        }
        const int waitLeft = RemainingMs(deadline);
        if (waitLeft == 0) return 0;
        if (WaitFor(fd(), POLLIN, waitLeft) <= 0) return 0;
        waited = true;  // something has happened: take what is there, and wait no more
    }
}

int32_t TtyPort::Write(const void *bytes, int32_t count) {
    if (count <= 0) return 0;
    const auto *in = static_cast<const unsigned char *>(bytes);
    const auto deadline = DeadlineAfter(timeouts_.writeConstant);
    int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd(), in + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && IsGone(errno)) LineGone();
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
        const int waitMs = RemainingMs(deadline);
        if (waitMs == 0) break;
        const int events = WaitFor(fd(), POLLOUT, waitMs);
        if (events <= 0 || (events & POLLOUT) == 0) break;
    }
    return done;
}

}  // namespace

std::unique_ptr<Port> OpenTtyPort(const char *name) {
    // "COM1" is the first serial port of the machine, /dev/ttyS0.
    char path[64];
    unsigned comNumber = 0;
    char tail = 0;
    if (std::sscanf(name, "COM%u%c", &comNumber, &tail) == 1 && comNumber >= 1) {
        std::snprintf(path, sizeof path, "/dev/ttyS%u", comNumber - 1);
        name = path;
    }
    auto port = std::make_unique<TtyPort>();
    if (!port->Open(name)) return nullptr;
    return port;
}

}  // namespace tarvo
