#include "dialogue.h"

#include <strings.h>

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

int32_t MsBetween(Clock::time_point from, Clock::time_point to) {
    const auto past = std::chrono::duration_cast<milliseconds>(to - from).count();
    return past <= 0 ? 0 : past > INT32_MAX ? INT32_MAX : static_cast<int32_t>(past);
}

int32_t Clamp(int64_t ms) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(ms, Dialogue::kPatienceMinMs, Dialogue::kPatienceMaxMs));
}

bool EndsDial(FinalCode code) {
    return code != FinalCode::None && code != FinalCode::Vcon;
}

uint8_t Bit(CheckForm form) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(form));
}

const char *CheckText(CheckForm form) {
    switch (form) {
        case CheckForm::S3:
            return Dialogue::kCheckS3;
        case CheckForm::Cmgf:
            return Dialogue::kCheckCmgf;
    }
    return Dialogue::kCheckS3;
}

// The check values a command line asks for itself ("ATS3?", "ATE0S3?", "at+cmgf?"): its answer
// looks like a check's.
uint8_t AsksCheckValue(const char *command) {
    uint8_t asks = 0;
    for (const char *p = command; *p != '\0'; ++p) {
        if ((p[0] == 'S' || p[0] == 's') && p[1] == '3' && p[2] == '?') asks |= Bit(CheckForm::S3);
        if (strncasecmp(p, "+CMGF?", 6) == 0) asks |= Bit(CheckForm::Cmgf);
    }
    return asks;
}

bool StartsWithAt(const char *command, const char *rest) {
    return strncasecmp(command, "AT", 2) == 0 &&
           strncasecmp(command + 2, rest, std::strlen(rest)) == 0;
}

// Commands that show "> " and wait for a message's text.
bool MayPrompt(const char *command) {
    return StartsWithAt(command, "+CMGS") || StartsWithAt(command, "+CMGW") ||
           StartsWithAt(command, "+CMGC");
}

// A host's own dial or answer ("ATD...", "ATA"): call results are its answer.
bool IsCallCommand(const char *command) {
    return StartsWithAt(command, "D") ||
           (StartsWithAt(command, "A") && (command[3] == '\0' || command[3] == '\r'));
}

// The check's command line without its carriage return, for the traffic log's notes.
const char *CheckName(CheckForm form) {
    return form == CheckForm::S3 ? "ATS3?" : "AT+CMGF?";
}

}  // namespace

Dialogue::State Dialogue::Now() const {
    if (uncertain_) return State::Uncertain;
    return HasLive() ? State::Owed : State::InStep;
}

// A check of a form the phone answers with its value is no debt that holds up a command: its
// answer is recognised by that value wherever it lands. Every other line owes a bare final code.
bool Dialogue::OwesBareCode(const Entry &entry) {
    return entry.live && !(entry.kind == Kind::Check && entry.expectValue);
}

// --- Before a line goes out ------------------------------------------------------------------

