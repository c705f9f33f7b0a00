// One AT command of the operator's in the window "Терминал AT", from the moment it is sent
// until its worker has come back: the time it is given, the state line that shows it running,
// its cancel, and what the dialogue says after it. The window's thread sends it, shows it and
// cancels it; a worker thread runs it (Run), so the window goes on while the phone answers.
// The same in both consoles.
//
// A cancel is a request to the driver (CellObjectCancelCommand), and the driver ends only a
// command that has reached it. So a worker that has not set off when the operator cancels sends
// nothing at all, and one that is on its way is told again (TellDriver, every kCancelRetry)
// until it has reached the driver or come back. A network scan that would keep the phone
// minutes ends at once; its answer, should the phone still send it, is the driver's to pass
// over.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tarvo_help.h"

namespace tarvo::console {

// A line of the terminal's dialogue, and what it is (each console marks them its own way).
enum class DialogueKind { Command, Answer, Refusal, Note };
struct DialogueLine {
    DialogueKind kind;
    std::string text;
    bool operator==(const DialogueLine &) const = default;
};

class TerminalCommand {
  public:
    using Clock = std::chrono::steady_clock;
    // The binding's CellObjectCommand on the slot: the command and its time-out in ms.
    using Send = std::function<TTarvoHelp::CommandResult(const std::string &, std::int32_t)>;
    // The binding's CellObjectCancelCommand on the slot: true when a command was running in the
    // driver and was told to stop.
    using CancelInDriver = std::function<bool()>;
    // How soon the driver is told again while the worker is on its way to it.
    static constexpr std::chrono::milliseconds kCancelRetry{50};

    // `timeoutMs`: TerminalTimeoutMs. `started`: when it was sent.
    TerminalCommand(std::string command, int timeoutMs, Clock::time_point started = Clock::now());
    TerminalCommand(const TerminalCommand &) = delete;
    TerminalCommand &operator=(const TerminalCommand &) = delete;

    const std::string &command() const { return command_; }
    int timeoutMs() const { return timeoutMs_; }

    // On the worker's thread: sends the command with `send`, unless the operator cancelled it
    // first, and gives the dialogue's lines after it: the phone's answer, and how it ended
    // when not with OK (cancelled, refused, silent, a failure of the binding).
    std::vector<DialogueLine> Run(const Send &send);

    // The operator cancels it (Esc, "Отмена") at `now`: false when it was cancelled before or
    // has come back. The driver is to be told next (TellDriver).
    bool Cancel(Clock::time_point now = Clock::now());
    // Tells the driver to end the command the operator cancelled: true while it must be told
    // again after kCancelRetry, the worker being on its way to it. Nothing once it was told or
    // the command has come back, so a late call does no harm.
    bool TellDriver(const CancelInDriver &cancel);
    // For a release of the slot (closing the console, initialising the phone again): cancels
    // it and returns once the driver has been told or the worker has come back, telling it
    // again every kCancelRetry; the window's thread waits here. The worker then comes back at
    // once.
    void CancelNow(const CancelInDriver &cancel, Clock::time_point now = Clock::now());
    bool cancelled() const;

    // The state line while it runs: with the seconds gone at `now`, or that it is being
    // cancelled.
    std::string State(Clock::time_point now = Clock::now()) const;

  private:
    // What the dialogue says of the answer, once the worker has come back with it; mutex_ held.
    std::vector<DialogueLine> LinesAfter(const TTarvoHelp::CommandResult &result) const;
    long long SecondsSince(Clock::time_point now) const;

    const std::string command_;
    const int timeoutMs_;
    const Clock::time_point started_;

    mutable std::mutex mutex_;
    bool cancelWanted_ = false;     // guarded by mutex_
    long long cancelledAfter_ = 0;  // guarded by mutex_: seconds, when the operator asked
    bool driverTold_ = false;       // guarded by mutex_
    bool returned_ = false;         // guarded by mutex_: the worker has come back
};

}  // namespace tarvo::console
