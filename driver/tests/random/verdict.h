// The verdict on one session: every answer the command's own or a failure, every status field
// its own or unknown, every dial result one the phone gave for that dial, every message
// reported at most once and as the phone holds it, the context back in step within the bound
// once the phone answers promptly; and the session's figures.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "session.h"

namespace tarvo::check {

enum class Wrong {
    Answer,         // a raw command's answer that is not its own
    StatusField,    // a status field holding another command's answer
    DialResult,     // a dial result the phone did not give for that dial
    Acknowledged,   // CellMute, CellSpVolume, CellHup: success without the command's own OK
    SmsRead,        // CellReadSms giving another location's message
    StorageCounts,  // CellSmsMemory giving counts that are not its own answer's
    Message,        // an announced message reported twice, or as no message the phone holds
    CallerNumber,   // a caller number no +CLIP gave
    NotInStep,      // not back in step within the bound once the phone answered promptly
    Context,        // no context, a lost line, a notification after the close
};
constexpr int kWrongKinds = 10;
const char *wrongName(Wrong kind);

struct Finding {
    Wrong kind = Wrong::Answer;
    int exportId = 0;        // the export it is about; 0 when none
    Clock::time_point at{};  // where its transcript is worth reading: the cause is near
    std::string text;
};

struct Figures {
    int sessions = 0;
    int sessionsWrong = 0;
    int sessionsOpened = 0;
    std::array<int, kExportKinds> exports{};
    std::array<int, kExportKinds> succeeded{};  // returned 1
    std::array<int, kExportKinds> failed{};     // returned 0: refused, timed out, not sent
    std::array<int, kWrongKinds> wrong{};
    int fieldsOwn = 0;
    int fieldsUnknown = 0;
    int messagesAnnounced = 0;
    int messagesReported = 0;  // distinct messages reported as the phone holds them
    int phoneLines = 0;
    int linesIgnored = 0;  // by the phone's choice, the check's form "none" included
    int linesDropped = 0;  // started by an ESC
    int secondCodes = 0;
    int backInStepCount = 0;
    int neverInStep = 0;
    int overBound = 0;
    std::vector<milliseconds> backInStep;
    milliseconds longestExport{0};
    milliseconds longestSession{0};
    uint64_t longestSessionSeed = 0;
    milliseconds longestClose{0};

    void add(const Figures &other);
    int exportsTotal() const;
    int wrongTotal() const;
};

struct Verdict {
    std::vector<Finding> findings;
    Figures figures;
};

// stepBound: the longest the context may take to answer its own command again once the phone
// answers promptly.
Verdict judge(const SessionResult &session, milliseconds stepBound);

}  // namespace tarvo::check
