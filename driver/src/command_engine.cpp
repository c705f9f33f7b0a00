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

// The code of the set that the byte's event completes, or 0.
int32_t AcceptedCode(const LineEvent &event, int32_t accepted) {
    switch (event.kind) {
        case LineEvent::Kind::Final:
            if ((accepted & BitOf(event.code)) != 0) return BitOf(event.code);
            return (accepted & ResultLineEnd) != 0 ? ResultLineEnd : 0;
        case LineEvent::Kind::LineEnd:
            return (accepted & ResultLineEnd) != 0 ? ResultLineEnd : 0;
        case LineEvent::Kind::Prompt:
            return (accepted & ResultPrompt) != 0 ? ResultPrompt : 0;
        case LineEvent::Kind::None:
            return 0;
    }
    return 0;
}

// What one transaction has read: the caller's share in its buffer and the log's copy.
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
        if (received_ != nullptr) *received_ = stored_;
    }
    // Where the next line starts, and where the line that holds the check's value started.
    void LineEnded(bool checkValue) {
        if (checkValue) valueStart_ = lineStart_;
        lineStart_ = stored_;
    }
    // The answer of a check given up before is none of this command's: back to where its value
    // line began.
    void DropCheckAnswer() {
        if (valueStart_ > stored_) valueStart_ = stored_;
        if (stored_ > valueStart_) std::memset(response_ + valueStart_, 0, stored_ - valueStart_);
        stored_ = valueStart_;
        lineStart_ = stored_;
        if (received_ != nullptr) *received_ = stored_;
    }
    void WriteLog(SerialLink &link) const {
        if (loggedCount_ > 0) WriteTrafficLine(link, kMarkIn, logged_, loggedCount_);
        LogDroppedAnnouncements(link);
    }

  private:
    char *response_;
    size_t size_;
    size_t *received_;
    size_t stored_ = 0;
    size_t lineStart_ = 0;
    size_t valueStart_ = 0;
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
                    size_t *received) {
    Answer answer(response, responseSize, received);
    if (link.closing.load()) return ExecSetupFailed;
    if (link.port->Lost()) return ExecWriteFailed;  // the line has gone: nothing can be sent
    if (!SetLinkTimeouts(link, readTimeoutMs, writeTimeoutMs)) return ExecSetupFailed;

    Dialogue &dialogue = link.dialogue;
    if (command != nullptr && command[0] != '\0') {
        if (!dialogue.Settle()) return ExecSetupFailed;
        if (link.cancel.Requested()) return ExecNoResult;  // cancelled before it went out
        if (!SetLinkTimeouts(link, readTimeoutMs, writeTimeoutMs)) return ExecSetupFailed;
        const size_t length = std::strlen(command);
        WriteTrafficLine(link, kMarkOut, command, length);
        // A partial write is not detected: the phone will not answer a cut command.
        if (link.port->Write(command, static_cast<int32_t>(length)) <= 0) return ExecWriteFailed;
        dialogue.Written(command, (accepted & ResultPrompt) != 0, readTimeoutMs);
    }

    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(AnswerDeadlineMs(readTimeoutMs));
    const int32_t readMs = readTimeoutMs > 0 ? readTimeoutMs : kZeroTimeoutBoundMs;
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
            answer.WriteLog(link);
            dialogue.TimedOut();
            return ExecNoResult;
        }
        answer.Log(byte);
        if (link.announcements != nullptr) link.announcements->FeedAnswer(byte);
        const Dialogue::Byte seen = dialogue.Read(byte);
        if (seen.earlier) continue;  // an earlier command's late answer
        answer.Store(byte);
        if (seen.lostCheck) {
            answer.DropCheckAnswer();
            continue;
        }
        const LineEvent &event = seen.event;
        if (event.kind == LineEvent::Kind::LineEnd) answer.LineEnded(event.checkValue);
        if (event.kind == LineEvent::Kind::Final) answer.LineEnded(false);
        const int32_t code = AcceptedCode(event, accepted);
        if (code == ResultPrompt) {
            dialogue.Prompted();
            answer.WriteLog(link);
            return code;
        }
        if (code != 0) {
            dialogue.Answered();
            answer.WriteLog(link);
            return code;
        }
        // The phone waits for text that this command does not send.
        if (event.kind == LineEvent::Kind::Prompt) dialogue.CancelText();
    }
}

}  // namespace tarvo
