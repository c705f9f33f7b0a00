// A serial port served over TCP, above its socket: the buffer of data not yet read, telnet both
// ways with the serial-port options (rfc2217://) or the bytes unchanged (tcp://), and the
// reads, writes and time-outs of a local port. The platform's port (network_port.cpp,
// network_port_windows.cpp) connects the socket, waits on it together with a close, and lends
// the stream its socket's calls.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "port_deadline.h"
#include "telnet.h"

namespace tarvo {

// How long the server may take to answer the offer of the serial-port options.
inline constexpr int32_t kNegotiationMs = 2000;
// How long a subnegotiation of the server's may stay open. It is a few bytes sent at once; one
// still open after this has lost the telnet framing as surely as one past its longest length,
// and the line counts as lost.
inline constexpr int32_t kSubnegotiationMs = 2000;

// What the stream needs of the platform's socket.
class StreamSocket {
  public:
    // Up to count of the bytes the socket holds, without waiting: how many came (0: none
    // there), -1 once the connection is closed or broken.
    virtual ptrdiff_t ReceiveNow(uint8_t *into, size_t count) = 0;
    // What the socket takes of the bytes now, without waiting (0: nothing), -1 once broken.
    virtual ptrdiff_t SendNow(const uint8_t *bytes, size_t count) = 0;
    // Waits at most waitMs (-1: no limit) until the socket has bytes to read or has closed,
    // or with forSending until it takes more: 1 then, 0 after the time-out (or when it will
    // take nothing more), -1 once the port is interrupted.
    virtual int WaitSocket(bool forSending, int waitMs) = 0;

  protected:
    ~StreamSocket() = default;
};

class NetworkStream {
  public:
    // `lost` is the port's: set here when the connection closes or breaks.
    NetworkStream(bool telnet, StreamSocket &socket, std::atomic<bool> &lost)
        : telnet_(telnet), decoder_(true), socket_(socket), lost_(lost) {}
    NetworkStream(const NetworkStream &) = delete;
    NetworkStream &operator=(const NetworkStream &) = delete;

    // Once connected: with telnet, the opening and the server's answer to the serial-port
    // options (given kNegotiationMs). False when the connection went meanwhile.
    bool Open();
    // With telnet, the serial settings of a local line; a raw server keeps its own.
    void Configure(uint32_t baud);

    // Port's reads and writes, with the total time-out of the call.
    int32_t Read(void *buffer, int32_t count, int32_t timeoutMs);
    int32_t ReadAvailable(void *buffer, int32_t count, int32_t waitMs);
    int32_t Write(const void *bytes, int32_t count, int32_t timeoutMs);
    void DiscardInput();

    // Data taken from the socket and not read yet. Read by the monitor's wait, without the
    // lock that guards everything else here.
    bool HasBuffered() const { return buffered_.load() != 0; }
    // waitMs (-1: no limit), shortened to end when an open subnegotiation's time is up, so that
    // the read after the wait finds the line lost. Like HasBuffered, without the lock.
    int CapWait(int waitMs) const;

  private:
    bool Lost() const { return lost_.load(); }
    // Takes what the socket holds, decoded, into the buffer; false when nothing came (the
    // connection is gone, marked lost, or nothing was there).
    bool Receive();
    size_t TakeBuffered(uint8_t *out, size_t count);
    // Sends bytes within the deadline; returns how many went (fewer when the connection would
    // not take them all).
    size_t SendAll(const uint8_t *bytes, size_t count, PortClock::time_point deadline);
    // Sends what the socket takes now of the telnet replies; the rest waits for the next call.
    void SendReplies();
    // Sends the telnet replies still waiting, all of them, before anything else goes: a command
    // cut short would take the next byte for its own. False when they did not all go in time.
    bool FlushReplies(PortClock::time_point deadline);
    // Times the subnegotiation open after a receive; drained: the socket had no more to give.
    void TimeSubnegotiation(bool drained);

    bool telnet_;
    telnet::Decoder decoder_;  // only with telnet
    StreamSocket &socket_;
    std::atomic<bool> &lost_;
    // Decoded data not yet read: bytes [head_, tail_), buffered_ of them.
    uint8_t buffer_[4096] = {};
    size_t head_ = 0;
    size_t tail_ = 0;
    std::atomic<size_t> buffered_{0};
    // The subnegotiation being timed (the decoder's count) and when its time is up, as the
    // clock's count since its epoch; kNoSubnegotiation when none is open.
    static constexpr int64_t kNoSubnegotiation = INT64_MIN;
    uint32_t timedSubnegotiation_ = 0;
    std::atomic<int64_t> subnegotiationDue_{kNoSubnegotiation};
};

// "HOST:PORT" or "[HOST]:PORT" into its parts; false when it is not of that form.
bool SplitHostAndPort(const char *text, char (&host)[256], char (&port)[8]);

}  // namespace tarvo
