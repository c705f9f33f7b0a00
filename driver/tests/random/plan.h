// The series of exports a session runs against its random phone, drawn from the session's
// seed: raw commands with random time-outs, status, dials with their hang-ups, mute, speaker
// level, message reads and storage counts, back to back or a little apart.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::check {

enum class ExportKind {
    Command,    // CellCommand of a command the phone names in its answer
    Status,     // CellPhoneStatus
    Dial,       // CellDial, then a wait for its result
    HangUp,     // CellHup, after every dial
    Mute,       // CellMute
    Volume,     // CellSpVolume
    ReadSms,    // CellReadSms of SM
    SmsMemory,  // CellSmsMemory of SM
};
constexpr int kExportKinds = 8;
const char *exportName(ExportKind kind);

struct Step {
    ExportKind kind = ExportKind::Command;
    std::string command;                      // Command: the command line, unique in the session
    int32_t timeoutMs = 0;                    // Command: the caller's time-out
    int32_t value = 0;                        // Mute: 0 or 1; Volume: the level; ReadSms: the index
    std::string number;                       // Dial: the number, unique in the session
    std::chrono::milliseconds resultWait{0};  // Dial: how long to wait for the result
    std::chrono::milliseconds pauseAfter{0};
};

// `exports` steps; a dial counts one (its hang-up goes with it). Every command and number
// carries the step's number, so that no two steps send the same.
std::vector<Step> drawPlan(uint64_t seed, int exports);

// The command the session sends while its phone hangs, before the phone is calmed: a raw
// command with a random time-out, numbered after the plan's steps.
Step drawStall(uint64_t seed, int exports);

}  // namespace tarvo::check
