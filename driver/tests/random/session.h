// One session: a random phone, a context opened on it through the public C interface, the
// session's plan run against it, a command the phone hangs on, then the phone made prompt and
// the context probed until a command has its own answer again. Everything that happened is
// kept for the verdict: what each export returned and when, every notification, and the
// phone's ledger and transcript.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plan.h"
#include "tarvo/tarvo.h"
#include "tarvo_sim/random_phone.h"

namespace tarvo::check {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct SessionOptions {
    sim::RandomPhoneOptions phone;  // its seed is the session's
    int exports = 20;
    // When set, the plan's steps stop once the session has run this long since the context
    // opened (a phone that leaves many commands unanswered makes each of them cost seconds);
    // the stall, the calm and the probes follow as ever.
    std::optional<milliseconds> budget;
    // How long the context may take to answer a command of its own again once the phone is
    // prompt, before the session gives up probing.
    milliseconds probeLimit{30000};
    int probesInStep = 3;    // commands run after the first one back in step
    std::string trafficLog;  // the driver's traffic log; empty for none
    // Called before each export with what it is, and with "" when the session is over (for a
    // watchdog); on the session's thread.
    std::function<void(const std::string &)> doing;
};

struct ExportRecord {
    int id = 0;  // from 1 in the session; the phone's epoch for its lines
    ExportKind kind = ExportKind::Command;
    std::string call;     // the call as a transcript shows it: CellCommand("AT+CPBR=3", 300 ms)
    std::string command;  // the command line it sends as its own, without "\r"; empty for status
    Clock::time_point start{};
    Clock::time_point end{};
    int32_t returned = -1;
    bool probe = false;     // run once the phone was prompt again
    std::string answer;     // Command: the answer
    PhoneStatus status{};   // Status
    SmsRecord sms{};        // ReadSms
    StorageInfo storage{};  // SmsMemory
    int dialStep = 0;       // HangUp: the id of its dial
};

struct Notice {
    Clock::time_point at{};
    int32_t event = -1;
    intptr_t param = 0;
    std::string text;       // EventCallerId: the number
    SmsRecord sms{};        // EventSms
    bool onCaller = false;  // raised on the session's own thread, inside an export
};

struct SessionResult {
    uint64_t seed = 0;
    sim::RandomProfile profile;
    std::string options;  // the options that replay it, as the long run takes them
    bool opened = false;
    Clock::time_point phoneStarted{};
    Clock::time_point opening{};   // InitializeCell called
    Clock::time_point openedAt{};  // and returned
    std::vector<ExportRecord> exports;
    std::vector<Notice> notices;
    int noticesAfterClose = 0;               // came after InvalidateCell returned
    Clock::time_point calmFrom{};            // from here on the phone answered promptly
    std::optional<milliseconds> backInStep;  // from calmFrom to the end of the first own answer
    milliseconds closeTook{0};
    Clock::time_point closedAt{};
    std::vector<sim::LineRecord> lines;
    std::vector<sim::StoredMessage> messages;
    std::vector<std::string> callerNumbers;
    std::vector<sim::TranscriptEntry> transcript;
};

SessionResult runSession(const SessionOptions &options);

// True when a raw command's answer names `command` in one of the phone's token lines.
bool namesCommand(const std::string &answer, const std::string &command);
// The commands the token lines of an answer name, in order.
std::vector<std::string> namedCommands(const std::string &answer);

}  // namespace tarvo::check
