#include "terminal_text.h"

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

std::string AnswerCutNote(std::uint32_t shown) {
    return "… ответ длиннее " + std::to_string(shown) + " байт, показано начало";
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
