// A phone with seeded random behaviour on a pseudo-terminal: the instrument that tests a
// driver's promise that every command gets its own answer or a failure, at every timing.
//
// Like SimPhone it shares no code with the driver. Each session's phone is drawn from a seed
// (RandomProfile): how it answers the check "ATS3?" (013, 13, a bare OK, ERROR,
// "+CME ERROR: <n>" or not at all), whether an ESC outside a prompt starts a line it drops (as
// oFono's phonesim does), and how often it answers late (seconds past any caller's time-out),
// slowly, not at all, with a refusal, with a second final code after a refusal ("OK" as the
// next command line comes in, or 0.3 s later at the most), and how often it puts unsolicited
// lines (RING with +CLIP, +CMTI, +CREG: <stat>, NO CARRIER while a call is up) inside and
// between its answers. It answers one command line at a time, in order, as V.250 phones do: a
// late answer holds back the answers of the lines that follow it.
//
// Every answer names its command instance, so that a checker can tell whose answer a caller
// got: a command it does not know (a caller's own command) is answered with the line
// `<name>: "<command line>",<serial>`; the status commands with values unique to their line
// (AT+CGMI "Maker-<serial>", AT+CGMM "Model-<serial>", AT+CGSN and AT+CIMI digits ending in
// the serial, AT+CGMR "Revision: Rev-<serial>", AT+CNUM "+79<serial>", AT+COPS? "Op-<serial>",
// AT+CSQ and AT+CBC pairs of numbers used once a session, AT+CREG? a random <stat>); a dial
// with one of OK, BUSY, NO CARRIER, NO ANSWER and ERROR; a message it announces carries its
// own number and text. lines() is the ledger of what it received and answered, and when.
//
// The phone's decisions for a command line depend on the seed, the line's text and how often
// the same text came before, not on what else the driver sent: the same seed gives the same
// fates to the same commands whatever checks a driver adds.
//
// All member functions may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::sim {

// splitmix64: the same series from a seed with every standard library (the distributions of
// <random> are not specified to the bit).
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next();
    uint64_t below(uint64_t bound);  // 0 to bound - 1; 0 for a bound of 0
    int between(int low, int high);  // low to high, both included
    bool perMille(int chance) { return static_cast<int>(below(1000)) < chance; }

  private:
    uint64_t state_;
};

// A seed for a part of the work drawn from two numbers (a session's seed and a salt).
uint64_t mixSeed(uint64_t a, uint64_t b);

// How the phone answers the check "ATS3?".
enum class CheckForm {
    Value013,  // "013", then OK, as V.250 shows an S-parameter
    Value13,   // "13", then OK
    BareOk,    // OK alone, as phonesim
    Error,     // ERROR
    CmeError,  // "+CME ERROR: <n>"
    Silent,    // no answer at all
};
constexpr int kCheckForms = 6;
const char *checkFormName(CheckForm form);  // "013", "13", "ok", "error", "cme-error", "none"
std::optional<CheckForm> checkFormNamed(std::string_view name);

// The behaviours a session may draw, as bits of a set; each can be left out, to find which
// one a fault needs.
enum Behaviour : uint32_t {
    BehaviourLate = 1u << 0,         // an answer seconds after any caller's time-out
    BehaviourSlow = 1u << 1,         // an answer up to 1.5 s after the command
    BehaviourIgnore = 1u << 2,       // no answer at all
    BehaviourRefuse = 1u << 3,       // ERROR or "+CME ERROR: <n>" to a command it knows
    BehaviourSecondCode = 1u << 4,   // "OK" after a refusal: with the next line, or 0.3 s later
    BehaviourUnsolicited = 1u << 5,  // unsolicited lines between answers
    BehaviourInside = 1u << 6,       // unsolicited lines inside answers
    BehaviourEscape = 1u << 7,       // an ESC outside a prompt starts a line that is dropped
    BehaviourCheckForms = 1u << 8,   // the check answered in every form, not only "013"
};
constexpr uint32_t kAllBehaviours = (1u << 9) - 1;
// "late,slow,ignore,refuse,second-code,unsolicited,inside,escape,check-forms" and back; a list
// naming anything else gives none.
std::string behaviourNames(uint32_t behaviours);
std::optional<uint32_t> behavioursNamed(std::string_view list);

// What one session's phone is like, drawn from its seed (drawProfile()).
struct RandomProfile {
    CheckForm check = CheckForm::Value013;
    int cmeError = 4;  // the number of its "+CME ERROR" check answer
    bool escapeStartsLine = false;
    // Chances per command line, in thousandths.
    int late = 0;
    int slow = 0;
    int ignore = 0;
    int refuse = 0;
    int secondCode = 0;  // of a refusal
    int inside = 0;      // of an unsolicited line inside the answer
    // Mean pause between unsolicited lines; 0: none.
    std::chrono::milliseconds unsolicitedEvery{0};
    std::chrono::milliseconds maxLate{10000};  // the latest a late answer comes

