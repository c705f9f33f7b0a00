// The client side of the simulated phone's line, opened the way the driver opens a port.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

namespace tarvo::sim::test {

class Client {
  public:
    explicit Client(const std::string &path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) return;
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        ::ioctl(fd_, TIOCEXCL);
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool write(std::string_view bytes) {
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Reads until the text read so far contains needle or timeout passes; returns it all.
    std::string readUntil(std::string_view needle, std::chrono::milliseconds timeout) {
        return readWhile([&](const std::string &text) { return text.find(needle) == text.npos; },
                         timeout);
    }

    // Reads everything that arrives within window.
    std::string readFor(std::chrono::milliseconds window) {
        return readWhile([](const std::string &) { return true; }, window);
    }

    // One read() after waiting at most timeout for data: what one write of the phone gave,
    // when the reader is quick enough. Empty on time-out; "<hangup>" when the line is gone.
    std::string readOnce(std::chrono::milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return {};
        char buffer[512];
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) return "<hangup>";
        return std::string(buffer, static_cast<size_t>(n));
    }

  private:
    template <typename Continue>
    std::string readWhile(Continue more, std::chrono::milliseconds timeout) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + timeout;
        std::string text;
        while (more(text)) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[512];
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

    int fd_ = -1;
};

}  // namespace tarvo::sim::test
