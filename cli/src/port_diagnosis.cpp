// Why a port cannot be opened, on this platform (port_diagnosis.cpp, port_diagnosis_windows.cpp).
#include <fcntl.h>
#include <netdb.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "phone.h"

namespace tarvo::cli {
namespace {

// A COM name becomes the device of the same built-in port, counted from 0 there: COM1 is
// /dev/ttyS0, COM10 is /dev/ttyS9. Other names, COM0 among them, come back unchanged.
std::string DevicePath(const std::string &port) {
    // Fewer than 8 characters means at most four digits, so stoi() cannot overflow.
    if (port.size() > 3 && port.starts_with("COM") &&
        port.find_first_not_of("0123456789", 3) == std::string::npos && port.size() < 8) {
        const int n = std::stoi(port.substr(3));
        if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
    }
    return port;
}

// Tries each address of the host once more. The reason starts as the one that fits when the server
// can be reached, and each failed connection replaces it, so the last failure is the one told.
std::string DiagnoseNetworkPort(const std::string &port) {
    std::string host;
    std::string service;
    if (!SplitNetworkPort(port, host, service)) {
        return "port " + port + ": not of the form rfc2217://HOST:PORT or tcp://HOST:PORT";
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is taken as a number; no service name is looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        return "port " + port + ": host " + host + " not found";
    }
    std::string reason = "port " + port +
                         ": the server closed the connection (in use by "
                         "another client, or no phone behind it)";
    for (addrinfo *at = found; at != nullptr; at = at->ai_next) {
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) continue;
        // The driver gives a connection 5 s; so does this second look at it.
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        const int connected = ::connect(fd, at->ai_addr, at->ai_addrlen);
        // Kept at once, since close() may change errno.
        const int error = errno;
        ::close(fd);
        if (connected == 0) continue;
        if (error == ECONNREFUSED) {
            // On Linux a blocking connect() that outlasts SO_SNDTIMEO fails with EINPROGRESS,
            // hence that value among the time-outs below.
            reason = "port " + port + ": connection refused (no server on that port)";
        } else if (error == EINPROGRESS || error == EAGAIN || error == ETIMEDOUT) {
            reason = "port " + port + ": no answer from " + host + " within 5 s";
        } else {
            reason = "port " + port + ": cannot connect: " + std::strerror(error);
        }
    }
    ::freeaddrinfo(found);
    return reason;
}

}  // namespace

// Narrows the reason down step by step: the path exists, is a character device, opens, is a
// terminal, is not locked. The first step that fails gives the answer; when none does, the text
// says no more than that the port cannot be opened.
std::string DiagnosePort(const std::string &port) {
    if (IsNetworkPort(port)) return DiagnoseNetworkPort(port);
    const std::string path = DevicePath(port);
    // A translated name is shown with its device, as in "COM1 (/dev/ttyS0)".
    const std::string name = path == port ? port : port + " (" + path + ")";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "port " + name + " does not exist";
        if (errno == EACCES) return "port " + name + ": no permission to reach it";
        return "port " + name + ": " + std::strerror(errno);
    }
    if (!S_ISCHR(st.st_mode)) return "port " + name + " is not a serial device";
    // O_NONBLOCK keeps the open from waiting for a modem's carrier; O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) {
            return "port " + name +
                   ": no permission to open it (serial devices usually belong to the group "
                   "dialout)";
        }
        // A terminal opened exclusively (TIOCEXCL) by another program refuses further opens.
        if (errno == EBUSY) return "port " + name + " is in use by another program";
        if (errno == ENOENT) return "port " + name + " does not exist";
        return "port " + name + " cannot be opened: " + std::strerror(errno);
    }
    std::string reason;
    // A character device need not be a terminal: /dev/null comes this far. A lock taken by the
    // flock() below goes again with close().
    if (!::isatty(fd)) {
        reason = "port " + name + " is not a serial device";
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        reason = "port " + name + " is in use by another program";
    } else {
        reason = "port " + name + " cannot be opened";
    }
    ::close(fd);
    return reason;
}

// True just for a path that is not there; one that cannot be reached for want of permission is not
// called missing.
bool PortMissing(const std::string &port) {
    struct stat st {};
    return ::stat(DevicePath(port).c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace tarvo::cli
