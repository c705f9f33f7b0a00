// The state of the AT dialogue with the phone, kept in this one place: which command lines
// still owe their final result code, whether the phone may be waiting for a message's text
// after its "> " prompt, and whether the dialogue is in step, so that every command gets its
// own answer.
//
// A phone answers one command line at a time and in order, each with one final result code.
// So every final code on the line belongs to some command that was written, the oldest one
// still waiting, and the codes can be counted. A transaction that ends without its final code
// (a time-out) leaves its command owed: its answer may still come, and must not be taken for
// the next command's. Before the next command the dialogue is brought back in step:
// - what is waiting on the line is read at once (without waiting when nothing is there, and
//   while bytes come, until kSettleMs pass without one, kDrainMaxMs at most); the final codes
//   in it settle owed commands, the rest gets the monitor's handling;
// - when answers are still owed, the check "ATS3?" is written (only one at a time) and its
//   answer and the owed ones are waited for. The dialogue is in step as soon as every owed
//   command and the check have their final codes, or the check's own answer is recognised by
//   its value (a line holding 13, then its final code): what came before it was the phone's
//   answer to commands it dropped. A phone that answers the check with a bare OK or a refusal
//   is counted like any other; one that ignores it is waited for by time;
// - an owed answer is given up when the phone has given no final code for a while: since the
//   check was written, for twice the longest read time-out of the owed commands (at least
//   kPatienceMinMs, at most kPatienceMaxMs); or, once it has answered something, for twice the
//   longest the phone has lately taken to answer a command (within the same bounds). Never
//   longer than kPatienceMaxMs after the check. A check given up is remembered: its answer,
//   recognised by its value, is passed over wherever it turns up later;
// - a phone that gave no final code at all before its owed answers were given up is "silent":
//   the commands after it are not held up by a check (the dialogue gives their owed answers up
//   at once) until the phone answers something again. A dial is not written to a silent phone
//   without a check first, and not at all when the phone does not answer the check.
// Before any command line goes out while the phone may be waiting for a message's text (a
// command that may prompt is owed, or its prompt was not followed by text), the dialogue
// writes ESC, so that the command is not taken for that text. A "> " prompt that turns up
// outside a transaction that waits for one is answered with ESC at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "line_scanner.h"

namespace tarvo {

struct SerialLink;

class Dialogue {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr char kCheck[] = "ATS3?\r";
    static constexpr int32_t kCheckTimeoutMs = 500;  // the check's own read time-out
    static constexpr int32_t kSettleMs = 20;         // USB serial adapters pass bytes every 16 ms
    static constexpr int32_t kDrainMaxMs = 100;
    static constexpr int32_t kPatienceMinMs = 1000;
    static constexpr int32_t kPatienceMaxMs = 6000;
    // A dial whose result is still owed when a command other than its hang-up must go out (the
    // monitor after kDialResultWait): its result is counted, not reported.
    static constexpr int32_t kAbandonedDialTimeoutMs = 500;
    static constexpr char kEscape = 0x1B;

    explicit Dialogue(SerialLink &link) : link_(link) {}
    Dialogue(const Dialogue &) = delete;
    Dialogue &operator=(const Dialogue &) = delete;

    // Before a command line is written: brings the dialogue back in step as described above.
    // From inside a notification of the monitor's handling (a command sent by a callback) it
    // only cancels a prompt: the command's own reading then passes over the owed answers, and
    // a dial is refused (false) while any are owed. With forDial, a silent phone is checked
    // first. False when the link is closing.
    bool Settle(bool forDial = false);
    // The phone has given no final code since answers it owed were given up.
    bool Silent() const { return silent_; }
    // No answer is owed and no dial waits for its result.
    bool InStep() const { return count_ == 0 && !dialPending_; }

    // --- A command's transaction -------------------------------------------------------------
    // The command line has been written. mayPrompt: it may show "> " and wait for text.
    void Written(const char *command, bool mayPrompt, int32_t readTimeoutMs);

    struct Byte {
        LineEvent event;
        // The byte belongs to the late answer of an earlier command, not to this one's.
        bool earlier = false;
        // With a Final event: the final code that ended the answer of a check given up before;
        // the answer since the line holding its value is none of this command's.
        bool lostCheck = false;
    };
    // One byte read inside the transaction: what it is, and whose.
    Byte Read(char byte);
    // The transaction ended on a code its caller accepted.
    void Answered();
    // The transaction ended on the "> " prompt it waited for: the phone waits for the text.
    void Prompted();
    // The text after the prompt, then Ctrl-Z; false (and the text cancelled with ESC) when the
    // line does not take all of it.
    bool SendText(const char *text, int32_t length, int32_t timeoutMs);
    // The phone is told with ESC to forget the text it waits for; the command's final code
    // (if it sends one) is still owed.
    void CancelText();
    // The transaction ended without its final code: the command owes its answer.
    void TimedOut();

    // --- The dial -------------------------------------------------------------------------------
    // The dial command has been written: its result is the monitor's (see Take).
    void DialWritten();
    // The dial is hung up before its result came: whatever the phone says of it now (a call
    // result passes unnoticed in the hang-up's answer) is no answer to anything.
    void ForgetDial() { dialPending_ = false; }

    // --- Everything else the phone sends --------------------------------------------------------
    // Bytes read outside any transaction (by the monitor, or waiting before a command): their
    // final codes settle owed answers or end a dial, then they get the monitor's handling.
    void Take(const char *bytes, size_t count);

  private:
    struct Entry {
        Clock::time_point written{};
        int32_t readTimeoutMs = 0;
        bool check = false;           // the dialogue's own "ATS3?"
        bool asksCheckValue = false;  // a command that asks S3 itself: its answer looks the same
        bool dial = false;            // a dial whose result is counted, not reported
        bool promptOpen = false;      // the phone may be waiting for its text
    };
    static constexpr size_t kMaxEntries = 8;
    static constexpr uint32_t kMaxLostChecks = 8;

    enum class Verdict : uint8_t {
        Current,     // ended the answer of the command whose transaction runs
        Earlier,     // ended an owed answer
        LostCheck,   // the answer of a check given up before
        DialResult,  // the result of the dial
        Stray,       // no command waits for it
        Passing,     // not the kind of code the oldest owed command ends with
    };

    Verdict OnFinal(FinalCode code, bool afterCheckValue);
    void Push(const Entry &entry);
    void PopFront(bool answered);
    Entry &Front() { return entries_[head_]; }
    Entry &At(size_t n) { return entries_[(head_ + n) % kMaxEntries]; }
    size_t Owed() const { return count_ - (current_ ? 1 : 0); }

    void TakeWaiting();
    void AbandonDial();
    bool WriteCheck();
    void WaitForOwed(Clock::time_point checkWritten);
    Clock::time_point GiveUpAt(Clock::time_point checkWritten);
    void GiveUp(Clock::time_point since);
    bool PromptMayBeOpen();
    void Escape();
    void Note(const char *text);

    SerialLink &link_;
    LineScanner lines_;
    Entry entries_[kMaxEntries];
    size_t head_ = 0;
    size_t count_ = 0;
    bool current_ = false;  // the newest entry is the command whose transaction runs
    bool dialPending_ = false;
    Clock::time_point dialWritten_{};
    bool silent_ = false;
    uint32_t lostChecks_ = 0;
    Clock::time_point lastAnswer_{};  // when the phone last gave a final code
    int32_t slowestMs_ = 0;           // the longest it lately took to answer a command
    uint64_t strays_ = 0;             // final codes no command waited for, not yet noted
};

}  // namespace tarvo
