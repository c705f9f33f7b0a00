/*
 * Splits the phone's byte stream into lines and reports at most one event per byte. Feed gathers a
 * line's head and, at its end, has EndLine classify it: final code first, then check value, then
 * unsolicited line, and plain text if none fits. A carriage return only marks the line as ended;
 * the next byte settles whether it was followed by a line feed, which a final code requires.
 * OwnedUnsolicited uses the same table as the line classifier, so its bits can be compared with an
 * event's prefixBit.
 */
#include "line_scanner.h"

#include <strings.h>

#include <cstring>
#include <iterator>

namespace tarvo {
namespace {

struct Code {
    const char *text;
    FinalCode code;
};

// Whole lines.
constexpr Code kExact[] = {
    {"OK", FinalCode::Ok},
    {"ERROR", FinalCode::Error},
    {"BUSY", FinalCode::Busy},
    {"NO CARRIER", FinalCode::NoCarrier},
    {"NO DIALTONE", FinalCode::NoDialtone},
    {"NO DIAL TONE", FinalCode::NoDialTone},
    {"NO ANSWER", FinalCode::NoAnswer},
    {"VCON", FinalCode::Vcon},
};

// Lines that start with these; each is shorter than the kept head of a line.
constexpr Code kPrefixes[] = {
    {"+CME ERROR:", FinalCode::Error},
    {"+CMS ERROR:", FinalCode::Error},
};

constexpr char kConnect[] = "CONNECT";

// Lines a phone sends by itself; at most 16 entries (LineEvent::prefixBit).
struct Unsolicited {
    const char *prefix;  // the line's start; "RING" is the whole line
    UnsolicitedLine kind;
    const char *ownedBy;  // the command whose own answer uses the prefix
};

// An entry's index is its bit: "+CREG:" at index 4 gives 0x10. Reordering changes both sides
// together, but a 17th entry would not fit in the 16-bit mask.
constexpr Unsolicited kUnsolicited[] = {
    {"+CRING:", UnsolicitedLine::ExtendedRing, nullptr},
    {"+CLIP:", UnsolicitedLine::Caller, "+CLIP"},
    {"+CMTI:", UnsolicitedLine::NewMessage, nullptr},
    {"+CDSI:", UnsolicitedLine::Report, nullptr},
    {"+CREG:", UnsolicitedLine::Network, "+CREG"},
    {"+CGREG:", UnsolicitedLine::Network, "+CGREG"},
    {"+CEREG:", UnsolicitedLine::Network, "+CEREG"},
    {"+CUSD:", UnsolicitedLine::Other, "+CUSD"},
    {"+CCWA:", UnsolicitedLine::Other, "+CCWA"},
    {"+CSSI:", UnsolicitedLine::Other, nullptr},
    {"+CSSU:", UnsolicitedLine::Other, nullptr},
    {"+CIEV:", UnsolicitedLine::Other, nullptr},
};

// The length may exceed the bytes kept in the head, so the text itself must fit in the head, or
// memcmp would read past it.
bool StartsWith(const char *head, size_t length, const char *text) {
    const size_t n = std::strlen(text);
    return length >= n && std::memcmp(head, text, n) == 0;
}

}  // namespace

LineEvent LineScanner::Feed(char byte) {
    if (byte == '\n') {
        const bool crlf = carriage_;
        carriage_ = false;
        LineEvent event = EndLine(crlf);
        StartLine();
        return event;
    }
    LineEvent event;
    if (carriage_) {
        // The carriage return ended its line without a line feed: no final code.
        carriage_ = false;
        // This event belongs to the line before, though the current byte already counts towards
        // the next one. For "OK\rA" the A brings a LineEnd, not a Final.
        event = EndLine(false);
        StartLine();
    }
    if (byte == '\r') {
        carriage_ = true;
        return event;
    }
    // Counting goes on past the kept bytes, so a long line cannot pass for a short one with the
    // same head.
    if (length_ < kHeadMax) head_[length_] = byte;
    ++length_;
    // An event from the line before is not overwritten here: after StartLine this byte makes the
    // length 1, not 2.
    if (length_ == 2 && head_[0] == '>' && head_[1] == ' ' && !prompt_) {
        prompt_ = true;
        event.kind = LineEvent::Kind::Prompt;
    }
    return event;
}

LineEvent LineScanner::EndLine(bool crlf) const {
    LineEvent event;
    event.kind = LineEvent::Kind::LineEnd;
    if (length_ == 0) {
        event.empty = true;
        return event;
    }
    // Only the final code depends on the line's ending; check values and unsolicited lines count
    // after a lone carriage return or line feed too.
    const FinalCode code = crlf ? Classify() : FinalCode::None;
    if (code != FinalCode::None) {
        event.kind = LineEvent::Kind::Final;
        event.code = code;
        return event;
    }
    if (ClassifyValue(event.form)) {
        event.kind = LineEvent::Kind::CheckValue;
        return event;
    }
    ClassifyUnsolicited(event);
    return event;
}

FinalCode LineScanner::Classify() const {
    if (length_ <= kHeadMax) {
        for (const Code &c : kExact) {
            if (std::strlen(c.text) == length_ && std::memcmp(head_, c.text, length_) == 0) {
                return c.code;
            }
        }
    }
    for (const Code &c : kPrefixes) {
        if (StartsWith(head_, length_, c.text)) return c.code;
    }
    const size_t n = sizeof kConnect - 1;
    // StartLine leaves old bytes in the head, so the length is tested before the byte after the
    // word is looked at. "CONNECT 9600" matches, "CONNECTED" does not.
    if (length_ >= n && std::memcmp(head_, kConnect, n) == 0 && (length_ == n || head_[n] == ' ')) {
        return FinalCode::Connect;
    }
    return FinalCode::None;
}

// "13" with up to two leading zeros, or "+CMGF: 0" (or 1), alone on its line.
bool LineScanner::ClassifyValue(CheckForm &form) const {
    if (length_ >= 2 && length_ <= 4) {
        bool value = head_[length_ - 2] == '1' && head_[length_ - 1] == '3';
        // For "013" the loop checks only the first byte; "113" fails there.
        for (size_t i = 0; i + 2 < length_; ++i) value = value && head_[i] == '0';
        if (value) {
            form = CheckForm::S3;
            return true;
        }
    }
    // "+CMGF: 0", also without the blank or with more of them.
    constexpr char kCmgf[] = "+CMGF:";
    constexpr size_t n = sizeof kCmgf - 1;
    // A line longer than the head is refused because its last byte, the value, was not kept.
    if (length_ > kHeadMax || length_ < n + 1 || std::memcmp(head_, kCmgf, n) != 0) return false;
    size_t at = n;
    while (at + 1 < length_ && head_[at] == ' ') ++at;
    // The digit must be the last byte: "+CMGF: 0" has length 8 and stops at 7, while "+CMGF: 10"
    // also stops at 7 but has length 9 and fails.
    if (at + 1 != length_ || (head_[at] != '0' && head_[at] != '1')) return false;
    form = CheckForm::Cmgf;
    return true;
}

bool LineScanner::ClassifyUnsolicited(LineEvent &event) const {
    if (length_ == 4 && std::memcmp(head_, "RING", 4) == 0) {
        event.kind = LineEvent::Kind::Unsolicited;
        event.unsolicited = UnsolicitedLine::Ring;
        return true;
    }
    for (size_t n = 0; n < std::size(kUnsolicited); ++n) {
        const Unsolicited &u = kUnsolicited[n];
        if (!StartsWith(head_, length_, u.prefix)) continue;
        event.kind = LineEvent::Kind::Unsolicited;
        event.unsolicited = u.kind;
        event.prefixBit = static_cast<uint16_t>(1u << n);
        return true;
    }
    return false;
}

// Searches the whole command line, so "AT+CMGF=0;+CREG?" yields 0x10. Entries without an owner
// never set a bit.
uint16_t OwnedUnsolicited(const char *command) {
    uint16_t owned = 0;
    for (size_t n = 0; n < std::size(kUnsolicited); ++n) {
        const char *name = kUnsolicited[n].ownedBy;
        if (name == nullptr) continue;
        const size_t length = std::strlen(name);
        for (const char *p = command; *p != '\0'; ++p) {
            if (strncasecmp(p, name, length) == 0) {
                owned = static_cast<uint16_t>(owned | (1u << n));
                break;
            }
        }
    }
    return owned;
}

}  // namespace tarvo
