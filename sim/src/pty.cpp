/*
 * Creates a pseudo-terminal pair in raw mode and wraps read and write on its descriptors.
 * openPty() throws at the first step that fails, while the two transfer helpers report through
 * their return value and leave errno to the caller.
 */
#include "pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarvo::sim {
namespace {

[[noreturn]] void fail(const char *what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

Pty openPty() {
    Pty pty;
    pty.master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!pty.master.valid()) fail("posix_openpt");
    // The slave can be opened only once the master has been through grantpt and unlockpt, in that
    // order.
    if (::grantpt(pty.master.get()) != 0) fail("grantpt");
    if (::unlockpt(pty.master.get()) != 0) fail("unlockpt");
    char name[128];
    // ptsname_r returns its error number, so it is copied into errno, where fail() looks for it.
    if (int err = ::ptsname_r(pty.master.get(), name, sizeof name); err != 0) {
        errno = err;
        fail("ptsname_r");
    }
    pty.path = name;

    int fd;
    do {
        fd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    pty.slave = UniqueFd(fd);
    if (!pty.slave.valid()) fail("open pty slave");

    termios tio{};
    if (::tcgetattr(pty.slave.get(), &tio) != 0) fail("tcgetattr");
    ::cfmakeraw(&tio);
    // TCSANOW applies the raw settings at once, so they are in force before the caller learns the
    // path.
    if (::tcsetattr(pty.slave.get(), TCSANOW, &tio) != 0) fail("tcsetattr");
    return pty;
}

long readSome(int fd, char *data, unsigned long size) {
    for (;;) {
        ssize_t n = ::read(fd, data, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

long writeSome(int fd, const char *data, unsigned long size) {
    for (;;) {
        ssize_t n = ::write(fd, data, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

}  // namespace tarvo::sim
