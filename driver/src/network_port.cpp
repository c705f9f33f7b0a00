// A serial port served over TCP, with or without the telnet serial-port options: the same
// reads, writes and time-outs as a local one.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "descriptor_port.h"
#include "platform_ports.h"
#include "telnet.h"

namespace tarvo {
namespace {

// How long the server may take to answer the offer of the serial-port options.
constexpr int32_t kNegotiationMs = 2000;
// A connection that dies without a word (a cable pulled somewhere, a machine switched off) is
// found out by TCP's own checks: keep-alive probes after 5 s of silence, 2 s apart, three of
// them; data unacknowledged for 10 s.
constexpr int kKeepIdleSeconds = 5;
constexpr int kKeepIntervalSeconds = 2;
constexpr int kKeepCount = 3;
constexpr unsigned kUnacknowledgedMs = 10000;

// HOST:PORT or [HOST]:PORT into its parts; false when it is not of that form.
bool SplitHostAndPort(const char *text, char (&host)[256], char (&port)[8]) {
    const char *colon;
    const char *hostStart = text;
    const char *hostEnd;
    if (text[0] == '[') {
        hostStart = text + 1;
        hostEnd = std::strchr(hostStart, ']');
        if (hostEnd == nullptr || hostEnd[1] != ':') return false;
        colon = hostEnd + 1;
    } else {
        colon = std::strrchr(text, ':');
        if (colon == nullptr) return false;
        hostEnd = colon;
        if (std::memchr(text, ':', static_cast<size_t>(colon - text)) != nullptr) return false;
    }
    const size_t hostLength = static_cast<size_t>(hostEnd - hostStart);
    const char *portText = colon + 1;
    const size_t portLength = std::strlen(portText);
    if (hostLength == 0 || hostLength >= sizeof host || portLength == 0 ||
        portLength >= sizeof port) {
        return false;
    }
    for (size_t i = 0; i < portLength; ++i) {
        if (portText[i] < '0' || portText[i] > '9') return false;
    }
    std::memcpy(host, hostStart, hostLength);
    host[hostLength] = '\0';
    std::memcpy(port, portText, portLength + 1);
    return true;
}

void SetOption(int fd, int level, int name, int value) {
    ::setsockopt(fd, level, name, &value, sizeof value);
}

class NetworkPort final : public DescriptorPort {
  public:
    explicit NetworkPort(bool rfc2217) : rfc2217_(rfc2217), decoder_(rfc2217) {}

    bool Open(const char *hostAndPort);

    void Configure(uint32_t baud) override;
    int32_t Read(void *buffer, int32_t count) override;
    int32_t Write(const void *bytes, int32_t count) override;
    int32_t ReadAvailable(void *buffer, int32_t count, int32_t waitMs) override;
    void DiscardInput() override;

  protected:
    // Read by the monitor's wait, without the lock that guards the buffer.
    bool HasBuffered() const override { return buffered_.load() != 0; }

  private:
    bool Connect(const char *hostAndPort);
    // Takes what the socket holds, decoded, into the buffer; false when nothing came (the
    // connection is gone, marked lost, or nothing was there).
    bool Receive();
    size_t TakeBuffered(uint8_t *out, size_t count);
    // Sends all of bytes within the deadline; false when the connection would not take them.
    bool SendAll(const uint8_t *bytes, size_t count, Clock::time_point deadline);
    void SendReplies();

