#include "command_engine.h"

#include <chrono>
#include <cstdint>
#include <cstring>

#include "announcements.h"

namespace tarvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr Pattern kLineEnd = MakePattern("\r\n");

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
    if (!SetLinkTimeouts(link, readTimeoutMs, writeTimeoutMs)) return ExecSetupFailed;

    if (command != nullptr && command[0] != '\0') {
        const size_t length = std::strlen(command);
        WriteTrafficLine(link, kMarkOut, command, length);
        // A partial write is not detected: the phone will not answer a cut command.
        if (link.port.Write(command, static_cast<int32_t>(length)) <= 0) return ExecWriteFailed;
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
        if (!got || link.port.Read(&byte, 1) != 1) {
            if (loggedCount > 0) WriteTrafficLine(link, kMarkIn, logged, loggedCount);
            return ExecNoResult;
        }
        if (link.announcements != nullptr) link.announcements->FeedAnswer(byte);
        if (loggedCount < sizeof logged) logged[loggedCount++] = byte;
        if (response != nullptr && stored + 1 < responseSize) {
            response[stored++] = byte;
            if (received != nullptr) *received = stored;
        }
        // Before the table: the report's "\r\n" may also complete a code of the table (its
        // text may end in "OK"), but the whole line is the phone's refusal.
        if (errorAccepted && errorReports.Step(byte)) {
            WriteTrafficLine(link, kMarkIn, logged, loggedCount);
            return ResultError;
        }
        for (int n = 0; n < 10; ++n) {
            if (!MatchStep(kResultCodes[n], positions[n], byte)) continue;
            const int32_t bit = int32_t{1} << n;
            if ((accepted & bit) == 0) continue;  // a code outside the set passes unnoticed
            WriteTrafficLine(link, kMarkIn, logged, loggedCount);
            return bit;
        }
    }
}

}  // namespace tarvo
