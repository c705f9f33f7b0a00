/*
 * Draws what a session sends its phone from the seed and the number of exports alone, so that a
 * failing session can be replayed. drawPlan() and drawStall() each start a generator of their own
 * from the seed and a salt, and drawKind() takes its roll from the plan's generator. The draws
 * come in a fixed order, so adding, dropping or moving one changes the plans that known seeds
 * give.
 */
#include "plan.h"

#include <array>
#include <cstdio>

#include "tarvo_sim/random_phone.h"

namespace tarvo::check {
namespace {

using std::chrono::milliseconds;

constexpr uint64_t kPlanSalt = 0x706c616e;     // "plan"
constexpr uint64_t kStallSalt = 0x7374616c6c;  // "stall"

// How often each kind comes, in the order of ExportKind; HangUp comes with every dial only.
constexpr std::array<int, kExportKinds> kWeights{35, 12, 10, 0, 10, 10, 13, 10};

// A caller's time-out: mostly short of what slow answers take, sometimes generous.
constexpr std::array<int32_t, 8> kTimeouts{50, 150, 300, 500, 800, 1200, 2000, 3000};

// Takes each weight off the roll until the roll falls inside one. The weights add up to 100: a
// roll of 40 passes Command (35) with 5 left, which is below the 12 of Status. HangUp, with weight
// 0, is never drawn, since the roll is not negative when it gets there.
ExportKind drawKind(sim::Random &random) {
    int total = 0;
    for (int weight : kWeights) total += weight;
    int roll = static_cast<int>(random.below(static_cast<uint64_t>(total)));
    for (size_t i = 0; i < kWeights.size(); ++i) {
        if (roll < kWeights[i]) return static_cast<ExportKind>(i);
        roll -= kWeights[i];
    }
    return ExportKind::Command;
}

}  // namespace

const char *exportName(ExportKind kind) {
    switch (kind) {
        case ExportKind::Command:
            return "CellCommand";
        case ExportKind::Status:
            return "CellPhoneStatus";
        case ExportKind::Dial:
            return "CellDial";
        case ExportKind::HangUp:
            return "CellHup";
        case ExportKind::Mute:
            return "CellMute";
        case ExportKind::Volume:
            return "CellSpVolume";
        case ExportKind::ReadSms:
            return "CellReadSms";
        case ExportKind::SmsMemory:
            return "CellSmsMemory";
    }
    return "?";
}

std::vector<Step> drawPlan(uint64_t seed, int exports) {
    sim::Random random(sim::mixSeed(seed, kPlanSalt));
    std::vector<Step> plan;
    // The number of exports does not enter the draws, so a longer plan from the same seed begins
    // with the steps of a shorter one.
    for (int n = 1; n <= exports; ++n) {
        Step step;
        step.kind = drawKind(random);
        const std::string tag = std::to_string(n);
        switch (step.kind) {
            case ExportKind::Command:
                step.command = random.below(2) == 0 ? "AT+CPBR=" + tag : "AT+CPBF=\"R" + tag + "\"";
                step.timeoutMs = kTimeouts[random.below(kTimeouts.size())];
                break;
            case ExportKind::Dial: {
                char number[16];
                // Step 12 dials 89160000012. Even a ten-digit step number would fit the 16 bytes
                // with its terminator.
                std::snprintf(number, sizeof number, "8916%07d", n);
                step.number = number;
                step.resultWait = milliseconds(random.between(0, 3000));
                break;
            }
            case ExportKind::Mute:
                step.value = static_cast<int32_t>(random.below(2));
                break;
            case ExportKind::Volume:
                step.value = static_cast<int32_t>(random.below(5));
                break;
            case ExportKind::ReadSms:
                // The phone's first messages, those it announces and some empty locations.
                step.value = random.between(1, 5);
                break;
            case ExportKind::Status:
            case ExportKind::HangUp:
            case ExportKind::SmsMemory:
                break;
        }
        // Back to back, a moment apart, or apart long enough for the monitor to look.
        const uint64_t pause = random.below(10);
        step.pauseAfter = pause < 4   ? milliseconds(0)
                          : pause < 7 ? milliseconds(random.between(1, 50))
                                      : milliseconds(random.between(50, 500));
        plan.push_back(std::move(step));
    }
    return plan;
}

Step drawStall(uint64_t seed, int exports) {
    sim::Random random(sim::mixSeed(seed, kStallSalt));
    Step step;
    // The plan numbers its steps 1 to exports, so after 20 steps this is AT+CPBR=21 and differs
    // from every command of the plan.
    step.command = "AT+CPBR=" + std::to_string(exports + 1);
    step.timeoutMs = kTimeouts[random.below(kTimeouts.size())];
    return step;
}

}  // namespace tarvo::check
