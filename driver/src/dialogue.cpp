#include "dialogue.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "announcements.h"
#include "serial_link.h"

namespace tarvo {
namespace {

using Clock = Dialogue::Clock;
using std::chrono::milliseconds;

constexpr char kCtrlZ = 0x1A;

int32_t MsUntil(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<milliseconds>(when - Clock::now()).count();
    return left <= 0 ? 0 : left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
}

int32_t MsSince(Clock::time_point when) {
    const auto past = std::chrono::duration_cast<milliseconds>(Clock::now() - when).count();
    return past <= 0 ? 0 : past > INT32_MAX ? INT32_MAX : static_cast<int32_t>(past);
}

int32_t Clamp(int64_t ms) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(ms, Dialogue::kPatienceMinMs, Dialogue::kPatienceMaxMs));
}

bool EndsDial(FinalCode code) {
    return code != FinalCode::None && code != FinalCode::Vcon;
}

// "ATS3?" anywhere in a command line ("ATS3?", "ATE0S3?", "at s3?"): its answer is the check's.
bool AsksCheckValue(const char *command) {
    for (const char *p = command; *p != '\0'; ++p) {
        if ((p[0] == 'S' || p[0] == 's') && p[1] == '3' && p[2] == '?') return true;
    }
    return false;
}

}  // namespace

bool Dialogue::Settle(bool forDial) {
    // Whatever transaction ran before is over; a command it left waiting for its text after a
    // prompt owes its answer like any other.
    current_ = false;
    if (link_.closing.load()) return false;
    if (dialPending_) AbandonDial();
    if (PromptMayBeOpen()) Escape();
    // From inside the monitor's handling nothing can be handed over to it: the command's own
    // reading passes over what is owed. Not so a dial's: its result, the monitor's to read,
    // could be taken for an owed answer the phone dropped.
    if (link_.unsolicited != nullptr && link_.unsolicited->Busy()) return !forDial || InStep();
    TakeWaiting();
    if (count_ == 0 && !(forDial && silent_)) return !link_.closing.load();
    if (count_ > 0 && silent_ && !forDial) {
        // The phone said nothing when it was last waited for: it is not waited for again.
        GiveUp(lastAnswer_);
        return !link_.closing.load();
    }
    Clock::time_point checkWritten = Clock::now();
    bool checkOwed = false;
    for (size_t n = 0; n < count_; ++n) {
        if (!At(n).check) continue;
        checkOwed = true;
        checkWritten = At(n).written;
    }
    if (!checkOwed) {
        if (!WriteCheck()) {
            GiveUp(lastAnswer_);
            return !link_.closing.load();
        }
        checkWritten = At(count_ - 1).written;
    }
    WaitForOwed(checkWritten);
    // A cancelled command waits no longer, and goes out not at all: what is owed stays owed.
    if (link_.cancel.Requested()) return !link_.closing.load();
    if (count_ > 0) GiveUp(checkWritten);
    return !link_.closing.load();
}

void Dialogue::TakeWaiting() {
    char bytes[256];
    int32_t got = LinkReadAvailable(link_, bytes, sizeof bytes, 0);
    if (got <= 0) return;
    const Clock::time_point until = Clock::now() + milliseconds(kDrainMaxMs);
    for (;;) {
        Take(bytes, static_cast<size_t>(got));
        if (link_.closing.load()) return;
        // The rest of a burst may still be on its way.
        const int32_t wait = std::min(MsUntil(until), int32_t{kSettleMs});
        if (wait == 0) return;
        got = LinkReadAvailable(link_, bytes, sizeof bytes, wait);
        if (got <= 0) return;
    }
}

void Dialogue::AbandonDial() {
    dialPending_ = false;
    Entry dial;
    dial.written = dialWritten_;
    dial.readTimeoutMs = kAbandonedDialTimeoutMs;
    dial.dial = true;
    Push(dial);
}

bool Dialogue::WriteCheck() {
    if (PromptMayBeOpen()) Escape();
    const size_t length = sizeof kCheck - 1;
    WriteTrafficLine(link_, kMarkOut, kCheck, length);
    if (link_.port->Write(kCheck, static_cast<int32_t>(length)) <= 0) return false;
    Entry check;
    check.written = Clock::now();
    check.readTimeoutMs = kCheckTimeoutMs;
    check.check = true;
    Push(check);
    return true;
}

