#include "unsolicited.h"

#include <cstring>

#include "announcements.h"
#include "answers.h"
#include "cell_context.h"

namespace tarvo {
namespace {

// The dial's results and the rings, tried in this order: within one read the actions run
// grouped in this order. The lines that announce something ("+CLIP:", "+CMTI:", "+CDSI:") are
// the announcement scanner's.
enum PatternId : size_t {
    kOk,
    kRing,
    kExtendedRing,  // "+CRING: VOICE": phones in extended ring mode never send a bare RING
    kError,
    kExtendedError,  // "+CME ERROR: <err>": a dial refused by a phone with extended reports
    kNoDialtone,
    kNoDialTone,
    kBusy,
    kNoCarrier,
    kNoAnswer,
    kPatternCount,
};

constexpr Pattern kPatterns[kPatternCount] = {
    MakePattern("OK\r\n"),           MakePattern("RING\r\n"),    MakePattern("+CRING:"),
    MakePattern("ERROR\r\n"),        MakePattern("+CME ERROR:"), MakePattern("NO DIALTONE\r\n"),
    MakePattern("NO DIAL TONE\r\n"), MakePattern("BUSY\r\n"),    MakePattern("NO CARRIER\r\n"),
    MakePattern("NO ANSWER\r\n"),
};

}  // namespace

void UnsolicitedHandler::Absorb(const char *bytes, size_t count) {
    AnnouncementScanner &scanner = cell_.announcements;
    for (size_t i = 0; i < count; ++i) scanner.FeedLines(bytes[i]);
    LogDroppedAnnouncements(*cell_.link);

    busy_ = true;
    for (size_t p = 0; p < kPatternCount && cell_.stopRequested.load() == 0; ++p) {
        // The rings' positions are the scanner's: a transaction may have read their first bytes.
        uint8_t &position = p == kRing           ? scanner.RingPosition()
                            : p == kExtendedRing ? scanner.ExtendedRingPosition()
                                                 : positions_[p];
        for (size_t i = 0; i < count; ++i) {
            if (MatchStep(kPatterns[p], position, bytes[i])) OnPattern(p);
        }
    }
    busy_ = false;
}

void UnsolicitedHandler::OnPattern(size_t pattern) {
    const int32_t state = cell_.callState.load();
    switch (pattern) {
        case kOk:
            if (state == kDialling) EndDial(kCallUp, CallSuccess);
            return;
        case kRing:
        case kExtendedRing:
            OnRing();
            return;
        case kError:
        case kExtendedError:
            if (state == kDialling) EndDial(kNoCall, CallError);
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

void UnsolicitedHandler::EndDial(int32_t newState, int32_t result) {
    cell_.callState.store(newState);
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
