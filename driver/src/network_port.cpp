// A serial port served over TCP: the same reads, writes and time-outs as a local one. With the
// telnet serial-port options (rfc2217://) the bytes go through telnet both ways; raw (tcp://)
// they pass unchanged, a byte 255 like any other, and nothing but the dialogue's bytes is sent.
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
    explicit NetworkPort(bool rfc2217) : telnet_(rfc2217), decoder_(true) {}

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
    // Sends bytes within the deadline; returns how many went (fewer when the connection would
    // not take them all).
    size_t SendAll(const uint8_t *bytes, size_t count, Clock::time_point deadline);
    // Sends what the socket takes now of the telnet replies; the rest waits for the next call.
    void SendReplies();
    // Sends the telnet replies still waiting, all of them, before anything else goes: a command
    // cut short would take the next byte for its own. False when they did not all go in time.
    bool FlushReplies(Clock::time_point deadline);

    bool telnet_;
    telnet::Decoder decoder_;  // only with telnet
    // Decoded data not yet read: bytes [head_, tail_), buffered_ of them.
    uint8_t buffer_[4096] = {};
    size_t head_ = 0;
    size_t tail_ = 0;
    std::atomic<size_t> buffered_{0};
};

bool NetworkPort::Open(const char *hostAndPort) {
    if (!Connect(hostAndPort)) return false;
    if (!telnet_) return true;
    uint8_t opening[telnet::kOpeningMax];
    const size_t length = telnet::Opening(true, opening);
    if (SendAll(opening, length, Clock::now() + std::chrono::milliseconds(kNegotiationMs)) !=
        length) {
        return false;
    }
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
    if (!telnet_) return;  // a raw server has its settings of its own
    uint8_t settings[telnet::kSettingsMax];
    const size_t length = telnet::SerialSettings(baud, settings);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kNegotiationMs);
    if (FlushReplies(deadline)) SendAll(settings, length, deadline);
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
    // Raw bytes are data as they come; telnet's are decoded from beside the buffer.
    uint8_t *const into = telnet_ ? raw : buffer_ + tail_;
    ssize_t n;
    do {
        n = ::recv(fd(), into, room, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        lost_.store(true);  // closed by the server, or dead
        return false;
    }
    if (n < 0) return false;
    tail_ += telnet_ ? decoder_.Feed(raw, static_cast<size_t>(n), buffer_ + tail_)
                     : static_cast<size_t>(n);
    buffered_.store(tail_ - head_);
    if (telnet_) {
        // A subnegotiation that never ends leaves no way to tell the phone's bytes from the
        // server's. Going back to data would hand the dialogue bytes that may be the server's
        // as if the phone had sent them, so the line counts as lost: said once, by the monitor,
        // as for a connection that breaks, and a new open starts a fresh connection with telnet
        // in step. What came before still counts.
        if (decoder_.Broken()) lost_.store(true);
        SendReplies();
    }
    return true;
}

void NetworkPort::SendReplies() {
    if (decoder_.ReplyLength() == 0 || Lost()) return;
    ssize_t n;
    do {
        n = ::send(fd(), decoder_.Reply(), decoder_.ReplyLength(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n > 0) decoder_.ReplySent(static_cast<size_t>(n));
}

bool NetworkPort::FlushReplies(Clock::time_point deadline) {
    const size_t pending = decoder_.ReplyLength();
    if (pending == 0) return true;
    const size_t sent = SendAll(decoder_.Reply(), pending, deadline);
    decoder_.ReplySent(sent);
    return sent == pending;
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

size_t NetworkPort::SendAll(const uint8_t *bytes, size_t count, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < count) {
        if (Lost()) break;
        const ssize_t n = ::send(fd(), bytes + sent, count - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            lost_.store(true);
            break;
        }
        const int waitMs = RemainingMs(deadline);
        if (waitMs == 0) break;
        const int events = WaitFor(fd(), POLLOUT, waitMs);
        if (events <= 0 || (events & POLLOUT) == 0) break;
    }
    return sent;
}

int32_t NetworkPort::Write(const void *bytes, int32_t count) {
    if (count <= 0) return 0;
    const auto *in = static_cast<const uint8_t *>(bytes);
    const auto deadline = DeadlineAfter(timeouts_.writeConstant);
    if (!telnet_) return static_cast<int32_t>(SendAll(in, static_cast<size_t>(count), deadline));
    if (!FlushReplies(deadline)) return 0;
    size_t done = 0;
    uint8_t escaped[1024];
    while (done < static_cast<size_t>(count)) {
        size_t written = 0;
        const size_t taken = telnet::Escape(in + done, static_cast<size_t>(count) - done, escaped,
                                            sizeof escaped, written);
        if (SendAll(escaped, written, deadline) != written) break;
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
