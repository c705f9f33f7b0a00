// The state of the AT dialogue with the phone, kept in this one place, so that every command gets
// its own answer or fails.
//
// What V.250 guarantees is the order of answers, not their content: a phone answers one command
// line at a time, each with one final result code. So the codes can be counted, and the driver
// keeps the lines that still owe theirs in one queue, oldest first. Counting is exact only as long
// as every debt is settled by a code the phone sent. Once a debt is forgiven by time, or a code
// turns up that no line owes, the count may be off in either direction, and only an answer whose
// content the driver chose can set it right: a check, a read whose value the driver knows
// ("ATS3?", answered "013"; or "AT+CMGF?", answered "+CMGF: 0", where a phone answers "ATS3?"
// with a bare OK). Until such a value is seen, nothing but the check is written.
//
// States
//   InStep     nothing owed, the count proven: a command line may go out at once.
//   Owed       lines wait for their final codes (a command that timed out, a check); the count
//              is still exact, so codes are counted off the queue, oldest first.
//   Uncertain  an owed answer was given up, or a final code came that no line owed: no count
//              can be trusted. Only the check is written, and bare final codes settle nothing.
//
// Transitions
//   InStep    --command written-----------------------------> Owed (the command is current)
//   Owed      --final code counted off the queue's last line--> InStep
//   Owed      --a check's value, then its final code----------> lines up to the check settled;
//                                                              InStep when none is left
//   Owed      --a check's time passed without its value-------> the check and every line before
//                                                              it given up: Uncertain when a
//                                                              command or dial was among them,
//                                                              else InStep
//   InStep,
//   Owed      --a final code no line can own (a stray, or a
//               bare code where a check's value was due)------> Uncertain
//   Uncertain --the value of a check written after the cause--> InStep
// A check's value belongs to the oldest line still waiting that asks for that value: checks
// given up are remembered, so that their late answers are recognised by value wherever they
// land, and a command that asks for the same value (a host's own "ATS3?") is counted with them.
// A command's own final code shows that every check written before it will not be answered any
// more, and they are forgotten.
//
// A phone that sends a second final code for one command (an empty location refused with ERROR,
// then OK a moment later) cannot be told from one that answers the next command, unless the
// driver looks. So after a refusal:
// - the next line is a check: a second code that comes as that line comes in lands where the
//   check's value is due, and is seen as one too many;
// - a command answered with a bare OK within the refusal window (1 s, longer for a phone seen to
//   send second codes: twice the delay it showed, up to 10 s) is confirmed by a check before its
//   answer counts; when another final code comes before the check's value, or the check gets no
//   answer, the command fails and the dialogue is uncertain. (An answer with text before its OK
//   cannot have begun with such a code.)
// - a dial is not written inside the window, and once the phone has sent a second code, no line
//   is: the window is waited out, so that a second code comes while nothing is owed.
//
// Before a command line goes out while the phone may be waiting for a message's text (a command
// that prompts timed out, or its prompt was not followed by text), ESC and a carriage return go
// first: a phone at its "> " prompt drops the text, and one that is not (some keep a stray ESC as
// the start of the next line) ends that line there. ESC goes nowhere else. A "> " prompt that
// turns up outside a transaction that waits for one is answered the same way at once.
//
// Waits. An export that finds the dialogue out of step writes the check (unless one is still
// waiting) and waits for it until the check's time passes: in the Owed state twice the longest
// read time-out of the owed commands since the check (or, once the phone has answered something,
// twice the longest it lately took), at least kPatienceMinMs and at most kPatienceMaxMs; in the
// Uncertain state twice the phone's slowest recent answer within the same bounds, or only
// kSilentPatienceMs when the phone has said nothing at all since its last check was given up.
// Then the export either runs or fails without writing its command. The monitor never waits: it
// writes the check when it has work of its own (messages to read, a call to poll) and holds that
// work until the dialogue is in step.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "line_scanner.h"

namespace tarvo {

struct SerialLink;

// The final codes the dialogue found, as whole lines, in bytes read outside any transaction.
struct CodesFound {
    // The one that is the result of the dial the phone was given, or FinalCode::None. Only the
    // dialogue decides which code that is: the first one no other line owes.
    FinalCode dialResult = FinalCode::None;
    // How many of each kind that no line owed (indexed by FinalCode): calls that ended.
    uint16_t count[kFinalCodeKinds] = {};
};

class Dialogue {
  public:
    using Clock = std::chrono::steady_clock;

