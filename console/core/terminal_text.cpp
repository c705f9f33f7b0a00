/*
 * Builds the terminal's Russian dialogue, state and question strings, and converts the time-out
 * between the box's text, whole seconds and milliseconds. TimeoutBoxSeconds turns typed text into
 * the seconds that TerminalTimeoutMs and TimeoutBoxText accept, with kTerminalAutoTimeout standing
 * for the automatic choice throughout. The functions keep no state between calls; the elapsed
 * seconds, refusals and lists of changes come from the caller.
 */
#include "terminal_text.h"

#include <algorithm>

#include "tarvo_text/answer_timeouts.h"

namespace tarvo::console {
namespace {

// The separator goes in only once `text` holds something, so empty items at the front leave no
// separator behind.
std::string Join(const std::vector<std::string> &items, const char *separator) {
    std::string text;
    for (const std::string &item : items) {
        if (!text.empty()) text += separator;
        text += item;
    }
    return text;
}

}  // namespace

std::string CommandLine(const std::string &command) {
    return ">> " + command;
}

std::string NotSentLine(const std::string &refusal) {
    // One operand must be a std::string: two character pointers cannot be added.
    return std::string(kRefusalMark) + "не отправлено: " + refusal;
}

int TerminalTimeoutMs(std::string_view command, int chosenSeconds) {
    if (chosenSeconds <= kTerminalAutoTimeout) {
        return tarvo::text::AnswerTimeoutMs(command, kTerminalTimeoutSeconds * 1000);
    }
    // Bounded before the multiplication, so a huge choice cannot overflow: 601 becomes 600, then
    // 600000 ms.
    return std::min(chosenSeconds, kTerminalMostTimeoutSeconds) * 1000;
}

std::string TimeoutBoxText(int seconds) {
    if (seconds <= kTerminalAutoTimeout) return kAutoTimeoutText;
    return std::to_string(std::min(seconds, kTerminalMostTimeoutSeconds));
}

int TimeoutBoxSeconds(std::string_view text) {
    // Its digits, wherever they stand: typed after the word "авто" too.
    long long seconds = 0;
    bool digits = false;
    for (const char c : text) {
        if (c < '0' || c > '9') continue;
        digits = true;
        // Capping at one above the bound on every digit keeps a long run from overflowing, and
        // further digits cannot bring the value back down: "6015" goes 6, 60, 601, 601, and the
        // return makes it 600.
        seconds = std::min<long long>(seconds * 10 + (c - '0'), kTerminalMostTimeoutSeconds + 1);
    }
    if (!digits || seconds == 0) return kTerminalAutoTimeout;
    return static_cast<int>(std::min<long long>(seconds, kTerminalMostTimeoutSeconds));
}

std::string TimeoutBoxHint() {
    // The scan's figure comes from the function TerminalTimeoutMs uses, so the hint follows
    // changes there.
    return "Сколько телефон может молчать, прежде чем команда останется без ответа. «" +
           std::string(kAutoTimeoutText) + "»: " + std::to_string(kTerminalTimeoutSeconds) +
           " с, а командам, которые ждут сеть, больше: поиску сетей (AT+COPS=?) — " +
           std::to_string(tarvo::text::AnswerTimeoutMs("AT+COPS=?", 0) / 1000) + " с";
}

std::string AnswerCutNote(std::uint32_t shown) {
    return "… ответ длиннее " + std::to_string(shown) + " байт, показано начало";
}

std::string RunningState(const std::string &command, long long secondsGone, int timeoutSeconds) {
    return "Выполняется " + command + ": " + std::to_string(secondsGone) +
           " с (телефон может молчать до " + std::to_string(timeoutSeconds) + " с). Esc — отмена";
}

std::string CancellingState(const std::string &command) {
    return "Отмена " + command + "…";
}

std::string CancelledLine(long long secondsGone) {
    return std::string(kRefusalMark) + "отменено через " + std::to_string(secondsGone) +
           " с; ответ, если телефон ещё пришлёт его, драйвер пропустит";
}

std::string CancelledUnsentLine() {
    return std::string(kRefusalMark) + "отменено, не отправлено";
}

std::string DriverSettingsQuestion(const std::string &command,
                                   const std::vector<std::string> &changes) {
    // The literal supplies the first bullet and the separator the others, so `changes` needs at
    // least one entry.
    return "Команда «" + command + "» меняет то, на что опирается драйвер:\n• " +
           Join(changes, "\n• ") +
           "\n\nПосле неё телефон, скорее всего, придётся инициализировать заново. "
           "Отправить команду?";
}

std::string ReinitializeOffer(const std::vector<std::string> &changes) {
    return "Команда могла изменить то, на что опирается драйвер (" + Join(changes, "; ") +
           "). Инициализируйте телефон заново, чтобы консоль снова работала с ним как положено.";
}

}  // namespace tarvo::console
