// One AT command of the caller's, sent as it stands, with its whole answer.
#include <cstdio>
#include <cstring>

#include "command_engine.h"
#include "operations.h"

namespace tarvo {
namespace {

constexpr int32_t kDefaultTimeoutMs = 2000;
constexpr int32_t kWriteTimeoutMs = 2000;

// A CellCommand from its call to its return, as CellCancelCommand sees it.
class Cancellable {
  public:
    explicit Cancellable(SerialLink &link) : link_(link) { link_.cancel.Begin(); }
    ~Cancellable() { link_.cancel.End(*link_.port); }
    Cancellable(const Cancellable &) = delete;
    Cancellable &operator=(const Cancellable &) = delete;

  private:
    SerialLink &link_;
};

// The line it holds, from the lock taken until just before the lock goes.
class HeldLine {
  public:
    explicit HeldLine(SerialLink &link) : link_(link) { link_.cancel.Hold(); }
    ~HeldLine() { link_.cancel.Release(*link_.port); }
    HeldLine(const HeldLine &) = delete;
    HeldLine &operator=(const HeldLine &) = delete;

  private:
    SerialLink &link_;
};

// The traffic log says why the command has no answer: the caller stopped waiting for it.
void NoteCancelled(SerialLink &link, const char *command) {
    char note[CellCommandMax + 32];
    const int length = std::snprintf(note, sizeof note, "cancelled by the caller: %s", command);
    if (length > 0) {
        const size_t shown = static_cast<size_t>(length) < sizeof note ? length : sizeof note - 1;
        WriteTrafficLine(link, kMarkNote, note, shown);
    }
}

}  // namespace

bool IsSendableCommand(const char *command) {
    if (command == nullptr) return false;
    const size_t length = ::strnlen(command, CellCommandMax + 1);
    if (length < 2 || length > CellCommandMax) return false;
    if ((command[0] != 'A' && command[0] != 'a') || (command[1] != 'T' && command[1] != 't')) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(command[i]);
        if (byte < 0x20 || byte == 0x7F) return false;  // "\r" or "\n" would end it early
    }
    return true;
}

int32_t SendCommand(CellContext &cell, const char *command, char *answer, uint32_t answerSize,
                    int32_t timeoutMs) {
    if (answer != nullptr && answerSize != 0) answer[0] = '\0';
    if (!IsSendableCommand(command) || cell.callState.load() == kDialling) return 0;
    if (timeoutMs == 0) timeoutMs = kDefaultTimeoutMs;
    timeoutMs = timeoutMs < 1                       ? 1
                : timeoutMs > CellCommandTimeoutMax ? CellCommandTimeoutMax
                                                    : timeoutMs;
    char line[CellCommandMax + 2];
    std::snprintf(line, sizeof line, "%s\r", command);

    SerialLink &link = *cell.link;
    const Cancellable cancellable(link);
    std::lock_guard<CellLock> guard(cell.lock);
    if (cell.callState.load() == kDialling) return 0;
    const HeldLine held(link);
    // Cancelled while it waited for the line: not even the check for answers owed goes out.
    const int32_t result = link.cancel.Requested()
                               ? ExecNoResult
                               : ExecCommand(link, line, answer, answer != nullptr ? answerSize : 0,
                                             kOkOrError | ResultPrompt, timeoutMs, kWriteTimeoutMs);
    if (result == ExecNoResult && link.cancel.Requested()) NoteCancelled(link, command);
    if (result == ResultPrompt) {
        // A command that waits for text after its prompt (a message to send or write) gets
        // none: the phone is told to forget it, and the final code it may send for it is owed.
        cell.link->dialogue.CancelText();
        return 0;
    }
    return result == ResultOk ? 1 : 0;
}

int32_t CancelCommand(CellContext &cell) {
    return cell.link->cancel.Request(*cell.link->port) ? 1 : 0;
}

}  // namespace tarvo