bool Dialogue::Settle(Purpose purpose) {
    // Whatever transaction ran before is over; a command it left waiting for its text after a
    // prompt owes its answer like any other.
    currentSeq_ = 0;
    if (link_.closing.load()) return false;
    if (dialPending_) AbandonDial();
    // From inside the monitor's handling nothing can be waited for, nor handed over to it (the
    // monitor is in the middle of a step): the command goes out only when nothing is owed.
    if (link_.unsolicited != nullptr && link_.unsolicited->Busy()) {
        if (purpose == Purpose::HangUp) {
            if (PromptMayBeOpen()) Escape(true);
            return !link_.closing.load();
        }
        const bool waitWindow = purpose == Purpose::Dial || secondCodes_;
        return InStep() && !(waitWindow && InRefusalWindow());
    }
    TakeWaiting();
    // A phone that has sent a second final code for a refused command is given the time for one
    // after each refusal, before anything goes out; a dial always is: a second code there would
    // be taken for its result.
    if ((purpose == Purpose::Dial || secondCodes_) && InRefusalWindow()) WaitOutRefusalWindow();
    // A check or two waited for, kPatienceMaxMs in all. After a refusal the phone's next line is
    // the check, whatever the state: a second final code that a phone sends for the refused
    // command as the next line comes in then lands where the check's value is due, and is seen.
    // A hang-up waits for it only briefly, and goes out whatever came.
    const Clock::time_point until =
        Clock::now() + milliseconds(purpose == Purpose::HangUp ? kPatienceMinMs : kPatienceMaxMs);
    int checks = 0;
    if (refusedSinceCheck_ && form_) {
        Entry *check = WriteCheck();
        ++checks;
        if (check == nullptr) return false;
        const uint64_t seq = check->seq;
        if (!WaitFor(seq, false, until)) {
            if (link_.cancel.Requested()) return false;
            GiveUpThrough(seq);
            // Unanswered, it may still let a second code through.
            uncertainAfter_ = std::max(uncertainAfter_, seq);
            BecomeUncertain("the check after a refusal is not answered");
        }
    }
    if (purpose == Purpose::HangUp) {
        if (PromptMayBeOpen()) Escape(true);
        return !link_.closing.load();
    }
    while (!InStep()) {
        if (link_.closing.load() || link_.port->Lost()) return false;
        ExpireChecks();
        if (InStep()) break;
        Entry *check = LiveCheck();
        if (check == nullptr) {
            if (checks == kChecksPerSettle) return false;
            check = WriteCheck();
            ++checks;
        }
        if (check == nullptr) return false;
        const uint64_t seq = check->seq;
        if (WaitFor(seq, true, until)) continue;
        // What is owed stays owed when the caller has only cancelled its command.
        if (link_.cancel.Requested()) return false;
        // The phone may have dropped the check itself: a second one, while there is time.
        GiveUpThrough(seq);
    }
    return !link_.closing.load();
}

std::optional<Clock::time_point> Dialogue::Advance() {
    if (link_.closing.load() || link_.port->Lost() || dialPending_) return std::nullopt;
    ExpireChecks();
    if (Now() == State::InStep) return std::nullopt;
    Entry *check = LiveCheck();
    if (check == nullptr) check = WriteCheck();
    if (check == nullptr) return Clock::now() + milliseconds(kPatienceMinMs);
    const Clock::time_point until = CheckGiveUpAt(*check);
    if (Clock::now() < until) return until;
    GiveUpThrough(check->seq);
    if (Now() == State::InStep) return std::nullopt;
    // A new check at the next call: whoever needs the dialogue in step asks again.
    return Clock::now();
}

void Dialogue::LearnCheck() {
    const Clock::time_point until = Clock::now() + milliseconds(kPatienceMaxMs);
    for (CheckForm form : {CheckForm::S3, CheckForm::Cmgf}) {
        if (form_ || link_.closing.load() || link_.port->Lost()) break;
        TakeWaiting();
        Entry *check = WriteCheck(form);
        if (check == nullptr) break;
        const uint64_t seq = check->seq;
        if (!WaitFor(seq, false, until)) GiveUpThrough(seq);
    }
    if (form_) return;
    Note(
        "no check is answered with its value (ATS3? 013, AT+CMGF? +CMGF: 0): after an answer "
        "goes missing, commands fail until one is");
}

bool Dialogue::WaitFor(uint64_t checkSeq, bool untilInStep, Clock::time_point until) {
    char bytes[256];
    for (;;) {
        const Entry *check = nullptr;
        for (size_t n = 0; n < count_; ++n) {
            if (At(n).seq == checkSeq && At(n).live) check = &At(n);
        }
        if (check == nullptr || (untilInStep && InStep())) return true;
        if (link_.closing.load() || link_.port->Lost()) return false;
        // A cancelled command waits no longer, and goes out not at all.
        if (link_.cancel.Requested()) return false;
        const int32_t wait = MsUntil(std::min(until, CheckGiveUpAt(*check)));
        if (wait == 0) return false;
        const int32_t got = LinkReadAvailable(link_, bytes, sizeof bytes, wait);
        if (got > 0) Take(bytes, static_cast<size_t>(got));
    }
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
    Entry *dial = Push(Kind::Dial);
    dial->written = dialWritten_;
    dial->readTimeoutMs = kAbandonedDialTimeoutMs;
}