    std::string describe() const;  // one line, for a report
};

struct RandomPhoneOptions {
    uint64_t seed = 1;
    uint32_t behaviours = kAllBehaviours;
    // The latest a late answer comes after its command (at least 1 s).
    std::chrono::milliseconds maxLate{10000};
    std::optional<CheckForm> check{};        // this form in place of a drawn one
    std::optional<bool> escapeStartsLine{};  // this in place of a drawn one
    // This profile in place of one drawn from the seed (the seed still draws each line's fate
    // and the content of the answers).
    std::optional<RandomProfile> profile{};
    // Only for testing a checker: a command the phone does not know is answered with the
    // previous such command's line, and AT+CGMI with the previous AT+CGMI's maker (the ledger
    // keeps the value that would have been right): a phone that gives answers to the wrong
    // commands, which a checker must see.
    bool misattribute = false;
};

RandomProfile drawProfile(const RandomPhoneOptions &options);

using RandomClock = std::chrono::steady_clock;

// What the phone made of one command line.
enum class Fate {
    Answered,   // an answer is on its way or out
    Ignored,    // no answer, ever
    Dropped,    // an ESC started the line: not understood, not answered
    NoCommand,  // no "AT" in it: nothing to answer
};

// One line the phone received and what it did with it: the ledger a checker reads.
struct LineRecord {
    int serial = 0;  // from 1, in the order received
    int epoch = 0;   // the export it came in (beginExport), 0 outside exports
    RandomClock::time_point received{};
    std::string line;     // as received, without its "\r"
    std::string command;  // the line from its "AT" on (dropped or not); empty without one
    Fate fate = Fate::Answered;
    std::string answer;  // every byte of its answer, unsolicited lines inside it included
    std::string final;   // its final result: "OK", "ERROR", "+CME ERROR: 3", "BUSY" ...
    // What the answer tells, in the form a checker compares with what the driver gave: the text
    // of an identity ("Maker-12"), "<rssi>,<ber>" of AT+CSQ, "<stat>" of AT+CREG?,
    // "<bcs>,<level>" of AT+CBC, "<used>,<total>" of a storage selected, the message read
    // ("<number> <text>").
    std::string value;
    bool secondCode = false;  // an "OK" follows its refusal
    RandomClock::time_point due{};
    // When the write that carried its final result began: no reader had it earlier.
    std::optional<RandomClock::time_point> written;
    std::optional<RandomClock::time_point> secondWritten;
};

// A message in the phone's SM: the first two were there from the start, the others it
// stored and announced with +CMTI.
struct StoredMessage {
    int id = 0;
    int index = 0;       // its location in SM
    std::string number;  // the originator's digits, without '+'
    std::string text;
    std::optional<RandomClock::time_point> announced;  // when the write of its +CMTI began
};

// One entry of the phone's transcript: '<' a line from the client, '>' bytes to it, '#' a note
// (a phase, an export's start and end).
struct TranscriptEntry {
    RandomClock::time_point at{};
    char direction = '#';
    std::string text;  // control characters shown as \r, \n, \x1B
};

class RandomPhone {
  public:
    explicit RandomPhone(RandomPhoneOptions options);
    ~RandomPhone();  // stops and joins the phone's thread, closes the pseudo-terminal

    RandomPhone(const RandomPhone &) = delete;
    RandomPhone &operator=(const RandomPhone &) = delete;

    const std::string &devicePath() const;
    const RandomProfile &profile() const;
    uint64_t seed() const;
    RandomClock::time_point started() const;

    // The phone starts sane, as for the initialisation: every line answered at once and truly
    // (the check in its form, ESC as drawn). beginFaults() lets the profile loose, stall()
    // hangs it, calm() makes it prompt.
    void beginFaults();
    // From now on every line goes unanswered, as on a phone that hangs, until calm(); what is
    // already due still goes out.
    void stall();
    // From now on no fault and no unsolicited line: every line that comes is answered at once
    // (after what is already due: late answers and second codes still go out as drawn).
    // Returns when the last output already due goes out; from then on the phone is prompt.
    RandomClock::time_point calm();

    // The lines received from now on belong to export `id` (LineRecord::epoch), up to
    // endExport(). What the client wrote before is taken first, so that it does not count.
    void beginExport(int id);
    void endExport();
    // True as soon as a command line equal to `line` has come (at any time, whatever preceded
    // its "AT"); false after timeout.
    bool waitForLine(std::string_view line, std::chrono::milliseconds timeout) const;

    std::vector<LineRecord> lines() const;
    std::vector<StoredMessage> messages() const;
    std::vector<std::string> callerNumbers() const;  // the numbers its +CLIP lines gave
    std::vector<TranscriptEntry> transcript() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A transcript entry or a ledger line as one printable line: control characters escaped.
std::string printable(std::string_view bytes);

}  // namespace tarvo::sim