    bool rfc2217_;
    telnet::Decoder decoder_;
    // Decoded data not yet read: bytes [head_, tail_), buffered_ of them.
    uint8_t buffer_[4096] = {};
    size_t head_ = 0;
    size_t tail_ = 0;
    std::atomic<size_t> buffered_{0};
};

bool NetworkPort::Open(const char *hostAndPort) {
    if (!Connect(hostAndPort)) return false;
    uint8_t opening[telnet::kOpeningMax];
    const size_t length = telnet::Opening(rfc2217_, opening);
    if (!SendAll(opening, length, Clock::now() + std::chrono::milliseconds(kNegotiationMs))) {
        return false;
    }
    if (!rfc2217_) return true;
    // The settings go once the server has taken the serial-port options (or refused them, in
    // which case the port keeps the settings it has); a server that says nothing is not waited
    // for longer than this.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kNegotiationMs);
    while (!decoder_.ComPortAnswered() && !Lost()) {
        const int waitMs = RemainingMs(until);
        if (waitMs == 0 || WaitFor(fd(), POLLIN, waitMs) <= 0) break;
        Receive();
    }
    return !Lost();
}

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

void NetworkPort::Configure(uint32_t baud) {
    if (!rfc2217_) return;  // a raw server has its settings of its own
    uint8_t settings[telnet::kSettingsMax];
    const size_t length = telnet::SerialSettings(baud, settings);
    SendAll(settings, length, Clock::now() + std::chrono::milliseconds(kNegotiationMs));
}

bool NetworkPort::Receive() {
    if (Lost()) return false;
    // Room for what the socket gives: decoding never makes more bytes than it takes.
    if (head_ == tail_) head_ = tail_ = 0;
    if (tail_ == sizeof buffer_ && head_ > 0) {
        std::memmove(buffer_, buffer_ + head_, tail_ - head_);
        tail_ -= head_;
        head_ = 0;
    }
    const size_t room = sizeof buffer_ - tail_;
    if (room == 0) return false;
    uint8_t raw[sizeof buffer_];
    ssize_t n;
    do {
        n = ::recv(fd(), raw, room, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        lost_.store(true);  // closed by the server, or dead
        return false;
    }
    if (n < 0) return false;
    tail_ += decoder_.Feed(raw, static_cast<size_t>(n), buffer_ + tail_);
    buffered_.store(tail_ - head_);
    SendReplies();
    return true;
}

void NetworkPort::SendReplies() {
    if (decoder_.ReplyLength() == 0) return;
    // A few bytes: if the socket will not take them now, the server goes without.
    [[maybe_unused]] const ssize_t n =
        ::send(fd(), decoder_.Reply(), decoder_.ReplyLength(), MSG_DONTWAIT | MSG_NOSIGNAL);
    decoder_.ReplySent();
}

size_t NetworkPort::TakeBuffered(uint8_t *out, size_t count) {
    const size_t n = std::min(count, tail_ - head_);
    std::memcpy(out, buffer_ + head_, n);
    head_ += n;
    buffered_.store(tail_ - head_);
    return n;
}

int32_t NetworkPort::Read(void *buffer, int32_t count) {
    if (count <= 0) return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    const auto deadline = DeadlineAfter(timeouts_.readConstant);
    size_t got = TakeBuffered(out, static_cast<size_t>(count));
    while (got < static_cast<size_t>(count)) {
        if (Lost()) break;  // nothing will come: said at once, and nobody reads again
        const int waitMs = RemainingMs(deadline);
        if (waitMs == 0 || WaitFor(fd(), POLLIN, waitMs) <= 0) break;
        Receive();
        got += TakeBuffered(out + got, static_cast<size_t>(count) - got);
    }
    return static_cast<int32_t>(got);
}

int32_t NetworkPort::ReadAvailable(void *buffer, int32_t count, int32_t waitMs) {
    if (count <= 0) return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
    for (;;) {
        Receive();  // what is there, without waiting
        const size_t got = TakeBuffered(out, static_cast<size_t>(count));
        if (got > 0 || Lost()) return static_cast<int32_t>(got);
        // Telnet commands alone are no data: the wait goes on.
        const int waitLeft = RemainingMs(deadline);
        if (waitLeft == 0 || WaitFor(fd(), POLLIN, waitLeft) <= 0) return 0;
    }
}

void NetworkPort::DiscardInput() {
    while (Receive()) {
    }
    head_ = tail_ = 0;
    buffered_.store(0);
}

bool NetworkPort::SendAll(const uint8_t *bytes, size_t count, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < count) {
        if (Lost()) return false;
        const ssize_t n = ::send(fd(), bytes + sent, count - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            lost_.store(true);
            return false;
        }
        const int waitMs = RemainingMs(deadline);
        if (waitMs == 0) return false;
        const int events = WaitFor(fd(), POLLOUT, waitMs);
        if (events <= 0 || (events & POLLOUT) == 0) return false;
    }
    return true;
}

int32_t NetworkPort::Write(const void *bytes, int32_t count) {
    if (count <= 0) return 0;
    const auto *in = static_cast<const uint8_t *>(bytes);
    const auto deadline = DeadlineAfter(timeouts_.writeConstant);
    size_t done = 0;
    uint8_t escaped[1024];
    while (done < static_cast<size_t>(count)) {
        size_t written = 0;
        const size_t taken = telnet::Escape(in + done, static_cast<size_t>(count) - done, escaped,
                                            sizeof escaped, written);
        if (!SendAll(escaped, written, deadline)) break;
        done += taken;
    }
    return static_cast<int32_t>(done);
}

}  // namespace

std::unique_ptr<Port> OpenNetworkPort(const char *hostAndPort, bool rfc2217) {
    auto port = std::make_unique<NetworkPort>(rfc2217);
    if (!port->Open(hostAndPort)) return nullptr;
    return port;
}

}  // namespace tarvo
