/*
 * Carries bytes between the driver and an open port and copies the traffic to an optional log.
 * Bulk reads empty the link's pending buffer before they turn to the port, which keeps bytes in
 * arrival order; LinkNextByte is what fills that buffer. Time-outs are port settings, so LinkWrite
 * and LinkRead set theirs before the transfer, while the other reads pass their wait along with
 * the call.
 */
#include "serial_link.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "announcements.h"

namespace tarvo {

std::unique_ptr<SerialLink> OpenLink(const char *portName, const char *trafficLogPath) {
    auto link = std::make_unique<SerialLink>();
    link->port = OpenPort(portName);
    if (!link->port) return nullptr;
    if (trafficLogPath != nullptr) link->trafficLog.Open(trafficLogPath);
    return link;
}

void CloseLink(std::unique_ptr<SerialLink> link) {
    if (!link) return;
    link->trafficLog.Close();
    link->port.reset();
}

void ConfigurePort(SerialLink &link, uint32_t baud) {
    link.port->Configure(baud);
}

bool SetLinkTimeouts(SerialLink &link, int32_t readMs, int32_t writeMs) {
    PortTimeouts t;
    // Starting from the port's current values keeps the other direction's constant when a caller
    // passes -1 for it.
    if (!link.port->GetTimeouts(t)) return false;
    t.readInterval = 0;
    t.readMultiplier = 0;
    t.writeMultiplier = 0;
    bool changed = false;
    if (readMs != -1 && readMs != t.readConstant) {
        t.readConstant = readMs;
        changed = true;
    }
    if (writeMs != -1 && writeMs != t.writeConstant) {
        t.writeConstant = writeMs;
        changed = true;
    }
    if (!changed) return true;
    return link.port->SetTimeouts(t);
}

int32_t LinkWrite(SerialLink &link, const void *bytes, int32_t count, int32_t timeoutMs) {
    if (link.closing.load()) return -1;
    if (!SetLinkTimeouts(link, -1, timeoutMs)) return -1;
    // A negative count cast to size_t would become huge, so the log gets 0 for it.
    WriteTrafficLine(link, kMarkOut, bytes, count > 0 ? static_cast<size_t>(count) : 0);
    return link.port->Write(bytes, count);
}

namespace {

// Moves pending bytes to buffer, at most maximum; returns how many.
int32_t TakePending(SerialLink &link, void *buffer, int32_t maximum) {
    if (maximum <= 0 || link.pendingCount == 0) return 0;
    // With 5 bytes pending and a maximum of 3, this copies 3 and leaves head at 3 and count at 2.
    const size_t n = link.pendingCount < static_cast<size_t>(maximum) ? link.pendingCount : maximum;
    std::memcpy(buffer, link.pending + link.pendingHead, n);
    link.pendingHead += n;
    link.pendingCount -= n;
    if (link.pendingCount == 0) link.pendingHead = 0;
    return static_cast<int32_t>(n);
}

}  // namespace

int32_t LinkRead(SerialLink &link, void *buffer, int32_t maximum, int32_t timeoutMs) {
    // Set before any pending byte is taken, so a failure here loses none.
    if (!SetLinkTimeouts(link, timeoutMs, -1)) return -1;
    int32_t got = TakePending(link, buffer, maximum);
    if (got < maximum) {
        const int32_t more = link.port->Read(static_cast<char *>(buffer) + got, maximum - got);
        if (more > 0) got += more;
    }
    if (got > 0) WriteTrafficLine(link, kMarkIn, buffer, static_cast<size_t>(got));
    return got;
}

int32_t LinkReadAvailable(SerialLink &link, void *buffer, int32_t maximum, int32_t waitMs) {
    int32_t got = TakePending(link, buffer, maximum);
    // Pending bytes are returned at once, even if fewer than maximum; the wait applies only when
    // there were none.
    if (got == 0) got = link.port->ReadAvailable(buffer, maximum, waitMs);
    if (got > 0) WriteTrafficLine(link, kMarkIn, buffer, static_cast<size_t>(got));
    return got;
}

bool LinkNextByte(SerialLink &link, int32_t waitMs, char &byte) {
    // Refilling only an empty buffer means the read, which writes from index 0, overwrites nothing
    // unread.
    if (link.pendingCount == 0) {
        const int32_t got = link.port->ReadAvailable(
            link.pending, static_cast<int32_t>(sizeof link.pending), waitMs);
        if (got <= 0) return false;
        link.pendingHead = 0;
        link.pendingCount = static_cast<size_t>(got);
    }
    byte = link.pending[link.pendingHead++];
    if (--link.pendingCount == 0) link.pendingHead = 0;
    return true;
}

void LinkDiscardInput(SerialLink &link) {
    // Both places are emptied: bytes left pending would be handed out ahead of the phone's next
    // answer.
    link.pendingHead = 0;
    link.pendingCount = 0;
    link.port->DiscardInput();
}

void WriteTrafficLine(SerialLink &link, const char *mark, const void *bytes, size_t count) {
    link.trafficLog.WriteLine(mark, bytes, count);
}

}  // namespace tarvo

namespace tarvo {

void LogDroppedAnnouncements(SerialLink &link) {
    AnnouncementScanner::DropReport report;
    if (link.announcements == nullptr || !link.announcements->TakeDropReport(report)) return;
    // The extra 96 bytes cover the fixed text and both numbers: with 20 digits each, the longer
    // form takes 84.
    char note[sizeof report.line + 96];
    int length;
    if (report.count == 1) {
        length = std::snprintf(note, sizeof note, "announcement dropped, %zu waiting: %s",
                               AnnouncementScanner::kCapacity, report.line);
    } else {
        length = std::snprintf(note, sizeof note,
                               "%" PRIu64 " announcements dropped, %zu waiting; the last: %s",
                               report.count, AnnouncementScanner::kCapacity, report.line);
    }
    if (length > 0) {
        // snprintf returns the full length even when it cut the text, so the count is capped at
        // what note holds without its terminator.
        const size_t shown = static_cast<size_t>(length) < sizeof note ? length : sizeof note - 1;
        WriteTrafficLine(link, kMarkNote, note, shown);
    }
}

}  // namespace tarvo