Clock::time_point Dialogue::GiveUpAt(Clock::time_point checkWritten) {
    const Clock::time_point latest = checkWritten + milliseconds(kPatienceMaxMs);
    if (lastAnswer_ < checkWritten) {
        int32_t longest = 0;
        for (size_t n = 0; n < count_; ++n) longest = std::max(longest, At(n).readTimeoutMs);
        return std::min(latest, checkWritten + milliseconds(Clamp(int64_t{longest} * 2)));
    }
    return std::min(latest, lastAnswer_ + milliseconds(Clamp(int64_t{slowestMs_} * 2)));
}

void Dialogue::WaitForOwed(Clock::time_point checkWritten) {
    char bytes[256];
    while (count_ > 0 && !link_.closing.load() && !link_.port->Lost() &&
           !link_.cancel.Requested()) {
        const int32_t wait = MsUntil(GiveUpAt(checkWritten));
        if (wait == 0) return;
        const int32_t got = LinkReadAvailable(link_, bytes, sizeof bytes, wait);
        if (got > 0) Take(bytes, static_cast<size_t>(got));
    }
}

void Dialogue::GiveUp(Clock::time_point since) {
    if (count_ == 0) return;
    const size_t owed = count_;
    for (size_t n = 0; n < count_; ++n) {
        if (At(n).check && lostChecks_ < kMaxLostChecks) ++lostChecks_;
    }
    const int32_t waited = MsSince(At(0).written);
    count_ = 0;
    head_ = 0;
    current_ = false;
    // Nothing at all from the phone: whatever it owes, it is not waited for again until it
    // answers something.
    const bool wasSilent = silent_;
    if (lastAnswer_ < since) silent_ = true;
    if (wasSilent) return;  // said once, when the phone fell silent
    char note[96];
    std::snprintf(note, sizeof note, "%zu answer%s given up after %" PRId32 " ms%s", owed,
                  owed == 1 ? "" : "s", waited, silent_ ? "; the phone is silent" : "");
    Note(note);
}

void Dialogue::Written(const char *command, bool mayPrompt, int32_t readTimeoutMs) {
    Entry entry;
    entry.written = Clock::now();
    entry.readTimeoutMs = readTimeoutMs > 0 ? readTimeoutMs : kZeroTimeoutBoundMs;
    entry.asksCheckValue = AsksCheckValue(command);
    entry.promptOpen = mayPrompt;
    Push(entry);
    current_ = true;
}

Dialogue::Byte Dialogue::Read(char byte) {
    Byte out;
    out.earlier = Owed() > 0;
    out.event = lines_.Feed(byte);
    switch (out.event.kind) {
        case LineEvent::Kind::Final:
            switch (OnFinal(out.event.code, out.event.afterCheckValue)) {
                case Verdict::Earlier:
                    out.earlier = true;
                    break;
                case Verdict::LostCheck:
                    out.lostCheck = true;
                    break;
                case Verdict::Current:
                case Verdict::DialResult:
                case Verdict::Stray:
                case Verdict::Passing:
                    break;
            }
            break;
        case LineEvent::Kind::Prompt:
            // An earlier command's late prompt: the phone waits for text no one will send.
            if (out.earlier) Escape();
            break;
        case LineEvent::Kind::None:
        case LineEvent::Kind::LineEnd:
            break;
    }
    return out;
}

void Dialogue::Answered() {
    if (!current_) return;
    // Ended on a code that does not end a command for the count (a caller's choice): the
    // command has its answer all the same.
    current_ = false;
    if (count_ > 0) {
        count_ -= 1;
        if (count_ == 0) head_ = 0;
    }
}

void Dialogue::Prompted() {
    if (current_ && count_ > 0) At(count_ - 1).promptOpen = true;
}

bool Dialogue::SendText(const char *text, int32_t length, int32_t timeoutMs) {
    const bool whole = LinkWrite(link_, text, length, timeoutMs) == length &&
                       LinkWrite(link_, &kCtrlZ, 1, timeoutMs) == 1;
    if (!whole) {
        CancelText();
        return false;
    }
    if (current_ && count_ > 0) At(count_ - 1).promptOpen = false;
    return true;
}

void Dialogue::CancelText() {
    Escape();
}

void Dialogue::TimedOut() {
    current_ = false;
}

void Dialogue::DialWritten() {
    dialPending_ = true;
    dialWritten_ = Clock::now();
}

