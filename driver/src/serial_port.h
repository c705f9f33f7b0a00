// A serial device opened exclusively, with the total time-outs of a Windows comm port:
// a read of n bytes returns when n bytes have arrived or its total time-out has passed
// since the call began; a write returns when every byte is written or its time-out passed.
#pragma once

#include <cstdint>

namespace tarvo {

struct PortTimeouts {
    int32_t readInterval = 0;
    int32_t readMultiplier = 0;
    int32_t readConstant = 0;
    int32_t writeMultiplier = 0;
    int32_t writeConstant = 0;
};

// What ended a wait for the phone to speak.
enum class PortWait {
    Readable,  // bytes have come
    Nudged,    // Nudge() was called
    TimedOut,
    Closing,  // Interrupt() was called
    Gone,     // the device has gone away (what it sent before may still wait to be read)
};

// A time-out of 0 means "no time-out" to a Windows port, so a read would wait for ever for
// a silent phone. Here 0 waits this long instead.
inline constexpr int32_t kZeroTimeoutBoundMs = 6000;

class SerialPort {
  public:
    SerialPort() = default;
    ~SerialPort() { Close(); }
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // Opens the device exclusively (this process or another), refusing anything that is not
    // a terminal. "COMn" names the n-th serial port of the machine.
    bool Open(const char *name);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Raw 8N1 at the given rate, receiver on, modem status lines ignored, no hardware or
    // software flow control, DTR and RTS asserted. Failures are not reported.
    void Configure(uint32_t baud);

    bool GetTimeouts(PortTimeouts &out) const;
    bool SetTimeouts(const PortTimeouts &timeouts);

    // Bytes read (0 when the time-out passed in silence or the device went away).
    int32_t Read(void *buffer, int32_t count);
    // Bytes accepted (0 or more).
    int32_t Write(const void *bytes, int32_t count);

    // Waits at most waitMs (0: not at all) for the first byte, then takes what has come, up to
    // count, without waiting for more. 0 when nothing came.
    int32_t ReadAvailable(void *buffer, int32_t count, int32_t waitMs);
    // Forgets whatever the phone sent before now and nobody has read.
    void DiscardInput();
    // Ends every wait of the port at once, the running ones and all later ones: reads return
    // what is there, writes what the device took without waiting. For a close, so that no
    // transaction holds it up.
    void Interrupt();

    // Waits until the phone has sent something, Nudge() is called, the port is interrupted or
    // timeoutMs passes (-1: no limit). Without watchPort only the last three end it. Reads
    // nothing: what has come is taken by whoever reads next.
    PortWait WaitReadable(int32_t timeoutMs, bool watchPort);
    // Ends the WaitReadable that runs, or the next one. Any thread.
    void Nudge();

  private:
    int fd_ = -1;
    int wake_ = -1;   // readable once Interrupt() has been called
    int nudge_ = -1;  // readable after Nudge() until a WaitReadable takes it
    PortTimeouts timeouts_;
};

}  // namespace tarvo
