#include "line_scanner.h"

#include <cstring>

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
        event = EndLine(false);
        StartLine();
    }
    if (byte == '\r') {
        carriage_ = true;
        return event;
    }
    if (length_ < kHeadMax) head_[length_] = byte;
    ++length_;
    if (length_ == 2 && head_[0] == '>' && head_[1] == ' ' && !prompt_) {
        prompt_ = true;
        event.kind = LineEvent::Kind::Prompt;
    }
    return event;
}

LineEvent LineScanner::EndLine(bool crlf) {
    LineEvent event;
    event.kind = LineEvent::Kind::LineEnd;
    if (length_ == 0) return event;
    const FinalCode code = crlf ? Classify() : FinalCode::None;
    if (code != FinalCode::None) {
        event.kind = LineEvent::Kind::Final;
        event.code = code;
        event.afterCheckValue = afterValue_;
        afterValue_ = false;
        return event;
    }
    event.checkValue = IsCheckValue();
    afterValue_ = event.checkValue;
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
        const size_t n = std::strlen(c.text);
        if (length_ >= n && std::memcmp(head_, c.text, n) == 0) return c.code;
    }
    const size_t n = sizeof kConnect - 1;
    if (length_ >= n && std::memcmp(head_, kConnect, n) == 0 && (length_ == n || head_[n] == ' ')) {
        return FinalCode::Connect;
    }
    return FinalCode::None;
}

bool LineScanner::IsCheckValue() const {
    if (length_ == 0 || length_ > 3) return false;
    int32_t value = 0;
    for (size_t i = 0; i < length_; ++i) {
        if (head_[i] < '0' || head_[i] > '9') return false;
        value = value * 10 + (head_[i] - '0');
    }
    return value == kCheckValue;
}

}  // namespace tarvo
