#include "terminal_text.h"

#include <algorithm>
#include <charconv>

#include "tarvo_text/answer_timeouts.h"

namespace tarvo::console {
namespace {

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
    return std::string(kRefusalMark) + "не отправлено: " + refusal;
}

std::string WaitingState(const std::string &command) {
    return "Ждёт ответа на " + command + "…";
}

int TerminalTimeoutMs(std::string_view command, int chosenSeconds) {
    if (chosenSeconds <= kTerminalAutoTimeout) {
        return tarvo::text::AnswerTimeoutMs(command, kTerminalTimeoutSeconds * 1000);
    }
    return std::min(chosenSeconds, kTerminalMostTimeoutSeconds) * 1000;
}

std::string TimeoutBoxText(int seconds) {
    if (seconds <= kTerminalAutoTimeout) return kAutoTimeoutText;
    return std::to_string(std::min(seconds, kTerminalMostTimeoutSeconds));
}

int TimeoutBoxSeconds(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error == std::errc::result_out_of_range) return kTerminalMostTimeoutSeconds;
    // "авто", nothing, or anything else that is no number: the command's own time.
    if (error != std::errc() || end != text.data() + text.size() || seconds <= 0) {
        return kTerminalAutoTimeout;
    }
    return std::min(seconds, kTerminalMostTimeoutSeconds);
}

std::string TimeoutBoxHint() {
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
