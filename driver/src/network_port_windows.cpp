// A serial port served over TCP, on a Winsock socket; the data and telnet above it are the
// NetworkStream's, as on POSIX. The socket reports its events (data, room to send, the close)
// on one event with WSAEventSelect, which every wait takes together with the close's.
//
// Winsock first: windows.h alone brings the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mstcpip.h>
#include <windows.h>

#include "handle_port.h"
#include "network_stream.h"
#include "platform_ports.h"

namespace tarvo {
namespace {

// A connection that dies without a word (a cable pulled somewhere, a machine switched off) is
// found out by TCP's own checks: keep-alive probes after 5 s of silence, 2 s apart, three of
// them (the count where Windows takes it: Windows 10 1703 and later); data unacknowledged for
// 10 s.
constexpr ULONG kKeepIdleMs = 5000;
constexpr ULONG kKeepIntervalMs = 2000;
constexpr DWORD kKeepCount = 3;
constexpr DWORD kUnacknowledgedSeconds = 10;
// Options of ws2ipdef.h that mingw-w64's headers lack, with Windows' numbers.
constexpr int kTcpMaxRetransmitTime = 5;  // TCP_MAXRT
constexpr int kTcpKeepCount = 16;         // TCP_KEEPCNT

void SetOption(SOCKET socket, int level, int name, DWORD value) {
    setsockopt(socket, level, name, reinterpret_cast<const char *>(&value), sizeof value);
}

class NetworkPort final : public HandlePort, private StreamSocket {
  public:
    explicit NetworkPort(bool rfc2217) : stream_(rfc2217, *this, lost_) {}
    ~NetworkPort() override;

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
        return HandlePort::WaitReadable(watchPort ? stream_.CapWait(timeoutMs) : timeoutMs,
                                        watchPort);
    }

  protected:
    bool ArmReadable(HANDLE &event) override;
    void OnReadable() override { TakeEvents(); }

  private:
    bool Connect(const char *hostAndPort);
    // A socket of the address, not inherited by programs the host starts.
    static SOCKET NewSocket(const addrinfo &address);
    // Takes the events the socket has reported since the last call, and resets its event.
    void TakeEvents();
    // Bytes to read, or the server's close, are there.
    bool Incoming() const;

    ptrdiff_t ReceiveNow(uint8_t *into, size_t count) override;
    ptrdiff_t SendNow(const uint8_t *bytes, size_t count) override;
    int WaitSocket(bool forSending, int waitMs) override;

    bool winsock_ = false;
    SOCKET socket_ = INVALID_SOCKET;
    WSAEVENT event_ = WSA_INVALID_EVENT;  // manual-reset; reset by TakeEvents
    // What the socket has reported; kept, since a wait for one kind may take the other's.
    std::atomic<bool> closed_{false};    // FD_CLOSE: the server closed, or the connection broke
    std::atomic<bool> writable_{false};  // FD_WRITE since the last send that would block
    NetworkStream stream_;
};

NetworkPort::~NetworkPort() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    if (event_ != WSA_INVALID_EVENT) WSACloseEvent(event_);
    if (winsock_) WSACleanup();
}

