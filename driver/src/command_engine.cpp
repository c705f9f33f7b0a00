#include "command_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "announcements.h"

namespace tarvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr Pattern kLineEnd = MakePattern("\r\n");

int32_t MsUntil(Clock::time_point when) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int32_t>(left);
}

// Bytes that are no command's answer: the monitor's handling, or, before the monitor runs, the
// announcement queue alone.
void HandOver(SerialLink &link, const char *bytes, size_t count) {
    if (count == 0) return;
    if (link.unsolicited != nullptr) {
        link.unsolicited->Absorb(bytes, count);
        return;
    }
    if (link.announcements == nullptr) return;
    for (size_t i = 0; i < count; ++i) link.announcements->FeedAnswer(bytes[i]);
    LogDroppedAnnouncements(link);
}

void Drain(SerialLink &link) {
    char bytes[256];
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kDrainMaxMs);
    for (;;) {
        const Clock::time_point settled =
            std::min(link.lastReceived + std::chrono::milliseconds(kSettleMs), until);
        const int32_t got = LinkReadAvailable(link, bytes, sizeof bytes, MsUntil(settled));
        if (got <= 0) return;
        HandOver(link, bytes, static_cast<size_t>(got));
        if (link.closing.load() || Clock::now() >= until) return;
    }
}

// Hands over the bytes before the owed probe's answer and shows its own bytes to the
// announcement queue, as any answer's. Returns how many of the bytes it took: all of them, or
// up to the end of the probe's answer, after which the dialogue is in step again.
size_t FollowProbeAnswer(SerialLink &link, const char *bytes, size_t count) {
    size_t before = 0;  // bytes not handed over yet
    for (size_t i = 0; i < count; ++i) {
        const ProbeAnswer::Part part = link.probe.Feed(bytes[i]);
        if (part == ProbeAnswer::Part::Before) continue;
        HandOver(link, bytes + before, i - before);
        before = i + 1;
        if (link.announcements != nullptr) link.announcements->FeedAnswer(bytes[i]);
        if (part == ProbeAnswer::Part::Last) {
            link.probeOwed = false;
            link.inStep = true;
            return i + 1;
        }
    }
    HandOver(link, bytes + before, count - before);
    return count;
}

// Sends the probe, unless one is owed already, and waits for its answer.
void Resync(SerialLink &link) {
    if (!link.probeOwed) {
        const size_t probeLength = sizeof kResyncProbe - 1;
        WriteTrafficLine(link, kMarkOut, kResyncProbe, probeLength);
        if (link.port->Write(kResyncProbe, static_cast<int32_t>(probeLength)) <= 0) return;
        link.probeOwed = true;
        link.probe.Reset();
    }
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kResyncMs);
    char bytes[256];
    while (link.probeOwed && !link.closing.load()) {
        const int32_t wait = MsUntil(until);
        if (wait == 0) return;
        const int32_t got = LinkReadAvailable(link, bytes, sizeof bytes, wait);
        if (got <= 0) return;  // the wait is over (or the line gone, or the context closing)
        const size_t taken = FollowProbeAnswer(link, bytes, static_cast<size_t>(got));
        // What follows the probe's answer is the phone's own again.
        HandOver(link, bytes + taken, static_cast<size_t>(got) - taken);
    }
}

}  // namespace

bool PrepareForCommand(SerialLink &link, bool answerRead) {
    if (link.unsolicited != nullptr && link.unsolicited->Busy()) return link.inStep;
    Drain(link);
    if (!link.inStep && !link.closing.load()) Resync(link);
    if (!answerRead) link.probeOwed = false;
    return link.inStep;
}

namespace {

// Follows the answer line by line for extended error reports. Fixed state, whatever the
// length of a line: a report is armed at its prefix and waits for the line's end.
class ErrorReportScanner {
  public:
    // True when the byte ends, with "\r\n", a line that started with a report prefix. A bare
    // '\n' ends the line without ending the transaction.
    bool Step(char byte) {
        if (inReport_ && MatchStep(kLineEnd, lineEnd_, byte)) return true;
        if (byte == '\n') inReport_ = false;
        for (int n = 0; n < 2; ++n) {
            if (LineStartStep(kErrorReportPrefixes[n], prefixes_[n], byte)) {
                inReport_ = true;
                lineEnd_ = 0;
            }
        }
        return false;
    }

