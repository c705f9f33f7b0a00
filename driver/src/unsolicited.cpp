#include "unsolicited.h"

#include <cstring>

#include "announcements.h"
#include "answers.h"
#include "cell_context.h"

namespace tarvo {
namespace {

// What the handler acts on, in this order within one read. The final codes are the
// dialogue's findings (it knows which one answers the dial); the rings are matched here. The
// lines that announce something ("+CLIP:", "+CMTI:", "+CDSI:") are the announcement scanner's.
enum PatternId : size_t {
    kDialAccepted,  // the dial's result: OK (or CONNECT)
    kRing,
    kExtendedRing,  // "+CRING: VOICE": phones in extended ring mode never send a bare RING
    kDialRefused,   // the dial's result: ERROR or "+CME ERROR: <err>"
    kNoDialtone,
    kNoDialTone,
    kBusy,
    kNoCarrier,
    kNoAnswer,
    kPatternCount,
};

// The codes that end a call, from kNoDialtone on.
constexpr FinalCode kCallEnds[] = {FinalCode::NoDialtone, FinalCode::NoDialTone, FinalCode::Busy,
                                   FinalCode::NoCarrier, FinalCode::NoAnswer};
constexpr Pattern kRingPattern = MakePattern("RING\r\n");
constexpr Pattern kExtendedRingPattern = MakePattern("+CRING:");

}  // namespace

void UnsolicitedHandler::Absorb(const char *bytes, size_t count, const CodesFound &codes) {
    AnnouncementScanner &scanner = cell_.announcements;
    for (size_t i = 0; i < count; ++i) scanner.FeedLines(bytes[i]);
    LogDroppedAnnouncements(*cell_.link);

    busy_ = true;
    for (size_t p = 0; p < kPatternCount && cell_.stopRequested.load() == 0; ++p) {
        if (p == kRing || p == kExtendedRing) {
            // The rings' positions are the scanner's: a transaction may have read their first
            // bytes.
            uint8_t &position =
                p == kRing ? scanner.RingPosition() : scanner.ExtendedRingPosition();
            const Pattern &pattern = p == kRing ? kRingPattern : kExtendedRingPattern;
            for (size_t i = 0; i < count; ++i) {
                if (MatchStep(pattern, position, bytes[i])) OnPattern(p, codes.dialResult);
            }
        } else if (p >= kNoDialtone) {
            const size_t kind = static_cast<size_t>(kCallEnds[p - kNoDialtone]);
            for (uint16_t n = 0; n < codes.count[kind]; ++n) OnPattern(p, codes.dialResult);
        } else {
            OnPattern(p, codes.dialResult);
        }
    }
    busy_ = false;
}

void UnsolicitedHandler::OnPattern(size_t pattern, FinalCode dialResult) {
    const int32_t state = cell_.callState.load();
    switch (pattern) {
        case kDialAccepted:
            if (state == kDialling &&
                (dialResult == FinalCode::Ok || dialResult == FinalCode::Connect)) {
                EndDial(kCallUp, CallSuccess);
            }
            return;
        case kRing:
        case kExtendedRing:
            OnRing();
            return;
        case kDialRefused:
            if (state == kDialling && dialResult == FinalCode::Error) EndDial(kNoCall, CallError);
            return;
        case kNoDialtone:
        case kNoDialTone:
            if (state != kNoCall) EndDial(kNoCall, CallServiceError);
            return;
        case kBusy:
            if (state != kNoCall) EndDial(kNoCall, CallBusy);
            return;
        case kNoCarrier:
            if (state != kNoCall) EndDial(kNoCall, CallRemoteCancelled);
            return;
        case kNoAnswer:
            // Phones that accept the dial at once report an unanswered call later.
            if (state != kNoCall) EndDial(kNoCall, CallNoAnswer);
            return;
        default:
            return;
    }
}

void UnsolicitedHandler::OnCallEnd(FinalCode code) {
    for (size_t p = kNoDialtone; p < kPatternCount; ++p) {
        if (kCallEnds[p - kNoDialtone] == code) OnPattern(p, FinalCode::None);
    }
}

void UnsolicitedHandler::EndDial(int32_t newState, int32_t result) {
    cell_.callState.store(newState);
    if (newState == kNoCall) EndSeries();
    cell_.Notify(EventCallResult, result);
}

void UnsolicitedHandler::OnRing() {
    cell_.Notify(EventRing, 0);
    const std::time_t now = cell_.Now();
    // A pause of more than 10 s means a new call, whose caller is reported again.
    if (now - cell_.lastRingTime > 10) callerIdReported_ = false;
    cell_.lastRingTime = now;
}

// +CLIP: "<number>",<type>: only the quoted number is used.
void UnsolicitedHandler::OnCallerLine(const char *line, size_t length) {
    if (callerIdReported_) return;
    size_t start;
    size_t numberLength;
    if (!ParseCallerNumber(line, length, start, numberLength)) return;
    char number[Announcement::kLineMax + 1];
    std::memcpy(number, line + start, numberLength);
    number[numberLength] = '\0';
    callerIdReported_ = true;
    cell_.Notify(EventCallerId, reinterpret_cast<intptr_t>(number));
}

}  // namespace tarvo
