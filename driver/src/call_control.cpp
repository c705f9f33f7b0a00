// Voice calls: dial, DTMF, hang up, microphone mute, loudspeaker level.
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "command_engine.h"
#include "operations.h"

namespace tarvo {
namespace {

constexpr int32_t kCallTimeoutMs = 2000;
constexpr int32_t kDialWriteTimeoutMs = 1000;
constexpr uint32_t kMaxSpeakerLevel = 4;

int32_t RunLocked(CellContext &cell, const char *command, int32_t readMs, int32_t writeMs) {
    std::lock_guard<CellLock> guard(cell.lock);
    return ExecCommand(*cell.link, command, nullptr, 0, kOkOrError, readMs, writeMs) == ResultOk
               ? 1
               : 0;
}

}  // namespace

bool IsDialString(const char *number) {
    if (number == nullptr || number[0] == '\0') return false;
    size_t length = 0;
    for (const char *p = number; *p != '\0'; ++p, ++length) {
        if (length == kMaxDialNumber) return false;
        if (!std::strchr("0123456789+*#ABCDabcd,TtPpWw!@", *p)) return false;
    }
    return true;
}

bool IsDtmfTone(char tone) {
    return tone != '\0' && std::strchr("0123456789*#ABCDabcd", tone);
}

int32_t DtmfTimeoutMs(int32_t duration) {
    if (duration <= 0) return 0;
    const int64_t ms = int64_t{duration} * 2000;
    return ms > kMaxDtmfTimeoutMs ? kMaxDtmfTimeoutMs : static_cast<int32_t>(ms);
}

int32_t Dial(CellContext &cell, const char *number) {
    if (!IsDialString(number)) return 0;
    char command[100];
    const int length = std::snprintf(command, sizeof command, "ATD%s;\r", number);
    std::lock_guard<CellLock> guard(cell.lock);
    if (cell.callState.load() != kNoCall) return 0;
    // Whatever waits on the line is no answer to the dial, and a late answer of an earlier
    // command (or a second final code of a refused one) must not be taken for its result: the
    // dial goes out only with the dialogue in step, past the refusal window.
    Dialogue &dialogue = cell.link->dialogue;
    if (!dialogue.Settle(Dialogue::Purpose::Dial)) return 0;
    // A result that came meanwhile ended a call the driver did not know of: still no dial.
    if (cell.callState.load() != kNoCall) return 0;
    // The answer is the monitor's: it moves the call on and reports the outcome.
    LinkWrite(*cell.link, command, length, kDialWriteTimeoutMs);
    dialogue.DialWritten();
    cell.dialledAt = std::chrono::steady_clock::now();
    cell.callState.store(kDialling);
    return 1;
}

int32_t Dtmf(CellContext &cell, int32_t tone, int32_t duration) {
    if (cell.callState.load() != kNoCall) return 0;
    const char character = static_cast<char>(tone & 0xFF);
    if (!IsDtmfTone(character)) return 0;
    // The duration is in tenths of a second; no phone plays one outside this range.
    if (duration < 0 || duration > kMaxDtmfDuration) return 0;
    char command[32];
    std::snprintf(command, sizeof command, "AT+VTS=%c,%d\r", character, duration);
    const int32_t timeout = DtmfTimeoutMs(duration);
    return RunLocked(cell, command, timeout, timeout);
}

int32_t HangUp(CellContext &cell) {
    std::lock_guard<CellLock> guard(cell.lock);
    // A dial that waits for its result is what the hang-up ends: the command goes out at once,
    // and the dial's result, should the phone still send one, is counted before the hang-up's
    // answer, not reported.
    const int32_t result =
        ExecCommand(*cell.link, "AT+CHUP\r", nullptr, 0, kOkOrError, kCallTimeoutMs, kCallTimeoutMs,
                    nullptr, Dialogue::Purpose::HangUp);
    // The call is over for the driver whatever the phone made of the command, and so is a
    // series of rings the operator rejected: the next caller is reported.
    cell.unsolicited.EndSeries();
    if (cell.callState.load() != kNoCall) {
        cell.callState.store(kNoCall);
        cell.Notify(EventCallResult, CallCancelled);
    }
    return result == ResultOk ? 1 : 0;
}

int32_t Mute(CellContext &cell, int32_t mute) {
    if (cell.callState.load() != kNoCall) return 0;
    return RunLocked(cell, mute != 0 ? "AT+CMUT=1\r" : "AT+CMUT=0\r", kCallTimeoutMs,
                     kCallTimeoutMs);
}

int32_t SetSpeakerVolume(CellContext &cell, uint32_t level) {
    if (cell.callState.load() != kNoCall) return 0;
    if (level > kMaxSpeakerLevel) level = kMaxSpeakerLevel;
    char command[16];
    std::snprintf(command, sizeof command, "AT+CLVL=%u\r", level);
    return RunLocked(cell, command, kCallTimeoutMs, kCallTimeoutMs);
}

}  // namespace tarvo
