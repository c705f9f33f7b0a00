// The driver's way to the phone: the exclusively opened port plus the optional traffic log.
// Used only with the context's lock held (or before/after the monitor thread exists).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "serial_port.h"
#include "traffic_log.h"

namespace tarvo {

class AnnouncementScanner;

struct SerialLink {
    SerialPort port;
    TrafficLog trafficLog;
    // Sees every byte a transaction reads, so that what the phone announces in the middle of
    // an answer still reaches the monitor. None for a link without a monitor.
    AnnouncementScanner *announcements = nullptr;
    // Set when the context is closing: no transaction and no write starts any more.
    std::atomic<bool> closing{false};
};

// The link, or none when the port cannot be opened (then no log file is created). A log
// that cannot be opened leaves the link without a log.
std::unique_ptr<SerialLink> OpenLink(const char *portName, const char *trafficLogPath);
// Closes the log, then the port.
void CloseLink(std::unique_ptr<SerialLink> link);
void ConfigurePort(SerialLink &link, uint32_t baud);
// -1 leaves a time-out as it is. Touches the port only when something changes.
bool SetLinkTimeouts(SerialLink &link, int32_t readMs, int32_t writeMs);
// Bytes accepted, or -1 when the time-out cannot be set or the link is closing. Logged
// before the write.
int32_t LinkWrite(SerialLink &link, const void *bytes, int32_t count, int32_t timeoutMs);
// Bytes read (the buffer is not terminated), or -1 when the time-out cannot be set.
int32_t LinkRead(SerialLink &link, void *buffer, int32_t maximum, int32_t timeoutMs);
void WriteTrafficLine(SerialLink &link, const char *mark, const void *bytes, size_t count);

}  // namespace tarvo
