/*
 * Picks modem announcements out of a byte stream one byte at a time and holds them, oldest first,
 * in a fixed circular queue. Match positions and a half-captured line persist between calls, so an
 * announcement may be split across feeds. Both feed methods capture prefixed lines, but only
 * FeedAnswer also detects rings. When the queue is full the new entry is dropped and noted for
 * TakeDropReport.
 */
#include "announcements.h"

#include <cstdint>

namespace tarvo {
namespace {

// The line end is part of the match, so "+CRING:" cannot also count here: a colon follows its
// RING.
constexpr Pattern kRing = MakePattern("RING\r\n");
constexpr Pattern kExtendedRing = MakePattern("+CRING:");

// The prefixes of the lines that announce something, in the order of AnnouncementKind after
// Ring.
constexpr Pattern kPrefixes[3] = {
    MakePattern("+CLIP:"),
    MakePattern("+CMTI:"),
    MakePattern("+CDSI:"),
};
constexpr AnnouncementKind kPrefixKinds[3] = {
    AnnouncementKind::CallerNumber,
    AnnouncementKind::NewMessage,
    AnnouncementKind::StatusReport,
};

const char *PrefixOf(AnnouncementKind kind) {
    switch (kind) {
        case AnnouncementKind::Ring:
            return "RING";
        case AnnouncementKind::CallerNumber:
            return "+CLIP:";
        case AnnouncementKind::NewMessage:
            return "+CMTI:";
        case AnnouncementKind::StatusReport:
            return "+CDSI:";
        case AnnouncementKind::CallEnd:
            return "call end ";
    }
    return "";
}

}  // namespace

void AnnouncementScanner::FeedAnswer(char byte) {
    ScanLines(byte);
    if (MatchStep(kRing, ringPosition_, byte)) PushRing();
    if (MatchStep(kExtendedRing, extendedRingPosition_, byte)) PushRing();
}

void AnnouncementScanner::FeedLines(char byte) {
    ScanLines(byte);
}

void AnnouncementScanner::ScanLines(char byte) {
    if (capturing_) {
        // A line longer than kLineMax is cut: the byte that no longer fits closes the capture and
        // is itself discarded.
        if (byte == '\r' || byte == '\n' || capture_.length == Announcement::kLineMax) {
            CloseCapture();
        } else {
            capture_.line[capture_.length++] = byte;
        }
    } else {
        for (size_t p = 0; p < 3; ++p) {
            if (!MatchStep(kPrefixes[p], prefixPositions_[p], byte)) continue;
            capturing_ = true;
            capture_.kind = kPrefixKinds[p];
            capture_.length = 0;
            // Matchers are not stepped during a capture, so a partial match left here would resume
            // against unrelated bytes afterwards.
            for (uint8_t &position : prefixPositions_) position = 0;
            break;
        }
    }
}

void AnnouncementScanner::CloseCapture() {
    capturing_ = false;
    capture_.line[capture_.length] = '\0';
    Announcement *entry = Push();
    if (entry == nullptr) {
        RecordDrop(capture_.kind, capture_.line, capture_.length);
        return;
    }
    entry->kind = capture_.kind;
    entry->rings = 0;
    entry->length = capture_.length;
    for (size_t i = 0; i <= capture_.length; ++i) entry->line[i] = capture_.line[i];
}

// Consecutive rings share one entry, so they take no extra room even in a full queue. A ring after
// another kind starts a new entry, which keeps the order.
void AnnouncementScanner::PushRing() {
    if (count_ > 0) {
        Announcement &last = entries_[(head_ + count_ - 1) % kCapacity];
        if (last.kind == AnnouncementKind::Ring && last.rings < UINT32_MAX) {
            ++last.rings;
            return;
        }
    }
    Announcement *entry = Push();
    if (entry == nullptr) {
        RecordDrop(AnnouncementKind::Ring, "", 0);
        return;
    }
    entry->kind = AnnouncementKind::Ring;
    entry->rings = 1;
    entry->length = 0;
    entry->line[0] = '\0';
}

void AnnouncementScanner::PushCallEnd(FinalCode code) {
    Announcement *entry = Push();
    if (entry == nullptr) {
        RecordDrop(AnnouncementKind::CallEnd, "", 0);
        return;
    }
    entry->kind = AnnouncementKind::CallEnd;
    entry->rings = 0;
    entry->code = code;
    entry->length = 0;
    entry->line[0] = '\0';
}

// The slot still holds its previous contents, so callers must fill it. With capacity 4, head 3 and
// count 2, the slot is (3 + 2) % 4 = 1.
Announcement *AnnouncementScanner::Push() {
    if (count_ == kCapacity) {
        ++dropped_;
        return nullptr;
    }
    Announcement *entry = &entries_[(head_ + count_) % kCapacity];
    ++count_;
    return entry;
}

// Drops add up in the count, but only the latest line is kept. The prefix is copied without a
// bound, so the buffer must hold the longest one plus its terminator.
void AnnouncementScanner::RecordDrop(AnnouncementKind kind, const char *line, size_t length) {
    ++unreported_.count;
    const char *prefix = PrefixOf(kind);
    size_t at = 0;
    for (; prefix[at] != '\0'; ++at) unreported_.line[at] = prefix[at];
    for (size_t i = 0; i < length && at + 1 < sizeof unreported_.line; ++i) {
        unreported_.line[at++] = line[i];
    }
    unreported_.line[at] = '\0';
    unreported_.length = at;
}

bool AnnouncementScanner::TakeDropReport(DropReport &report) {
    if (unreported_.count == 0) return false;
    report = unreported_;
    unreported_.count = 0;
    return true;
}

// Rings queued behind another kind stay until that entry is popped. With 5 rings and most 3, it
// returns 3 and leaves 2 at the front.
uint32_t AnnouncementScanner::TakeRings(uint32_t most) {
    if (count_ == 0 || entries_[head_].kind != AnnouncementKind::Ring) return 0;
    Announcement &front = entries_[head_];
    const uint32_t taken = front.rings < most ? front.rings : most;
    front.rings -= taken;
    if (front.rings == 0) Pop();
    return taken;
}

void AnnouncementScanner::Pop() {
    if (count_ == 0) return;
    head_ = (head_ + 1) % kCapacity;
    --count_;
}

}  // namespace tarvo
