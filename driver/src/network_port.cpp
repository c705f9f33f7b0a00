// A serial port served over TCP, on a POSIX socket; the data and telnet above it are the
// NetworkStream's. With the telnet serial-port options (rfc2217://) the bytes go through telnet
// both ways; raw (tcp://) they pass unchanged, a byte 255 like any other, and nothing but the
// dialogue's bytes is sent.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "descriptor_port.h"
#include "network_stream.h"
#include "platform_ports.h"

namespace tarvo {
namespace {

// A connection that dies without a word (a cable pulled somewhere, a machine switched off) is
// found out by TCP's own checks: keep-alive probes after 5 s of silence, 2 s apart, three of
// them; data unacknowledged for 10 s.
constexpr int kKeepIdleSeconds = 5;
constexpr int kKeepIntervalSeconds = 2;
constexpr int kKeepCount = 3;
constexpr unsigned kUnacknowledgedMs = 10000;

void SetOption(int fd, int level, int name, int value) {
    ::setsockopt(fd, level, name, &value, sizeof value);
}

class NetworkPort final : public DescriptorPort, private StreamSocket {
  public:
    explicit NetworkPort(bool rfc2217) : stream_(rfc2217, *this, lost_) {}

    bool Open(const char *hostAndPort) { return Connect(hostAndPort) && stream_.Open(); }

    void Configure(uint32_t baud) override { stream_.Configure(baud); }
    int32_t Read(void *buffer, int32_t count) override {
        return stream_.Read(buffer, count, timeouts_.readConstant);
    }
    int32_t Write(const void *bytes, int32_t count) override {
        return stream_.Write(bytes, count, timeouts_.writeConstant);
    }
    int32_t ReadAvailable(void *buffer, int32_t count, int32_t waitMs) override {
        return stream_.ReadAvailable(buffer, count, waitMs);
    }
    void DiscardInput() override { stream_.DiscardInput(); }
    bool HasBuffered() const override { return stream_.HasBuffered(); }
    // The monitor's wait ends when an open subnegotiation's time is up: the read after it finds
    // the line lost. A wait that does not watch the line reads nothing after it either.
    PortWait WaitReadable(int32_t timeoutMs, bool watchPort) override {
        return DescriptorPort::WaitReadable(watchPort ? stream_.CapWait(timeoutMs) : timeoutMs,
                                            watchPort);
    }

  private:
    bool Connect(const char *hostAndPort);

    ptrdiff_t ReceiveNow(uint8_t *into, size_t count) override;
    ptrdiff_t SendNow(const uint8_t *bytes, size_t count) override;
    int WaitSocket(bool forSending, int waitMs) override;

    NetworkStream stream_;
};

bool NetworkPort::Connect(const char *hostAndPort) {
    char host[256];
    char service[8];
    if (!SplitHostAndPort(hostAndPort, host, service)) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host, service, &hints, &found) != 0) return false;

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    int connected = -1;
    for (addrinfo *at = found; at != nullptr && connected < 0; at = at->ai_next) {
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                at->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, at->ai_addr, at->ai_addrlen) == 0) {
            connected = fd;
            break;
        }
        if (errno == EINPROGRESS) {
            pollfd pfd{fd, POLLOUT, 0};
            int ready;
            do {
                ready = ::poll(&pfd, 1, RemainingMs(deadline));
            } while (ready < 0 && errno == EINTR);
            int error = 0;
            socklen_t length = sizeof error;
            if (ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                error == 0) {
                connected = fd;
                break;
            }
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    if (connected < 0) return false;

    SetOption(connected, IPPROTO_TCP, TCP_NODELAY, 1);  // a command is a few bytes: send at once
    SetOption(connected, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(connected, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleSeconds);
    SetOption(connected, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalSeconds);
    SetOption(connected, IPPROTO_TCP, TCP_KEEPCNT, kKeepCount);
    const unsigned unacknowledged = kUnacknowledgedMs;
    ::setsockopt(connected, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged);
    return Adopt(connected);
}

ptrdiff_t NetworkPort::ReceiveNow(uint8_t *into, size_t count) {
    ssize_t n;
    do {
        n = ::recv(fd(), into, count, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return -1;  // closed by the server
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    return n;
}

ptrdiff_t NetworkPort::SendNow(const uint8_t *bytes, size_t count) {
    ssize_t n;
    do {
        n = ::send(fd(), bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    return n;
}

int NetworkPort::WaitSocket(bool forSending, int waitMs) {
    const int events = WaitFor(fd(), forSending ? POLLOUT : POLLIN, waitMs);
    if (events <= 0) return events;
    // A socket in error that will take nothing ends the sending.
    return !forSending || (events & POLLOUT) != 0 ? 1 : 0;
}

}  // namespace

std::unique_ptr<Port> OpenNetworkPort(const char *hostAndPort, bool rfc2217) {
    auto port = std::make_unique<NetworkPort>(rfc2217);
    if (!port->Open(hostAndPort)) return nullptr;
    return port;
}

}  // namespace tarvo