    enum class State : uint8_t { InStep, Owed, Uncertain };

    static constexpr char kCheckS3[] = "ATS3?\r";
    static constexpr char kCheckCmgf[] = "AT+CMGF?\r";
    static constexpr int32_t kCheckTimeoutMs = 500;  // the check's own read time-out
    static constexpr int32_t kSettleMs = 20;         // USB serial adapters pass bytes every 16 ms
    static constexpr int32_t kDrainMaxMs = 100;
    static constexpr int32_t kPatienceMinMs = 1000;
    static constexpr int32_t kPatienceMaxMs = 6000;
    static constexpr int32_t kSilentPatienceMs = 300;
    static constexpr int32_t kRefusalWindowMs = 1000;
    static constexpr int32_t kRefusalWindowMaxMs = 10000;
    // A dial whose result is still owed when another line must go out (its hang-up, or the
    // monitor's after kDialResultWait): its result is counted, not reported.
    static constexpr int32_t kAbandonedDialTimeoutMs = 500;
    static constexpr char kEscape = 0x1B;
    // Checks one export writes at most before it gives up on the dialogue.
    static constexpr int kChecksPerSettle = 2;

    explicit Dialogue(SerialLink &link) : link_(link) {}
    Dialogue(const Dialogue &) = delete;
    Dialogue &operator=(const Dialogue &) = delete;

    State Now() const;
    // Grows whenever a check is written or the state turns uncertain or back in step: whoever
    // held work back for the dialogue looks again. Any thread.
    uint32_t Changes() const { return changes_.load(std::memory_order_relaxed); }
    // A command line may go out: nothing owed, the count proven, no dial waiting for its result.
    bool InStep() const { return Now() == State::InStep && !dialPending_; }

    // --- Before a line goes out --------------------------------------------------------------
    // HangUp: the hang-up goes out whatever the state (a call must end when the operator says
    // so); its own answer counts only where the count is exact.
    enum class Purpose : uint8_t { Command, Dial, HangUp };
    // Reads what waits on the line, then brings the dialogue in step as described above. True
    // when the line may go out; false when the dialogue could not be brought in step in time, or
    // the link is closing. From inside a notification of the monitor's handling (a command sent
    // by a callback) nothing is waited for: true only when the dialogue is in step already. For
    // a dial also the refusal window is waited out.
    bool Settle(Purpose purpose = Purpose::Command);
    // For the monitor, which never waits: writes the check when the dialogue is out of step and
    // no check waits, and gives up what has waited too long. Returns when to call again, or
    // nothing when the dialogue is in step.
    std::optional<Clock::time_point> Advance();
    // Once, after the initialisation dialogue: finds the check this phone answers with its
    // value ("ATS3?", else "AT+CMGF?"), and says in the traffic log which one.
    void LearnCheck();

    // --- A command's transaction -------------------------------------------------------------
    // The command line has been written (Settle said it may).
    void Written(const char *command, int32_t readTimeoutMs);

    // What one line of the transaction's answer is for the caller's copy of it.
    enum class LineVerdict : uint8_t {
        None,      // inside a line
        Keep,      // the command's own text
        Hold,      // a check's value, or an empty line: the command's own unless what follows
                   // shows it is a check's answer
        Drop,      // not the command's: an unsolicited line
        DropHeld,  // the answer of a check given up before (held value line and final code)
    };
    struct Seen {
        LineEvent event;
        LineVerdict verdict = LineVerdict::None;
        // A final code that the count gives to the command whose transaction runs.
        bool own = false;
    };
    // One byte read inside the transaction.
    Seen Read(char byte);
    // The transaction ended on an own OK: true when its answer may count. Within the refusal
    // window the answer is confirmed by a check first (see above).
    bool Confirm();
    // The transaction ended on the "> " prompt it waited for: the phone waits for the text.
    void Prompted();
    // The text after the prompt, then Ctrl-Z; false (and the text cancelled with ESC) when the
    // line does not take all of it.
    bool SendText(const char *text, int32_t length, int32_t timeoutMs);
    // The phone is told with ESC to forget the text it waits for; the command's final code (if
    // it sends one) is still owed.
    void CancelText();
    // The transaction ended without its final code: the command owes its answer.
    void TimedOut();

    // --- The dial -------------------------------------------------------------------------------
    // The dial command has been written: its result is the monitor's (see Take).
    void DialWritten();

