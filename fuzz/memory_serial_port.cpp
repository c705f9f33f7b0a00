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

class MemoryPort final : public Port {
  public:
    void Configure(uint32_t) override {}
    int32_t Read(void *buffer, int32_t count) override {
        if (count <= 0) return 0;
        // A phone that has said all it will is a line gone: no wait for it may spin.
        if (outputLeft == 0) lost_.store(true);
        const size_t n = std::min({static_cast<size_t>(count), outputLeft, outputReadLimit});
        if (n > 0) std::memcpy(buffer, output, n);
        output += n;
        outputLeft -= n;
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void *, int32_t count) override { return count > 0 ? count : 0; }
    int32_t ReadAvailable(void *buffer, int32_t count, int32_t) override {
        return Read(buffer, count);
    }
    void DiscardInput() override {}
    PortWait WaitReadable(int32_t, bool) override {
        if (interrupted_) return PortWait::Closing;
        if (nudged_) {
            nudged_ = false;
            return PortWait::Nudged;
        }
        return outputLeft > 0 ? PortWait::Readable : PortWait::TimedOut;
    }
    void Nudge() override { nudged_ = true; }
    void Interrupt() override { interrupted_ = true; }

  private:
    bool nudged_ = false;
    bool interrupted_ = false;
};

}  // namespace

namespace fuzz {

void SetPhoneOutput(const uint8_t *data, size_t size, size_t readLimit) {
    output = data;
    outputLeft = size;
    outputReadLimit = std::max<size_t>(readLimit, 1);
}

}  // namespace fuzz

std::unique_ptr<Port> OpenPort(const char *name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    return std::make_unique<MemoryPort>();
}

}  // namespace tarvo
