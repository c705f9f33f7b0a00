// SerialPort without a device, for the fuzz targets: see memory_port.h. It takes the place of
// the platform's serial port, so that a whole input runs without a single real wait.
#include <algorithm>
#include <cstring>

#include "memory_port.h"
#include "serial_port.h"

namespace tarvo {
namespace {

const uint8_t *output = nullptr;
size_t outputLeft = 0;
size_t outputReadLimit = 1;

}  // namespace

namespace fuzz {

void SetPhoneOutput(const uint8_t *data, size_t size, size_t readLimit) {
    output = data;
    outputLeft = size;
    outputReadLimit = std::max<size_t>(readLimit, 1);
}

}  // namespace fuzz

bool SerialPort::Open(const char *name) {
    if (name == nullptr || name[0] == '\0') return false;
    fd_ = 0;
    wake_ = 0;
    nudge_ = 0;
    timeouts_ = PortTimeouts{};
    return true;
}

void SerialPort::Close() {
    fd_ = -1;
}

void SerialPort::Configure(uint32_t) {}

bool SerialPort::GetTimeouts(PortTimeouts &out) const {
    if (fd_ < 0) return false;
    out = timeouts_;
    return true;
}

bool SerialPort::SetTimeouts(const PortTimeouts &timeouts) {
    if (fd_ < 0) return false;
    timeouts_ = timeouts;
    return true;
}

int32_t SerialPort::Read(void *buffer, int32_t count) {
    if (fd_ < 0 || count <= 0) return 0;
    const size_t n = std::min({static_cast<size_t>(count), outputLeft, outputReadLimit});
    if (n > 0) std::memcpy(buffer, output, n);
    output += n;
    outputLeft -= n;
    return static_cast<int32_t>(n);
}

int32_t SerialPort::ReadAvailable(void *buffer, int32_t count, int32_t) {
    return Read(buffer, count);
}

void SerialPort::DiscardInput() {}

// The descriptors' places hold flags here: interrupted, nudged.
void SerialPort::Interrupt() {
    wake_ = 1;
}

PortWait SerialPort::WaitReadable(int32_t, bool) {
    if (wake_ > 0) return PortWait::Closing;
    if (nudge_ > 0) {
        nudge_ = 0;
        return PortWait::Nudged;
    }
    return outputLeft > 0 ? PortWait::Readable : PortWait::TimedOut;
}

void SerialPort::Nudge() {
    nudge_ = 1;
}

int32_t SerialPort::Write(const void *, int32_t count) {
    if (fd_ < 0 || count <= 0) return 0;
    return count;
}

}  // namespace tarvo
