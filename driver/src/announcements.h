// What the phone says by itself, picked out of its byte stream wherever that stream is read:
// by the monitor between transactions, or by a transaction that finds it inside its answer.
// A phone does not wait for a quiet moment: the second and third parts of a long message are
// announced while the driver is still reading the first, and a ring can come in the middle of
// any answer. Every byte read from the port goes through one scanner, in the order it came,
// so each announcement is found exactly once however the bytes were split over reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "line_scanner.h"
#include "matcher.h"

namespace tarvo {

enum class AnnouncementKind : uint8_t {
    Ring,          // "RING" or "+CRING:" found inside a transaction's answer
    CallerNumber,  // the rest of a "+CLIP:" line
    NewMessage,    // the rest of a "+CMTI:" line
    StatusReport,  // the rest of a "+CDSI:" line
    CallEnd,       // a call's end ("NO CARRIER", "BUSY" ...) found inside a command's answer
};

struct Announcement {
    static constexpr size_t kLineMax = 511;

    AnnouncementKind kind = AnnouncementKind::Ring;
    uint32_t rings = 0;                // Ring: RINGs in a row, kept as one entry
    FinalCode code = FinalCode::None;  // CallEnd: which
    size_t length = 0;                 // characters in line, zero bytes included
    char line[kLineMax + 1] = {};      // after the prefix, up to the line end; zero-terminated
};

// A fixed queue of announcements in the order the phone sent them, fed byte by byte. A line
// is captured after its prefix until a carriage return or line feed (not stored), or until it
// holds 511 characters. While a line is being captured the prefixes are not looked for: a
// prefix inside a line is part of its text.
class AnnouncementScanner {
  public:
    static constexpr size_t kCapacity = 32;
    // The shortest stream that completes an announcement line: a prefix and a line end. Bytes
    // read in one go complete at most 1 + bytes / kMinLineBytes lines.
    static constexpr size_t kMinLineBytes = 7;
    // The most bytes a reader may take in one go while the queue is empty so that every line
    // they complete finds room.
    static constexpr size_t kSafeReadBytes = kMinLineBytes * (kCapacity - 1);

    // One byte a transaction read: rings and lines are queued.
    void FeedAnswer(char byte);
    // One byte the monitor read: lines are queued; the monitor matches the rings of its own
    // reads itself, with RingPosition(), in their grouping with the final result codes.
    void FeedLines(char byte);
    // A call's end that the dialogue found inside a command's answer, where no command owed it.
    void PushCallEnd(FinalCode code);

    // The match positions of "RING\r\n" and "+CRING:": shared with the monitor's own walk over
    // its reads, so that a ring split between a read and a transaction is still found.
    uint8_t &RingPosition() { return ringPosition_; }
    uint8_t &ExtendedRingPosition() { return extendedRingPosition_; }

    bool Empty() const { return count_ == 0; }
    size_t Count() const { return count_; }
    const Announcement &Front() const { return entries_[head_]; }
    void Pop();
    // Takes at most `most` of the rings of the front entry (a Ring), popping it once none are
    // left; returns how many it took. A flood of rings is reported a part at a time.
    uint32_t TakeRings(uint32_t most);
    // The most bytes a reader may take in one go now so that every line they complete finds
    // room (0 when the queue is full or has one place left).
    size_t SafeReadBytes() const {
        return count_ + 1 >= kCapacity ? 0 : kMinLineBytes * (kCapacity - count_ - 1);
    }
    // Announcements that found the queue full and were dropped.
    uint64_t Dropped() const { return dropped_; }
    // Drops not yet told in the traffic log, and the last of them: the line with its prefix
    // ("+CMTI: \"SM\",5", "RING"), zero-terminated. Taking them starts the count again.
    struct DropReport {
        uint64_t count = 0;
        char line[Announcement::kLineMax + 8] = {};
        size_t length = 0;
    };
    bool TakeDropReport(DropReport &report);

  private:
    void ScanLines(char byte);
    void CloseCapture();
    void PushRing();
    Announcement *Push();

    void RecordDrop(AnnouncementKind kind, const char *line, size_t length);

    uint8_t ringPosition_ = 0;
    uint8_t extendedRingPosition_ = 0;
    uint8_t prefixPositions_[3] = {};
    bool capturing_ = false;
    Announcement capture_;
    Announcement entries_[kCapacity];
    size_t head_ = 0;
    size_t count_ = 0;
    uint64_t dropped_ = 0;
    DropReport unreported_;
};

}  // namespace tarvo