Dialogue::Entry *Dialogue::WriteCheck(std::optional<CheckForm> form) {
    if (PromptMayBeOpen()) Escape(true);
    // A phone whose check is not known yet gets both kinds in turn.
    const CheckForm chosen = form    ? *form
                             : form_ ? *form_
                                     : (checksWritten_ % 2 == 0 ? CheckForm::S3 : CheckForm::Cmgf);
    const char *text = CheckText(chosen);
    const size_t length = std::strlen(text);
    WriteTrafficLine(link_, kMarkOut, text, length);
    if (link_.port->Write(text, static_cast<int32_t>(length)) <= 0) return nullptr;
    ++checksWritten_;
    refusedSinceCheck_ = false;
    changes_.fetch_add(1, std::memory_order_relaxed);
    Entry *check = Push(Kind::Check);
    check->asks = Bit(chosen);
    check->expectValue = form_ && *form_ == chosen;
    check->written = Clock::now();
    check->readTimeoutMs = kCheckTimeoutMs;
    return check;
}

Clock::time_point Dialogue::CheckGiveUpAt(const Entry &check) const {
    // Owed commands before the check: the phone may take their time twice over.
    int32_t longest = 0;
    bool owed = false;
    for (size_t n = 0; n < count_ && At(n).seq < check.seq; ++n) {
        if (!OwesBareCode(At(n)) || At(n).kind == Kind::Check) continue;
        owed = true;
        longest = std::max(longest, At(n).readTimeoutMs);
    }
    const Clock::time_point latest = check.written + milliseconds(kPatienceMaxMs);
    Clock::time_point until;
    if (owed) {
        until = check.written + milliseconds(Clamp(int64_t{longest} * 2));
    } else if (silent_) {
        until = check.written + milliseconds(kSilentPatienceMs);
    } else {
        until = check.written + milliseconds(Clamp(int64_t{slowestMs_} * 2));
    }
    // A phone that answers meanwhile is given its own pace from its last answer.
    if (lastFinal_ > check.written) {
        until = std::max(until, lastFinal_ + milliseconds(Clamp(int64_t{slowestMs_} * 2)));
    }
    return std::min(until, latest);
}

void Dialogue::GiveUpThrough(uint64_t seq) {
    Entry kept[kMaxEntries];
    size_t keptCount = 0;
    size_t commands = 0;  // commands and dials given up
    size_t bareChecks = 0;
    uint64_t newest = 0;
    Clock::time_point oldest = Clock::time_point::max();
    for (size_t n = 0; n < count_; ++n) {
        Entry entry = At(n);
        if (entry.seq <= seq && entry.live) {
            oldest = std::min(oldest, entry.written);
            if (entry.kind != Kind::Check) {
                ++commands;
                newest = std::max(newest, entry.seq);
                continue;
            }
            // Its answer is still recognised by its value, wherever it lands. A check of a form
            // not known to be answered with its value may answer with a bare code, which nothing
            // could tell from another's: given up like a command.
            if (!entry.expectValue) {
                ++bareChecks;
                newest = std::max(newest, entry.seq);
                continue;
            }
            entry.live = false;
            entry.promptOpen = false;
        }
        kept[keptCount++] = entry;
    }
    std::copy(kept, kept + keptCount, entries_);
    head_ = 0;
    count_ = keptCount;
    // Nothing at all from the phone since then: the next checks are not waited for long. Said
    // once, when it falls silent.
    const bool wasSilent = silent_;
    silent_ = oldest != Clock::time_point::max() && lastByte_ < oldest;
    const bool fellSilent = silent_ && !wasSilent;
    if (commands > 0) {
        char note[128];
        std::snprintf(note, sizeof note, "%zu answer%s given up after %" PRId32 " ms%s", commands,
                      commands == 1 ? "" : "s", MsBetween(oldest, Clock::now()),
                      fellSilent ? "; the phone is silent" : "");
        Note(note);
    } else if (fellSilent) {
        Note("check not answered: the phone is silent");
    }
    if (commands + bareChecks == 0) return;
    uncertainAfter_ = std::max(uncertainAfter_, newest + 1);
    BecomeUncertain("an answer is given up");
}