  private:
    uint8_t prefixes_[2] = {};
    bool inReport_ = false;
    uint8_t lineEnd_ = 0;
};

int32_t EndAnswer(SerialLink &link, const char *logged, size_t loggedCount, int32_t result) {
    link.lastReceived = Clock::now();
    WriteTrafficLine(link, kMarkIn, logged, loggedCount);
    LogDroppedAnnouncements(link);
    return result;
}

}  // namespace

int32_t AnswerDeadlineMs(int32_t readTimeoutMs) {
    const int64_t read = readTimeoutMs > 0 ? readTimeoutMs : kZeroTimeoutBoundMs;
    const int64_t total = read * kAnswerTimeoutFactor;
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

int32_t ExecCommand(SerialLink &link, const char *command, char *response, size_t responseSize,
                    int32_t accepted, int32_t readTimeoutMs, int32_t writeTimeoutMs,
                    size_t *received) {
    if (received != nullptr) *received = 0;
    if (response != nullptr && responseSize != 0) std::memset(response, 0, responseSize);
    if (link.closing.load()) return ExecSetupFailed;
    if (link.port->Lost()) return ExecWriteFailed;  // the line has gone: nothing can be sent
    if (!SetLinkTimeouts(link, readTimeoutMs, writeTimeoutMs)) return ExecSetupFailed;

    if (command != nullptr && command[0] != '\0') {
        PrepareForCommand(link);
        if (link.closing.load()) return ExecSetupFailed;
        const size_t length = std::strlen(command);
        WriteTrafficLine(link, kMarkOut, command, length);
        // A partial write is not detected: the phone will not answer a cut command.
        if (link.port->Write(command, static_cast<int32_t>(length)) <= 0) return ExecWriteFailed;
    }

    uint8_t positions[10] = {};
    const bool errorAccepted = (accepted & ResultError) != 0;
    ErrorReportScanner errorReports;
    char logged[kLoggedAnswerBytes];
    size_t loggedCount = 0;
    size_t stored = 0;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(AnswerDeadlineMs(readTimeoutMs));
    int32_t waitMs = readTimeoutMs > 0 ? readTimeoutMs : kZeroTimeoutBoundMs;
    for (;;) {
        // Near the deadline a byte may be waited for only as long as is left of it.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        bool got = left > 0;
        if (got && left < waitMs) {
            waitMs = static_cast<int32_t>(left);
            got = SetLinkTimeouts(link, waitMs, -1);
        }
        char byte;
        if (!got || link.port->Read(&byte, 1) != 1) {
            if (loggedCount > 0) {
                link.lastReceived = Clock::now();
                WriteTrafficLine(link, kMarkIn, logged, loggedCount);
            }
            LogDroppedAnnouncements(link);
            // The answer may still come: it must not be taken for the next command's. A probe
            // whose answer has not come by now was dropped: the next command sends another.
            link.inStep = false;
            link.probeOwed = false;
            return ExecNoResult;
        }
        if (loggedCount < sizeof logged) logged[loggedCount++] = byte;
        // The answer to a probe sent before the command comes first, and is none of its own.
        if (link.probeOwed) {
            FollowProbeAnswer(link, &byte, 1);
            continue;
        }
        if (link.announcements != nullptr) link.announcements->FeedAnswer(byte);
        if (response != nullptr && stored + 1 < responseSize) {
            response[stored++] = byte;
            if (received != nullptr) *received = stored;
        }
        // Before the table: the report's "\r\n" may also complete a code of the table (its
        // text may end in "OK"), but the whole line is the phone's refusal.
        if (errorAccepted && errorReports.Step(byte)) {
            return EndAnswer(link, logged, loggedCount, ResultError);
        }
        for (int n = 0; n < 10; ++n) {
            if (!MatchStep(kResultCodes[n], positions[n], byte)) continue;
            const int32_t bit = int32_t{1} << n;
            if ((accepted & bit) == 0) continue;  // a code outside the set passes unnoticed
            return EndAnswer(link, logged, loggedCount, bit);
        }
    }
}

}  // namespace tarvo
