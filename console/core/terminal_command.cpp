#include "terminal_command.h"

#include <exception>
#include <thread>
#include <utility>

#include "at_command.h"
#include "terminal_text.h"

namespace tarvo::console {

TerminalCommand::TerminalCommand(std::string command, int timeoutMs, Clock::time_point started)
    : command_(std::move(command)), timeoutMs_(timeoutMs), started_(started) {}

std::vector<DialogueLine> TerminalCommand::Run(const Send &send) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Cancelled before it set off: the driver would never hear of the cancel, and the
        // phone would answer a command the operator no longer wants.
        if (cancelWanted_) {
            returned_ = true;
            return {{DialogueKind::Refusal, CancelledUnsentLine()}};
        }
    }
    TTarvoHelp::CommandResult result;
    try {
        result = send(command_, timeoutMs_);
    } catch (const std::exception &e) {
        const std::lock_guard<std::mutex> lock(mutex_);
        returned_ = true;
        return {{DialogueKind::Refusal, kRefusalMark + std::string(e.what())}};
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    returned_ = true;
    return LinesAfter(result);
}

std::vector<DialogueLine> TerminalCommand::LinesAfter(
    const TTarvoHelp::CommandResult &result) const {
    std::vector<DialogueLine> lines;
    for (std::string &line : AnswerLines(result.answer)) {
        lines.push_back({DialogueKind::Answer, std::move(line)});
    }
    if (result.cut) {
        lines.push_back({DialogueKind::Note, AnswerCutNote(TTarvoHelp::kCommandAnswerMax - 1)});
    }
    const AnswerEnd end = ClassifyAnswer(result.ok, result.answer);
    if (end == AnswerEnd::Ok) return lines;
    // A command cancelled in the driver comes back as after a time-out, with what had come of
    // its answer. One whose answer was complete before the cancel reached it is answered.
    if (end == AnswerEnd::NoAnswer && cancelWanted_) {
        lines.push_back({DialogueKind::Refusal, CancelledLine(cancelledAfter_)});
        return lines;
    }
    lines.push_back({DialogueKind::Refusal,
                     kRefusalMark + AnswerEndText(end, !result.answer.empty(), timeoutMs_ / 1000)});
    return lines;
}

bool TerminalCommand::Cancel(Clock::time_point now) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (cancelWanted_ || returned_) return false;
    cancelWanted_ = true;
    // The dialogue says when the operator gave up, not when the worker came back.
    cancelledAfter_ = SecondsSince(now);
    return true;
}

bool TerminalCommand::TellDriver(const CancelInDriver &cancel) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!cancelWanted_ || driverTold_ || returned_) return false;
    // Asked under the lock, so that the worker's coming back is seen before or after it, never
    // in between: the driver's answer "none running" then means "not there yet". The bridge
    // waits for nothing, and the worker takes this lock only before and after the driver.
    driverTold_ = cancel();
    return !driverTold_;
}

void TerminalCommand::CancelNow(const CancelInDriver &cancel, Clock::time_point now) {
    Cancel(now);
    while (TellDriver(cancel)) std::this_thread::sleep_for(kCancelRetry);
}

bool TerminalCommand::cancelled() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return cancelWanted_;
}

std::string TerminalCommand::State(Clock::time_point now) const {
    if (cancelled()) return CancellingState(command_);
    return RunningState(command_, SecondsSince(now), timeoutMs_ / 1000);
}

long long TerminalCommand::SecondsSince(Clock::time_point now) const {
    if (now <= started_) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(now - started_).count();
}

}  // namespace tarvo::console