void Dialogue::BecomeUncertain(const char *why) {
    if (uncertain_) return;
    uncertain_ = true;
    uncertainSince_ = Clock::now();
    changes_.fetch_add(1, std::memory_order_relaxed);
    char note[160];
    std::snprintf(note, sizeof note,
                  "dialogue uncertain (%s): nothing but the check goes out until it is answered",
                  why);
    Note(note);
}

void Dialogue::BackInStep() {
    uncertain_ = false;
    changes_.fetch_add(1, std::memory_order_relaxed);
    char note[96];
    std::snprintf(note, sizeof note,
                  "back in step: a check answered %" PRId32 " ms after the doubt",
                  MsBetween(uncertainSince_, Clock::now()));
    Note(note);
}

void Dialogue::Refused(Clock::time_point now) {
    lastRefusal_ = now;
    refusedSinceCheck_ = true;
}

bool Dialogue::InRefusalWindow() const {
    return lastRefusal_ != Clock::time_point{} &&
           Clock::now() - lastRefusal_ < milliseconds(refusalWindowMs_);
}

void Dialogue::WaitOutRefusalWindow() {
    char bytes[256];
    while (!link_.closing.load() && !link_.port->Lost() && !link_.cancel.Requested()) {
        const int32_t wait = MsUntil(lastRefusal_ + milliseconds(refusalWindowMs_));
        if (wait == 0) return;
        const int32_t got = LinkReadAvailable(link_, bytes, sizeof bytes, wait);
        if (got > 0) Take(bytes, static_cast<size_t>(got));
    }
}

// --- A command's transaction -----------------------------------------------------------------

void Dialogue::Written(const char *command, int32_t readTimeoutMs) {
    Entry *entry = Push(Kind::Command);
    entry->written = Clock::now();
    entry->readTimeoutMs = readTimeoutMs > 0 ? readTimeoutMs : kZeroTimeoutBoundMs;
    entry->asks = AsksCheckValue(command);
    entry->mayPrompt = MayPrompt(command);
    entry->promptOpen = entry->mayPrompt;
    entry->dialCommand = IsCallCommand(command);
    entry->owned = OwnedUnsolicited(command);
    currentSeq_ = entry->seq;
    currentText_ = false;
    valuePending_ = 0;
}

Dialogue::Seen Dialogue::Read(char byte) {
    Seen out;
    out.event = lines_.Feed(byte);
    if (out.event.kind == LineEvent::Kind::None) return out;
    // The clock is read once a line, not once a byte.
    lastByte_ = Clock::now();
    silent_ = false;
    Verdict verdict = Verdict::Passing;
    out.verdict = OnLine(out.event, &verdict);
    out.own = out.event.kind == LineEvent::Kind::Final && verdict == Verdict::Own;
    // A call's end inside the answer is the monitor's to report.
    if (out.event.kind == LineEvent::Kind::Final && verdict == Verdict::CallEnd &&
        link_.announcements != nullptr) {
        link_.announcements->PushCallEnd(out.event.code);
    }
    return out;
}

bool Dialogue::Confirm() {
    if (!InRefusalWindow()) return true;
    const uint64_t straysBefore = strayTotal_;
    Entry *check = WriteCheck();
    if (check == nullptr) return false;
    const uint64_t seq = check->seq;
    if (!WaitFor(seq, false, Clock::time_point::max())) {
        GiveUpThrough(seq);
        Note("answer not proven its own: the check after it was not answered");
        // The OK may have been another's code, and the command's own answer may still come.
        uncertainAfter_ = std::max(uncertainAfter_, seq);
        BecomeUncertain("an answer not proven its own");
        return false;
    }
    if (strayTotal_ != straysBefore || uncertain_) {
        Note("answer not proven its own: another final code came before the check's");
        return false;
    }
    return true;
}

