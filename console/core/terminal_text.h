// What the window "Терминал AT" says besides the phone's answers: the marks and words of a
// refusal, the question before a command that changes what the driver relies on, the offer to
// initialise the phone again, and its state line. The same in both consoles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::console {

// Before every line that says a command did not get its answer.
inline constexpr const char *kRefusalMark = "✗ ";
inline constexpr const char *kDialPendingRefusal = "телефон ждёт результат набора номера";
inline constexpr const char *kNotInitializedState = "Телефон не инициализирован";
// How long the phone may stay silent before each byte of its answer, at first, and at most.
inline constexpr int kTerminalTimeoutSeconds = 5;
inline constexpr int kTerminalMostTimeoutSeconds = 60;

std::string CommandLine(const std::string &command);  // ">> AT+CSQ"
std::string NotSentLine(const std::string &refusal);  // "✗ не отправлено: ..."
std::string WaitingState(const std::string &command);
std::string AnswerCutNote(std::uint32_t shown);
// The question before a command that changes `changes` (DriverSettingsChanged).
std::string DriverSettingsQuestion(const std::string &command,
                                   const std::vector<std::string> &changes);
// The offer after it was sent.
std::string ReinitializeOffer(const std::vector<std::string> &changes);

inline constexpr const char *kReinitializeButton = "Инициализировать заново";
inline constexpr const char *kReinitializingNote = "Инициализация…";
inline constexpr const char *kReinitializedNote = "Телефон инициализирован заново";
inline constexpr const char *kReinitializeBusy =
    "инициализация не выполнена: главное окно занято другой операцией; попробуйте ещё раз";
inline constexpr const char *kReinitializeFailed =
    "инициализация не удалась; причина — в журнале главного окна, кнопка «Инициализация» там же";

}  // namespace tarvo::console
