// A way to the phone: a serial device, or a serial port served over the network. Reads and
// writes keep the total time-outs of a Windows comm port: a read of n bytes returns when n
// bytes have arrived or its total time-out has passed since the call began; a write returns
// when every byte is written or its time-out has passed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace tarvo {

struct PortTimeouts {
    int32_t readInterval = 0;
    int32_t readMultiplier = 0;
    int32_t readConstant = 0;
    int32_t writeMultiplier = 0;
    int32_t writeConstant = 0;
};

// A time-out of 0 means "no time-out" to a Windows port, so a read would wait for ever for
// a silent phone. Here 0 waits this long instead.
inline constexpr int32_t kZeroTimeoutBoundMs = 6000;

// What ended a wait for the phone to speak.
enum class PortWait {
    Readable,  // bytes have come
    Nudged,    // Nudge() was called
    TimedOut,
    Closing,  // Interrupt() was called
    Gone,     // the line has gone away (what came before may still wait to be read)
};

class Port {
  public:
    virtual ~Port() = default;
    Port(const Port &) = delete;
    Port &operator=(const Port &) = delete;

    // Line settings: raw 8N1 at the given rate, no flow control, DTR and RTS asserted.
    // Failures are not reported.
    virtual void Configure(uint32_t baud) = 0;

    bool GetTimeouts(PortTimeouts &out) const {
        out = timeouts_;
        return true;
    }
    bool SetTimeouts(const PortTimeouts &timeouts) {
        timeouts_ = timeouts;
        return true;
    }

    // Bytes read (0 when the time-out passed in silence or the line went away).
    virtual int32_t Read(void *buffer, int32_t count) = 0;
    // Bytes accepted (0 or more).
    virtual int32_t Write(const void *bytes, int32_t count) = 0;
    // Waits at most waitMs (0: not at all) for the first byte, then takes what has come, up to
    // count, without waiting for more. 0 when nothing came.
    virtual int32_t ReadAvailable(void *buffer, int32_t count, int32_t waitMs) = 0;
    // Forgets whatever the phone sent before now and nobody has read.
    virtual void DiscardInput() = 0;
    // Bytes taken from the line already and not yet handed out (a network stream's, a COM
    // port's buffer): they make WaitReadable return at once, but no wait already running hears
    // of them. Any thread.
    virtual bool HasBuffered() const { return false; }

    // Waits until the phone has sent something, Nudge() is called, the port is interrupted or
    // timeoutMs passes (-1: no limit). Without watchPort only the last three end it. Reads
    // nothing: what has come is taken by whoever reads next.
    virtual PortWait WaitReadable(int32_t timeoutMs, bool watchPort) = 0;
    // Ends the WaitReadable that runs, or the next one. Any thread.
    virtual void Nudge() = 0;
    // Ends every wait of the port at once, the running ones and all later ones: reads return
    // what is there, writes what the line took without waiting. For a close, so that no
    // transaction holds it up. Any thread.
    virtual void Interrupt() = 0;
    // Ends the wait for the phone's bytes of the read that runs (Read, ReadAvailable), or of the
    // next one, at once: that read returns what it has. For a caller who gives up the answer it
    // waits for (CellCancelCommand). One wait takes it; writes and WaitReadable never do. Any
    // thread.
    virtual void CancelRead() = 0;
    // Forgets a CancelRead that no read has taken, so that no later read ends early. With the
    // context's lock, as reads are.
    virtual void ForgetCancelRead() = 0;

    // True once the line is known to be gone: a device pulled out or whose far end closed, a
    // connection closed or dead. It never comes back; reads and writes fail at once.
    bool Lost() const { return lost_.load(); }

  protected:
    Port() = default;

    PortTimeouts timeouts_;
    std::atomic<bool> lost_{false};
};

// The port of a name, opened for this program alone, or none:
// - "rfc2217://HOST:PORT": a serial port served over the network with the telnet serial-port
//   options (RFC 2217), such as ser2net's; the line is set up as a local one would be;
// - "tcp://HOST:PORT": the raw bytes of a serial port served over TCP, without settings;
// - "COMn": the n-th serial port of the machine (/dev/ttyS<n-1> on Linux, \\.\COMn on Windows);
// - anything else: the device's own name (a terminal's path; on Windows also \\.\COM10 and up).
// HOST is a name, an IPv4 address or an IPv6 address in brackets ("[::1]").
std::unique_ptr<Port> OpenPort(const char *name);

}  // namespace tarvo
