#include "command_engine.h"

#include <chrono>
#include <cstdint>
#include <cstring>

#include "announcements.h"
#include "dialogue.h"

namespace tarvo {
namespace {

using Clock = std::chrono::steady_clock;

int32_t BitOf(FinalCode code) {
    switch (code) {
        case FinalCode::Ok:
            return ResultOk;
        case FinalCode::Error:
            return ResultError;
        case FinalCode::Vcon:
            return ResultVcon;
        case FinalCode::Connect:
            return ResultConnect;
        case FinalCode::NoCarrier:
            return ResultNoCarrier;
        case FinalCode::NoDialtone:
            return ResultNoDialtone;
        case FinalCode::NoDialTone:
            return ResultNoDialTone;
        case FinalCode::Busy:
            return ResultBusy;
        case FinalCode::NoAnswer:
            return ResultNoAnswer;
        case FinalCode::None:
            return 0;
    }
    return 0;
}

// The code of the set that the byte's event completes, or 0. Only the command's own final code
// ends its transaction: the answer of a check given up before, and a call's end that no command
// owes, are none of its.
int32_t AcceptedCode(const LineEvent &event, bool own, int32_t accepted) {
    switch (event.kind) {
        case LineEvent::Kind::Final:
            if (own && (accepted & BitOf(event.code)) != 0) return BitOf(event.code);
            return (accepted & ResultLineEnd) != 0 ? ResultLineEnd : 0;
        case LineEvent::Kind::LineEnd:
        case LineEvent::Kind::CheckValue:
        case LineEvent::Kind::Unsolicited:
            return (accepted & ResultLineEnd) != 0 ? ResultLineEnd : 0;
        case LineEvent::Kind::Prompt:
        case LineEvent::Kind::None:
            return 0;
    }
    return 0;
}

// What one transaction has read: the caller's share in its buffer and the log's copy. The
// caller's share is built a line at a time: a line's bytes stay tentative until the dialogue says
// whose the line is, and a line that holds a check's value stays so until the next final code
// says whether it was the answer of a check given up before.
class Answer {
  public:
    Answer(char *response, size_t size, size_t *received)
        : response_(response), size_(response != nullptr ? size : 0), received_(received) {
        if (received_ != nullptr) *received_ = 0;
        if (size_ != 0) std::memset(response_, 0, size_);
    }

    void Log(char byte) {
        if (loggedCount_ < sizeof logged_) logged_[loggedCount_++] = byte;
    }
    void Store(char byte) {
        if (stored_ + 1 >= size_) return;
        response_[stored_++] = byte;
    }
    void EndLine(Dialogue::LineVerdict verdict) {
        switch (verdict) {
            case Dialogue::LineVerdict::None:
                return;
            case Dialogue::LineVerdict::Keep:
                committed_ = held_ = lineStart_ = stored_;
                break;
            case Dialogue::LineVerdict::Hold:
                held_ = lineStart_ = stored_;
                break;
            case Dialogue::LineVerdict::Drop:
                Cut(lineStart_);
                break;
            case Dialogue::LineVerdict::DropHeld:
                Cut(committed_);
                held_ = committed_;
                break;
        }
        if (received_ != nullptr) *received_ = committed_;
    }
    // The answer as it stands: what is tentative still counts (a time-out's answer).
    void Finish() {
        committed_ = held_ = lineStart_ = stored_;
        if (received_ != nullptr) *received_ = stored_;
    }
    // Not the command's answer after all.
    void Clear() {
        Cut(0);
        committed_ = held_ = 0;
        if (received_ != nullptr) *received_ = 0;
    }
    void WriteLog(SerialLink &link) const {
        if (loggedCount_ > 0) WriteTrafficLine(link, kMarkIn, logged_, loggedCount_);
        LogDroppedAnnouncements(link);
    }

  private:
    void Cut(size_t at) {
        if (at > stored_) at = stored_;
        if (stored_ > at) std::memset(response_ + at, 0, stored_ - at);
        stored_ = lineStart_ = at;
    }