SOCKET NetworkPort::NewSocket(const addrinfo &address) {
    SOCKET made = WSASocketA(address.ai_family, address.ai_socktype, address.ai_protocol, nullptr,
                             0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (made != INVALID_SOCKET) return made;
    // Windows before 7 SP1 knows no WSA_FLAG_NO_HANDLE_INHERIT.
    made = WSASocketA(address.ai_family, address.ai_socktype, address.ai_protocol, nullptr, 0,
                      WSA_FLAG_OVERLAPPED);
    if (made != INVALID_SOCKET) {
        SetHandleInformation(reinterpret_cast<HANDLE>(made), HANDLE_FLAG_INHERIT, 0);
    }
    return made;
}

bool NetworkPort::Connect(const char *hostAndPort) {
    char host[256];
    char service[8];
    if (!SplitHostAndPort(hostAndPort, host, service)) return false;
    // Once connected, a monitor thread will run the library's code.
    KeepModuleLoaded();
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    winsock_ = true;
    event_ = WSACreateEvent();
    if (event_ == WSA_INVALID_EVENT || !MakeEvents()) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, service, &hints, &found) != 0) return false;

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    for (addrinfo *at = found; at != nullptr && socket_ == INVALID_SOCKET; at = at->ai_next) {
        const SOCKET attempt = NewSocket(*at);
        if (attempt == INVALID_SOCKET) continue;
        // Not blocking from here on: the connection is waited for, at most until the deadline.
        WSAEventSelect(attempt, event_, FD_CONNECT);
        bool connected = connect(attempt, at->ai_addr, static_cast<int>(at->ai_addrlen)) == 0;
        if (!connected && WSAGetLastError() == WSAEWOULDBLOCK &&
            WaitForSingleObject(event_, static_cast<DWORD>(RemainingMs(deadline))) ==
                WAIT_OBJECT_0) {
            WSANETWORKEVENTS events{};
            connected = WSAEnumNetworkEvents(attempt, event_, &events) == 0 &&
                        (events.lNetworkEvents & FD_CONNECT) != 0 &&
                        events.iErrorCode[FD_CONNECT_BIT] == 0;
        }
        if (connected) {
            socket_ = attempt;
        } else {
            closesocket(attempt);
            WSAResetEvent(event_);
        }
    }
    freeaddrinfo(found);
    if (socket_ == INVALID_SOCKET) return false;

    SetOption(socket_, IPPROTO_TCP, TCP_NODELAY, 1);  // a command is a few bytes: send at once
    tcp_keepalive keepAlive{1, kKeepIdleMs, kKeepIntervalMs};
    DWORD returned = 0;
    WSAIoctl(socket_, SIO_KEEPALIVE_VALS, &keepAlive, sizeof keepAlive, nullptr, 0, &returned,
             nullptr, nullptr);
    SetOption(socket_, IPPROTO_TCP, kTcpKeepCount, kKeepCount);
    SetOption(socket_, IPPROTO_TCP, kTcpMaxRetransmitTime, kUnacknowledgedSeconds);
    // The connection was writable when it came about.
    writable_ = true;
    return WSAEventSelect(socket_, event_, FD_READ | FD_WRITE | FD_CLOSE) == 0;
}

void NetworkPort::TakeEvents() {
    WSANETWORKEVENTS events{};
    if (WSAEnumNetworkEvents(socket_, event_, &events) != 0) return;
    if ((events.lNetworkEvents & FD_CLOSE) != 0) closed_ = true;
    if ((events.lNetworkEvents & FD_WRITE) != 0) writable_ = true;
}

bool NetworkPort::Incoming() const {
    if (closed_) return true;
    u_long pending = 0;
    return ioctlsocket(socket_, FIONREAD, &pending) == 0 && pending > 0;
}

bool NetworkPort::ArmReadable(HANDLE &event) {
    if (stream_.HasBuffered() || Incoming()) return true;
    event = event_;
    return false;
}

ptrdiff_t NetworkPort::ReceiveNow(uint8_t *into, size_t count) {
    const int n = recv(socket_, reinterpret_cast<char *>(into), static_cast<int>(count), 0);
    if (n == 0) return -1;  // closed by the server
    if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
    return n;
}

ptrdiff_t NetworkPort::SendNow(const uint8_t *bytes, size_t count) {
    const int n = send(socket_, reinterpret_cast<const char *>(bytes), static_cast<int>(count), 0);
    if (n != SOCKET_ERROR) return n;
    if (WSAGetLastError() != WSAEWOULDBLOCK) return -1;
    writable_ = false;  // FD_WRITE says when there is room again
    return 0;
}

int NetworkPort::WaitSocket(bool forSending, int waitMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (forSending ? writable_ || closed_ : Incoming()) return 1;
        const int left = waitMs < 0 ? -1 : RemainingMs(deadline);
        const int waited = forSending ? WaitFor(event_, left) : WaitForInput(event_, left);
        if (waited <= 0) return waited;
        TakeEvents();
    }
}

}  // namespace

std::unique_ptr<Port> OpenNetworkPort(const char *hostAndPort, bool rfc2217) {
    auto port = std::make_unique<NetworkPort>(rfc2217);
    if (!port->Open(hostAndPort)) return nullptr;
    return port;
}

}  // namespace tarvo
