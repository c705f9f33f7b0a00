// A port without a device, for the fuzz targets: see memory_port.h. Its OpenPort takes the
// place of the platform's, so that a whole input runs without a single real wait: once the
// stream is used up the line counts as gone, which ends every wait for the phone at once.
#include <algorithm>
#include <cstring>

#include "memory_port.h"
#include "port.h"

namespace tarvo {
namespace {

const uint8_t *output = nullptr;
size_t outputLeft = 0;
size_t outputReadLimit = 1;
// Bytes the phone has sent so far: up to the next pause, which a write ends, or a second
// read that waits for it (the first finds nothing, as a short wait for a phone that answers
// late would).
size_t outputSent = 0;
bool pauseWaitedFor = false;

constexpr uint8_t kPause = 0xFF;

// The phone goes on past its next pause (or to the end).
void SendNext() {
    if (outputSent > 0 || outputLeft == 0) return;
    pauseWaitedFor = false;
    if (output[0] == kPause) {
        ++output;
        --outputLeft;
    }
    const void *pause = std::memchr(output, kPause, outputLeft);
    outputSent = pause == nullptr ? outputLeft : static_cast<const uint8_t *>(pause) - output;
}

class MemoryPort final : public Port {
  public:
    void Configure(uint32_t) override {}
    int32_t Read(void *buffer, int32_t count) override { return Take(buffer, count, true); }
    int32_t Write(const void *, int32_t count) override {
        SendNext();
        return count > 0 ? count : 0;
    }
    int32_t ReadAvailable(void *buffer, int32_t count, int32_t waitMs) override {
        return Take(buffer, count, waitMs > 0);
    }
    void DiscardInput() override {}
    PortWait WaitReadable(int32_t, bool) override {
        if (interrupted_) return PortWait::Closing;
        if (nudged_) {
            nudged_ = false;
            return PortWait::Nudged;
        }
        SendNext();
        return outputLeft > 0 ? PortWait::Readable : PortWait::TimedOut;
    }
    void Nudge() override { nudged_ = true; }
    void Interrupt() override { interrupted_ = true; }
    // Its reads never wait: there is no wait for a cancel to end.
    void CancelRead() override {}
    void ForgetCancelRead() override {}

  private:
    // A read that would not wait gets only what has been sent.
    int32_t Take(void *buffer, int32_t count, bool waits) {
        if (count <= 0) return 0;
        if (waits && outputSent == 0) {
            if (pauseWaitedFor) {
                SendNext();
            } else if (outputLeft > 0) {
                pauseWaitedFor = true;
                return 0;
            }
        }
        // A phone that has said all it will is a line gone: no wait for it may spin.
        if (outputLeft == 0) lost_.store(true);
        const size_t n = std::min({static_cast<size_t>(count), outputSent, outputReadLimit});
        if (n > 0) std::memcpy(buffer, output, n);
        output += n;
        outputLeft -= n;
        outputSent -= n;
        return static_cast<int32_t>(n);
    }

    bool nudged_ = false;
    bool interrupted_ = false;
};

}  // namespace

namespace fuzz {

void SetPhoneOutput(const uint8_t *data, size_t size, size_t readLimit) {
    output = data;
    outputLeft = size;
    outputSent = 0;
    pauseWaitedFor = false;
    outputReadLimit = std::max<size_t>(readLimit, 1);
    SendNext();
}

}  // namespace fuzz

std::unique_ptr<Port> OpenPort(const char *name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    return std::make_unique<MemoryPort>();
}

}  // namespace tarvo