    char *response_;
    size_t size_;
    size_t *received_;
    size_t stored_ = 0;
    size_t committed_ = 0;  // bytes that are the command's for sure
    size_t held_ = 0;       // up to here: committed, or a check's value line that may be dropped
    size_t lineStart_ = 0;  // where the line being read began
    char logged_[kLoggedAnswerBytes];
    size_t loggedCount_ = 0;
};

}  // namespace

int32_t AnswerDeadlineMs(int32_t readTimeoutMs) {
    const int64_t read = readTimeoutMs > 0 ? readTimeoutMs : kZeroTimeoutBoundMs;
    const int64_t total = read * kAnswerTimeoutFactor;
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

int32_t ExecCommand(SerialLink &link, const char *command, char *response, size_t responseSize,
                    int32_t accepted, int32_t readTimeoutMs, int32_t writeTimeoutMs,
                    size_t *received, Dialogue::Purpose purpose) {
    Answer answer(response, responseSize, received);
    if (link.closing.load()) return ExecSetupFailed;
    if (link.port->Lost()) return ExecWriteFailed;  // the line has gone: nothing can be sent
    if (!SetLinkTimeouts(link, readTimeoutMs, writeTimeoutMs)) return ExecSetupFailed;

    Dialogue &dialogue = link.dialogue;
    if (command != nullptr && command[0] != '\0') {
        // Nothing goes out while an earlier answer may still come unrecognised.
        if (!dialogue.Settle(purpose)) {
            return link.closing.load() ? ExecSetupFailed : ExecOutOfStep;
        }
        if (link.cancel.Requested()) return ExecNoResult;  // cancelled before it went out
        if (!SetLinkTimeouts(link, readTimeoutMs, writeTimeoutMs)) return ExecSetupFailed;
        const size_t length = std::strlen(command);
        WriteTrafficLine(link, kMarkOut, command, length);
        // A partial write is not detected: the phone will not answer a cut command.
        if (link.port->Write(command, static_cast<int32_t>(length)) <= 0) return ExecWriteFailed;
        dialogue.Written(command, readTimeoutMs);
    }

    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(AnswerDeadlineMs(readTimeoutMs));
    const int32_t readMs = readTimeoutMs > 0 ? readTimeoutMs : kZeroTimeoutBoundMs;
    bool withText = false;  // the answer has a line of text (blank lines are none)
    for (;;) {
        char byte;
        // What has come already is read at once. Else a byte is waited for the read time-out,
        // near the deadline only as long as is left of it: the clock is read once per chunk,
        // so that a phone that never stops talking still ends the transaction in time.
        bool got = true;
        int32_t waitMs = 0;
        if (!LinkHasPending(link)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            got = left > 0;
            waitMs = left < readMs ? static_cast<int32_t>(left) : readMs;
        }
        got = got && !link.cancel.Requested();  // cancelled: ends as after its time-out
        got = got && LinkNextByte(link, waitMs, byte);
        if (!got) {
            answer.Finish();
            answer.WriteLog(link);
            dialogue.TimedOut();
            return ExecNoResult;
        }
        answer.Log(byte);
        if (link.announcements != nullptr) link.announcements->FeedAnswer(byte);
        const Dialogue::Seen seen = dialogue.Read(byte);
        answer.Store(byte);
        answer.EndLine(seen.verdict);
        const LineEvent &event = seen.event;
        if ((seen.verdict == Dialogue::LineVerdict::Keep && event.kind != LineEvent::Kind::Final) ||
            event.kind == LineEvent::Kind::CheckValue) {
            withText = true;
        }
        if (event.kind == LineEvent::Kind::Prompt) {
            if ((accepted & ResultPrompt) != 0) {
                dialogue.Prompted();
                answer.Finish();
                answer.WriteLog(link);
                return ResultPrompt;
            }
            // The phone waits for text that this command does not send.
            dialogue.CancelText();
            continue;
        }
        const int32_t code = AcceptedCode(event, seen.own, accepted);
        if (code == 0 && seen.own) {
            // The command's answer is complete, and not what the caller waited for.
            answer.Finish();
            answer.WriteLog(link);
            return ExecNoResult;
        }
        if (code == 0) continue;
        answer.WriteLog(link);
        // Within a while after a refusal, a phone may still send a second final code for it,
        // which a bare OK cannot be told from: such an answer counts once a check shows that no
        // other code came. (An answer with text before its OK began after any such code.)
        if (code == ResultOk && seen.own && !withText && !dialogue.Confirm()) {
            answer.Clear();
            return ExecNoResult;
        }
        return code;
    }
}

}  // namespace tarvo