void Dialogue::Take(const char *bytes, size_t count) {
    current_ = false;  // no transaction runs
    if (count == 0) return;
    CodesFound codes;
    for (size_t i = 0; i < count; ++i) {
        const LineEvent event = lines_.Feed(bytes[i]);
        if (event.kind == LineEvent::Kind::Final) {
            const Verdict verdict = OnFinal(event.code, event.afterCheckValue);
            uint16_t &seen = codes.count[static_cast<size_t>(event.code)];
            if (seen < UINT16_MAX) ++seen;
            if (verdict == Verdict::DialResult) codes.dialResult = event.code;
            if (verdict == Verdict::Stray && EndsCommand(event.code)) ++strays_;
        } else if (event.kind == LineEvent::Kind::Prompt) {
            // Nobody will send the text the phone now waits for.
            Escape();
        }
    }
    if (strays_ != 0) {
        char note[80];
        std::snprintf(note, sizeof note, "%" PRIu64 " final result%s no command waited for",
                      strays_, strays_ == 1 ? "" : "s");
        strays_ = 0;
        Note(note);
    }
    if (link_.unsolicited != nullptr) {
        link_.unsolicited->Absorb(bytes, count, codes);
        return;
    }
    // Before the monitor runs: only the announcements are kept for it.
    if (link_.announcements == nullptr) return;
    for (size_t i = 0; i < count; ++i) link_.announcements->FeedAnswer(bytes[i]);
    LogDroppedAnnouncements(link_);
}

Dialogue::Verdict Dialogue::OnFinal(FinalCode code, bool afterCheckValue) {
    if (EndsCommand(code)) {
        lastAnswer_ = Clock::now();
        silent_ = false;
    }
    if (afterCheckValue && EndsCommand(code)) {
        // A check's answer. The oldest check owed is the one answered (a later one's answer
        // comes after it); everything owed before it was dropped by the phone. Unless a command
        // before it asked for the same value: then only counting can tell.
        size_t check = 0;
        bool askedBefore = false;
        while (check < count_ && !At(check).check) askedBefore |= At(check++).asksCheckValue;
        if (check < count_ && !askedBefore) {
            while (check-- > 0) PopFront(false);
            PopFront(true);
            // Answers come in order: a check given up before this one will not be answered now.
            lostChecks_ = 0;
            return Verdict::Earlier;
        }
        if (check == count_ && lostChecks_ > 0 && !askedBefore) {
            --lostChecks_;
            return Verdict::LostCheck;
        }
    }
    if (count_ == 0) {
        if (dialPending_ && EndsDial(code)) {
            dialPending_ = false;
            return Verdict::DialResult;
        }
        return Verdict::Stray;
    }
    const Entry &front = Front();
    if (!(front.dial ? EndsDial(code) : EndsCommand(code))) return Verdict::Passing;
    const bool current = current_ && count_ == 1;
    PopFront(true);
    if (!current) return Verdict::Earlier;
    current_ = false;
    // Answers come in order: the checks given up were written before this command, so their
    // answers, should they still come, would have come first.
    lostChecks_ = 0;
    return Verdict::Current;
}

void Dialogue::Push(const Entry &entry) {
    if (count_ == kMaxEntries) {
        // Only a phone that ignores everything gets here: its oldest debt is forgotten.
        if (Front().check && lostChecks_ < kMaxLostChecks) ++lostChecks_;
        PopFront(false);
    }
    At(count_) = entry;
    ++count_;
}

void Dialogue::PopFront(bool answered) {
    if (count_ == 0) return;
    if (answered) {
        const int32_t took = MsSince(Front().written);
        slowestMs_ = std::max(took, slowestMs_ - slowestMs_ / 8);
    }
    head_ = (head_ + 1) % kMaxEntries;
    --count_;
    if (count_ == 0) head_ = 0;
}

bool Dialogue::PromptMayBeOpen() {
    for (size_t n = 0; n < count_; ++n) {
        if (At(n).promptOpen && !(current_ && n == count_ - 1)) return true;
    }
    return false;
}

void Dialogue::Escape() {
    WriteTrafficLine(link_, kMarkOut, &kEscape, 1);
    link_.port->Write(&kEscape, 1);
    for (size_t n = 0; n < count_; ++n) At(n).promptOpen = false;
}

void Dialogue::Note(const char *text) {
    WriteTrafficLine(link_, kMarkNote, text, std::strlen(text));
}

}  // namespace tarvo
