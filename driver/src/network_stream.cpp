#include "network_stream.h"

#include <algorithm>
#include <cstring>

namespace tarvo {

bool NetworkStream::Open() {
    if (!telnet_) return true;
    uint8_t opening[telnet::kOpeningMax];
    const size_t length = telnet::Opening(true, opening);
    if (SendAll(opening, length, PortClock::now() + std::chrono::milliseconds(kNegotiationMs)) !=
        length) {
        return false;
    }
    // The settings go once the server has taken the serial-port options (or refused them, in
    // which case the port keeps the settings it has); a server that says nothing is not waited
    // for longer than this.
    const PortClock::time_point until =
        PortClock::now() + std::chrono::milliseconds(kNegotiationMs);
    while (!decoder_.ComPortAnswered() && !Lost()) {
        const int waitMs = RemainingMs(until);
        if (waitMs == 0 || socket_.WaitSocket(false, waitMs) <= 0) break;
        Receive();
    }
    return !Lost();
}

void NetworkStream::Configure(uint32_t baud) {
    if (!telnet_) return;  // a raw server has its settings of its own
    uint8_t settings[telnet::kSettingsMax];
    const size_t length = telnet::SerialSettings(baud, settings);
    const PortClock::time_point deadline =
        PortClock::now() + std::chrono::milliseconds(kNegotiationMs);
    if (FlushReplies(deadline)) SendAll(settings, length, deadline);
}

bool NetworkStream::Receive() {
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
    const ptrdiff_t n = socket_.ReceiveNow(into, room);
    if (n < 0) {
        lost_.store(true);  // closed by the server, or dead
        return false;
    }
    if (n > 0) {
        tail_ += telnet_ ? decoder_.Feed(raw, static_cast<size_t>(n), buffer_ + tail_)
                         : static_cast<size_t>(n);
        buffered_.store(tail_ - head_);
    }
    if (telnet_) {
        // A subnegotiation that never ends leaves no way to tell the phone's bytes from the
        // server's. Going back to data would hand the dialogue bytes that may be the server's
        // as if the phone had sent them, so the line counts as lost: said once, by the monitor,
        // as for a connection that breaks, and a new open starts a fresh connection with telnet
        // in step. What came before still counts.
        if (decoder_.Broken()) lost_.store(true);
        TimeSubnegotiation(static_cast<size_t>(n) < room);
        if (n > 0) SendReplies();
    }
    return n > 0;
}

void NetworkStream::TimeSubnegotiation(bool drained) {
    if (!decoder_.InSubnegotiation()) {
        subnegotiationDue_.store(kNoSubnegotiation);
        return;
    }
    const PortClock::time_point now = PortClock::now();
    if (decoder_.Subnegotiations() != timedSubnegotiation_ ||
        subnegotiationDue_.load() == kNoSubnegotiation) {
        timedSubnegotiation_ = decoder_.Subnegotiations();
        subnegotiationDue_.store(
            (now + std::chrono::milliseconds(kSubnegotiationMs)).time_since_epoch().count());
        return;
    }
    // Judged only once the socket has given everything it holds: the rest of a subnegotiation
    // that came in time but was not read yet does not count against the server.
    if (drained && now.time_since_epoch().count() >= subnegotiationDue_.load()) {
        lost_.store(true);
    }
}

int NetworkStream::CapWait(int waitMs) const {
    const int64_t due = subnegotiationDue_.load();
    if (due == kNoSubnegotiation) return waitMs;
    const int left = RemainingMs(PortClock::time_point(PortClock::duration(due)));
    return waitMs < 0 || left < waitMs ? left : waitMs;
}

void NetworkStream::SendReplies() {
    if (decoder_.ReplyLength() == 0 || Lost()) return;
    const ptrdiff_t n = socket_.SendNow(decoder_.Reply(), decoder_.ReplyLength());
    if (n > 0) decoder_.ReplySent(static_cast<size_t>(n));
}

bool NetworkStream::FlushReplies(PortClock::time_point deadline) {
    const size_t pending = decoder_.ReplyLength();
    if (pending == 0) return true;
    const size_t sent = SendAll(decoder_.Reply(), pending, deadline);
    decoder_.ReplySent(sent);
    return sent == pending;
}

size_t NetworkStream::TakeBuffered(uint8_t *out, size_t count) {
    const size_t n = std::min(count, tail_ - head_);
    std::memcpy(out, buffer_ + head_, n);
    head_ += n;
    buffered_.store(tail_ - head_);
    return n;
}

int32_t NetworkStream::Read(void *buffer, int32_t count, int32_t timeoutMs) {
    if (count <= 0) return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    const auto deadline = DeadlineAfter(timeoutMs);
    size_t got = TakeBuffered(out, static_cast<size_t>(count));
    while (got < static_cast<size_t>(count)) {
        if (Lost()) break;  // nothing will come: said at once, and nobody reads again
        const int waitMs = RemainingMs(deadline);
        // A wait that ends at the time of a subnegotiation is followed by a receive that
        // judges it.
        if (waitMs == 0 || socket_.WaitSocket(false, CapWait(waitMs)) < 0) break;
        Receive();
        got += TakeBuffered(out + got, static_cast<size_t>(count) - got);
    }
    return static_cast<int32_t>(got);
}

int32_t NetworkStream::ReadAvailable(void *buffer, int32_t count, int32_t waitMs) {
    if (count <= 0) return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    const auto deadline = PortClock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
    for (;;) {
        Receive();  // what is there, without waiting
        const size_t got = TakeBuffered(out, static_cast<size_t>(count));
        if (got > 0 || Lost()) return static_cast<int32_t>(got);
        // Telnet commands alone are no data: the wait goes on.
        const int waitLeft = RemainingMs(deadline);
        if (waitLeft == 0 || socket_.WaitSocket(false, CapWait(waitLeft)) < 0) return 0;
    }
}

void NetworkStream::DiscardInput() {
    while (Receive()) {
    }
    head_ = tail_ = 0;
    buffered_.store(0);
}

size_t NetworkStream::SendAll(const uint8_t *bytes, size_t count, PortClock::time_point deadline) {
    size_t sent = 0;
    while (sent < count) {
        if (Lost()) break;
        const ptrdiff_t n = socket_.SendNow(bytes + sent, count - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0) {
            lost_.store(true);
            break;
        }
        const int waitMs = RemainingMs(deadline);
        if (waitMs == 0 || socket_.WaitSocket(true, waitMs) <= 0) break;
    }
    return sent;
}

int32_t NetworkStream::Write(const void *bytes, int32_t count, int32_t timeoutMs) {
    if (count <= 0) return 0;
    const auto *in = static_cast<const uint8_t *>(bytes);
    const auto deadline = DeadlineAfter(timeoutMs);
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

}  // namespace tarvo
