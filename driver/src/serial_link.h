// The driver's way to the phone: the exclusively opened port plus the optional traffic log.
// Used only with the context's lock held (or before/after the monitor thread exists).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "command_cancel.h"
#include "dialogue.h"
#include "line_scanner.h"
#include "port.h"
#include "traffic_log.h"

namespace tarvo {

class AnnouncementScanner;

// Where the bytes go that are no command's answer: those the monitor reads between
// transactions, those found waiting on the line before a command is written, and the late
// answer of a transaction that gave up. All of them get the monitor's handling, so that a
// dial's result or an announcement among them still counts; the dialogue has found the final
// codes among them (CodesFound, dialogue.h).
class Unsolicited {
  public:
    virtual void Absorb(const char *bytes, size_t count, const CodesFound &codes) = 0;
    // True while it acts on bytes it was given: a command sent from one of the notifications
    // it raises then takes the line as it finds it.
    virtual bool Busy() const = 0;

  protected:
    ~Unsolicited() = default;
};

struct SerialLink {
    std::unique_ptr<Port> port;
    TrafficLog trafficLog;
    // Sees every byte a transaction reads, so that what the phone announces in the middle of
    // an answer still reaches the monitor. None for a link without a monitor.
    AnnouncementScanner *announcements = nullptr;
    // The monitor's handling of bytes that are no command's answer. None until the monitor
    // runs: during the initialisation dialogue such bytes only go to `announcements`.
    Unsolicited *unsolicited = nullptr;
    // What is owed and whether the dialogue is in step. Guarded like the port.
    Dialogue dialogue{*this};
    // Bytes taken from the port that nobody has read yet: a transaction takes what has come in
    // one go and reads it a byte at a time, and what follows its final code stays here. Every
    // read of the link takes these first. Guarded like the port.
    char pending[512] = {};
    size_t pendingHead = 0;
    size_t pendingCount = 0;
    // Set when the context is closing: no transaction and no write starts any more.
    std::atomic<bool> closing{false};
    // A CellCancelCommand for the CellCommand whose transaction runs: it ends as after its
    // time-out.
    CommandCancel cancel;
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
// What has come within waitMs (0: only what is there), logged like LinkRead; 0 when nothing.
int32_t LinkReadAvailable(SerialLink &link, void *buffer, int32_t maximum, int32_t waitMs);
// The next byte, waiting at most waitMs for it; not logged (the transaction that reads it
// logs its whole answer). False when none came.
bool LinkNextByte(SerialLink &link, int32_t waitMs, char &byte);
// Bytes that have come and wait to be read.
inline bool LinkHasPending(const SerialLink &link) {
    return link.pendingCount != 0;
}
// Forgets whatever the phone sent before now and nobody has read.
void LinkDiscardInput(SerialLink &link);
void WriteTrafficLine(SerialLink &link, const char *mark, const void *bytes, size_t count);
// Tells in the traffic log of announcements the queue had no room for since the last call, so
// that the operator sees what stayed unread in the phone.
void LogDroppedAnnouncements(SerialLink &link);

}  // namespace tarvo