void Dialogue::Prompted() {
    Entry *entry = Current();
    if (entry != nullptr) entry->promptOpen = true;
}

bool Dialogue::SendText(const char *text, int32_t length, int32_t timeoutMs) {
    const bool whole = LinkWrite(link_, text, length, timeoutMs) == length &&
                       LinkWrite(link_, &kCtrlZ, 1, timeoutMs) == 1;
    if (!whole) {
        CancelText();
        return false;
    }
    Entry *entry = Current();
    if (entry != nullptr) entry->promptOpen = false;
    return true;
}

void Dialogue::CancelText() {
    Escape(false);
}

void Dialogue::TimedOut() {
    currentSeq_ = 0;
}

void Dialogue::DialWritten() {
    dialPending_ = true;
    dialWritten_ = Clock::now();
    ++nextSeq_;
}

// --- Everything else the phone sends -------------------------------------------------------

void Dialogue::Take(const char *bytes, size_t count) {
    currentSeq_ = 0;  // no transaction runs
    if (count == 0) return;
    lastByte_ = Clock::now();
    silent_ = false;
    CodesFound codes;
    for (size_t i = 0; i < count; ++i) {
        const LineEvent event = lines_.Feed(bytes[i]);
        if (event.kind == LineEvent::Kind::Prompt) {
            // Nobody will send the text the phone now waits for.
            Escape(true);
            continue;
        }
        Verdict verdict = Verdict::Passing;
        OnLine(event, &verdict);
        if (event.kind != LineEvent::Kind::Final) continue;
        const size_t kind = static_cast<size_t>(event.code);
        switch (verdict) {
            case Verdict::DialResult:
                codes.dialResult = event.code;
                if (EndsCall(event.code) && codes.count[kind] < UINT16_MAX) ++codes.count[kind];
                break;
            case Verdict::CallEnd:
                if (codes.count[kind] < UINT16_MAX) ++codes.count[kind];
                break;
            case Verdict::Own:
            case Verdict::Settled:
            case Verdict::Stray:
            case Verdict::Passing:
                break;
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

// What a line is, for whoever reads it. The one place where a check's answer is recognised: a
// line holding a check's value, then a final code (unsolicited and empty lines may come between).
Dialogue::LineVerdict Dialogue::OnLine(const LineEvent &event, Verdict *finalVerdict) {
    switch (event.kind) {
        case LineEvent::Kind::None:
        case LineEvent::Kind::Prompt:
            return LineVerdict::None;
        case LineEvent::Kind::LineEnd:
            // An empty line goes with the line after it: the command's, or a check's answer.
            if (event.empty) return LineVerdict::Hold;
            valuePending_ = 0;
            if (currentSeq_ != 0) currentText_ = true;
            return LineVerdict::Keep;
        case LineEvent::Kind::CheckValue:
            valuePending_ = Bit(event.form);
            return LineVerdict::Hold;
        case LineEvent::Kind::Unsolicited: {
            const Entry *current = Current();
            if (current != nullptr && (current->owned & event.prefixBit) != 0) {
                valuePending_ = 0;
                currentText_ = true;
                return LineVerdict::Keep;
            }
            return LineVerdict::Drop;
        }
        case LineEvent::Kind::Final:
            break;
    }
    const bool afterValue = valuePending_ != 0;
    const Verdict verdict = OnFinal(event.code);
    if (finalVerdict != nullptr) *finalVerdict = verdict;
    switch (verdict) {
        case Verdict::Own:
        case Verdict::Passing:
            return LineVerdict::Keep;
        case Verdict::Settled:
        case Verdict::Stray:
            return afterValue ? LineVerdict::DropHeld : LineVerdict::Drop;
        case Verdict::DialResult:
        case Verdict::CallEnd:
            return LineVerdict::Drop;
    }
    return LineVerdict::Keep;
}

Dialogue::Verdict Dialogue::OnFinal(FinalCode code) {
    const Clock::time_point now = Clock::now();
    const uint8_t value = valuePending_;
    valuePending_ = 0;
    if (EndsDial(code)) lastFinal_ = now;

    if (value != 0 && EndsCommand(code)) {
        // A value's answer belongs to the oldest line still waiting that asks for that value:
        // answers come in order. A check given up before is older than any line still live.
        for (size_t n = 0; n < count_; ++n) {
            const Entry &entry = At(n);
            if ((entry.asks & value) == 0) continue;
            if (entry.kind == Kind::Command && !entry.live) continue;
            const Entry answered = entry;
            PopThrough(n, true);
            if (answered.kind == Kind::Check) {
                if (!form_) {
                    form_ = answered.asks == Bit(CheckForm::S3) ? CheckForm::S3 : CheckForm::Cmgf;
                    char note[96];
                    std::snprintf(note, sizeof note, "check: %s, answered with its value",
                                  CheckName(*form_));
                    Note(note);
                }
                if (uncertain_ && answered.seq >= uncertainAfter_) BackInStep();
                return Verdict::Settled;
            }
            if (code == FinalCode::Error) Refused(now);
            return answered.seq == currentSeq_ ? Verdict::Own : Verdict::Settled;
        }
        // Nobody asks for it: the answer of a check forgotten (or given up as one that may answer
        // with a bare code). The count is off by it.
        ++strays_;
        ++strayTotal_;
        uncertainAfter_ = std::max(uncertainAfter_, nextSeq_ - 1);
        BecomeUncertain("a check's answer no check waited for");
        return Verdict::Stray;
    }

    if (uncertain_) {
        // No count can be trusted: only a call's end still means something.
        return EndsCall(code) ? Verdict::CallEnd : Verdict::Passing;
    }

    // The oldest line that owes a bare code.
    size_t oldest = 0;
    while (oldest < count_ && !OwesBareCode(At(oldest))) ++oldest;
    if (oldest < count_) {
        const Entry &entry = At(oldest);
        const bool current = entry.seq == currentSeq_;
        switch (entry.kind) {
            case Kind::Dial:
                if (!EndsDial(code)) return Verdict::Passing;
                PopThrough(oldest, true);
                return Verdict::Settled;  // counted, not reported
            case Kind::Check:
                // A check of a form not known to carry its value: counted.
                if (!EndsCommand(code)) return EndsCall(code) ? Verdict::CallEnd : Verdict::Passing;
                PopThrough(oldest, true);
                return Verdict::Settled;
            case Kind::Command:
                if (entry.dialCommand ? !EndsDial(code) : !EndsCommand(code)) {
                    return EndsCall(code) && !entry.dialCommand ? Verdict::CallEnd
                                                                : Verdict::Passing;
                }
                if (code == FinalCode::Error) Refused(now);
                // An answer with text is the command's own for sure (a code one too many is a
                // bare one): every check written before it will not be answered any more.
                PopThrough(oldest, true, current && currentText_);
                return current ? Verdict::Own : Verdict::Settled;
        }
    }

    // Nothing is owed.
    if (dialPending_ && EndsDial(code)) {
        dialPending_ = false;
        if (code == FinalCode::Error) Refused(now);
        return Verdict::DialResult;
    }
    if (EndsCall(code)) return Verdict::CallEnd;
    if (!EndsCommand(code)) return Verdict::Passing;
    // One too many, from some line before: where a check waits for its value (a phone that
    // answers the check with it), or where nothing is owed at all.
    ++strays_;
    ++strayTotal_;
    // A phone that sends a second code for a refused command: after each refusal the answers
    // are confirmed for twice as long as this one took to come.
    if (lastRefusal_ != Clock::time_point{}) {
        const int64_t since = MsBetween(lastRefusal_, now);
        if (since < kRefusalWindowMaxMs) {
            secondCodes_ = true;
            refusalWindowMs_ = static_cast<int32_t>(
                std::clamp<int64_t>(std::max<int64_t>(since * 2, refusalWindowMs_),
                                    kRefusalWindowMs, kRefusalWindowMaxMs));
        }
    }
    uncertainAfter_ = std::max(uncertainAfter_, nextSeq_ - 1);
    BecomeUncertain("a final code no command waited for");
    return Verdict::Stray;
}

// --- The queue -------------------------------------------------------------------------------

Dialogue::Entry *Dialogue::Push(Kind kind) {
    if (count_ == kMaxEntries) {
        // Only a phone that ignores everything gets here: its oldest debt is forgotten, and with a
        // command's the count.
        const Entry oldest = At(0);
        PopThrough(0, false);
        if (oldest.kind != Kind::Check && oldest.live) {
            uncertainAfter_ = std::max(uncertainAfter_, oldest.seq + 1);
            BecomeUncertain("too many answers owed");
        }
    }
    Entry &entry = At(count_);
    entry = Entry{};
    entry.kind = kind;
    entry.seq = nextSeq_++;
    ++count_;
    return &entry;
}

// Entry n is settled, and so is every command or dial before it: answers come in order. A check
// before it is kept (unless checksToo): the final code that settled entry n may have been one too
// many, and the check's answer, should it come, must still be recognised by its value, not taken
// for a newer check's.
void Dialogue::PopThrough(size_t n, bool answered, bool checksToo) {
    if (n >= count_) return;
    if (answered && At(n).kind == Kind::Command) {
        const int32_t took = MsBetween(At(n).written, Clock::now());
        slowestMs_ = std::max(took, slowestMs_ - slowestMs_ / 8);
    }
    Entry kept[kMaxEntries];
    size_t keptCount = 0;
    for (size_t i = 0; i < count_; ++i) {
        if (i < n && At(i).kind == Kind::Check && !checksToo) kept[keptCount++] = At(i);
        if (i > n) kept[keptCount++] = At(i);
    }
    std::copy(kept, kept + keptCount, entries_);
    head_ = 0;
    count_ = keptCount;
}

// Checks whose time has passed are given up, with what they were to settle.
void Dialogue::ExpireChecks() {
    uint64_t expired = 0;
    const Clock::time_point now = Clock::now();
    for (size_t n = 0; n < count_; ++n) {
        const Entry &entry = At(n);
        if (entry.live && entry.kind == Kind::Check && CheckGiveUpAt(entry) <= now) {
            expired = entry.seq;
        }
    }
    if (expired != 0) GiveUpThrough(expired);
}

bool Dialogue::HasLive() const {
    for (size_t n = 0; n < count_; ++n) {
        if (OwesBareCode(At(n))) return true;
    }
    return false;
}

// The newest check still live that was written after every line that owes a code: the one whose
// answer can settle them.
Dialogue::Entry *Dialogue::LiveCheck() {
    Entry *found = nullptr;
    for (size_t n = 0; n < count_; ++n) {
        Entry &entry = At(n);
        if (entry.live && entry.kind == Kind::Check) {
            found = &entry;
        } else if (OwesBareCode(entry)) {
            found = nullptr;
        }
    }
    return found;
}

Dialogue::Entry *Dialogue::Current() {
    if (currentSeq_ == 0) return nullptr;
    for (size_t n = count_; n-- > 0;) {
        if (At(n).seq == currentSeq_) return &At(n);
    }
    return nullptr;
}

bool Dialogue::PromptMayBeOpen() const {
    for (size_t n = 0; n < count_; ++n) {
        if (At(n).promptOpen && At(n).seq != currentSeq_) return true;
    }
    return false;
}

void Dialogue::Escape(bool endLine) {
    // With a carriage return where the prompt is not known to be open: a phone that keeps a stray
    // ESC as the start of a line ends that line there, instead of spoiling the next one.
    static constexpr char kEscapeLine[] = {kEscape, '\r'};
    const int32_t length = endLine ? 2 : 1;
    WriteTrafficLine(link_, kMarkOut, kEscapeLine, static_cast<size_t>(length));
    link_.port->Write(kEscapeLine, length);
    for (size_t n = 0; n < count_; ++n) At(n).promptOpen = false;
}

void Dialogue::Note(const char *text) {
    WriteTrafficLine(link_, kMarkNote, text, std::strlen(text));
}

}  // namespace tarvo