    // --- Everything else the phone sends --------------------------------------------------------
    // Bytes read outside any transaction (by the monitor, or waiting before a command): their
    // final codes are counted or end a dial, then they get the monitor's handling.
    void Take(const char *bytes, size_t count);

  private:
    enum class Kind : uint8_t { Command, Check, Dial };
    struct Entry {
        Kind kind = Kind::Command;
        bool live = true;          // a check given up stays, not live, for its late value
        bool promptOpen = false;   // the phone may be waiting for its text
        bool mayPrompt = false;    // a command that shows "> " and waits for text
        bool dialCommand = false;  // a host's own "ATD...": call results are its answer
        bool expectValue = false;  // a check of a form the phone answers with its value
        uint8_t asks = 0;          // bit n: asks for the value of CheckForm n
        uint64_t seq = 0;          // in writing order
        Clock::time_point written{};
        int32_t readTimeoutMs = 0;
        uint16_t owned = 0;  // the unsolicited lines that are its own answer (line_scanner.h)
    };
    static constexpr size_t kMaxEntries = 16;

    // What one final code is.
    enum class Verdict : uint8_t {
        Own,         // the current command's
        Settled,     // an owed line's, or a check's value
        DialResult,  // the result of the dial
        CallEnd,     // a call's end no line owes
        Stray,       // no line owes it
        Passing,     // not a code that ends the oldest line
    };
    Verdict OnFinal(FinalCode code);
    LineVerdict OnLine(const LineEvent &event, Verdict *finalVerdict);

    Entry *Push(Kind kind);
    void PopThrough(size_t n, bool answered, bool checksToo = false);
    Entry &At(size_t n) { return entries_[(head_ + n) % kMaxEntries]; }
    const Entry &At(size_t n) const { return entries_[(head_ + n) % kMaxEntries]; }
    static bool OwesBareCode(const Entry &entry);
    void ExpireChecks();
    bool HasLive() const;
    Entry *LiveCheck();
    Entry *Current();

    void TakeWaiting();
    void AbandonDial();
    Entry *WriteCheck(std::optional<CheckForm> form = {});
    Clock::time_point CheckGiveUpAt(const Entry &check) const;
    void GiveUpThrough(uint64_t seq);
    // Reads until the check is answered (or, untilInStep, the dialogue is in step), or its time
    // or `until` has passed; false in the last case.
    bool WaitFor(uint64_t checkSeq, bool untilInStep, Clock::time_point until);
    void BecomeUncertain(const char *why);
    void BackInStep();
    void Refused(Clock::time_point now);
    bool InRefusalWindow() const;
    void WaitOutRefusalWindow();
    bool PromptMayBeOpen() const;
    void Escape(bool endLine);
    void Note(const char *text);

    SerialLink &link_;
    LineScanner lines_;
    Entry entries_[kMaxEntries];
    size_t head_ = 0;
    size_t count_ = 0;
    uint64_t nextSeq_ = 1;
    uint64_t currentSeq_ = 0;   // the command whose transaction runs, while it is owed; 0: none
    bool currentText_ = false;  // its answer so far has a line of text
    // The last line with text held a check's value (bit n: of CheckForm n): the next final code
    // is the answer of whoever asked for it.
    uint8_t valuePending_ = 0;

    bool uncertain_ = false;
    uint64_t uncertainAfter_ = 0;  // a check written after this line proves the dialogue in step
    Clock::time_point uncertainSince_{};
    std::optional<CheckForm> form_;  // the check this phone answers with its value
    uint32_t checksWritten_ = 0;

    bool dialPending_ = false;
    Clock::time_point dialWritten_{};

    Clock::time_point lastFinal_{};    // when the phone last gave a final code
    Clock::time_point lastByte_{};     // when the phone last sent anything
    int32_t slowestMs_ = 0;            // the longest it lately took to answer a command
    bool silent_ = false;              // nothing at all since the last check was given up
    Clock::time_point lastRefusal_{};  // when a command (or a dial) was last refused
    int32_t refusalWindowMs_ = kRefusalWindowMs;
    bool secondCodes_ = false;        // the phone has sent a second final code after a refusal
    bool refusedSinceCheck_ = false;  // a refusal came after the last check was written
    uint64_t strays_ = 0;             // final codes no line owed, not yet noted
    uint64_t strayTotal_ = 0;         // all of them, and bare codes where a check's value was due
    std::atomic<uint32_t> changes_{0};
};

}  // namespace tarvo
