// What the window "Терминал AT" says besides the phone's answers: the marks and words of a
// refusal, the question before a command that changes what the driver relies on, the offer to
// initialise the phone again, its state line and its time-out box; and the time each command
// is given. The same in both consoles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarvo/tarvo.h"

namespace tarvo::console {

// Before every line that says a command did not get its answer.
inline constexpr const char *kRefusalMark = "✗ ";
inline constexpr const char *kDialPendingRefusal = "телефон ждёт результат набора номера";
inline constexpr const char *kNotInitializedState = "Телефон не инициализирован";
// How long the phone may stay silent before each byte of a command's answer: by default
// ("авто", the time-out box at 0) this, or more for commands that wait for the network
// (tarvo_text's AnswerTimeoutMs: a network scan 180 s); or what the operator chose, 1 s to the
// driver's bound, for every command.
inline constexpr int kTerminalTimeoutSeconds = 5;
inline constexpr int kTerminalAutoTimeout = 0;
inline constexpr int kTerminalMostTimeoutSeconds = CellCommandTimeoutMax / 1000;
inline constexpr const char *kAutoTimeoutText = "авто";

// The time-out for `command` in ms, with `chosenSeconds` in the box (kTerminalAutoTimeout for
// the command's own).
int TerminalTimeoutMs(std::string_view command, int chosenSeconds);
// The box's seconds as it shows them ("авто", "12"), and read back from what it holds: its
// digits ("авто12" when typed after the word), kept within 1 s and the bound; none, or 0, is
// kTerminalAutoTimeout.
std::string TimeoutBoxText(int seconds);
int TimeoutBoxSeconds(std::string_view text);
// The box's tool tip: what "авто" gives.
std::string TimeoutBoxHint();

std::string CommandLine(const std::string &command);  // ">> AT+CSQ"
std::string NotSentLine(const std::string &refusal);  // "✗ не отправлено: ..."
std::string AnswerCutNote(std::uint32_t shown);

// A command under way: the state line with the seconds gone and the time it may stay silent,
// and once the operator has cancelled it.
std::string RunningState(const std::string &command, long long secondsGone, int timeoutSeconds);
std::string CancellingState(const std::string &command);
// What the dialogue says of a cancelled command: after how long the operator cancelled it, or
// that it was cancelled before anything went.
std::string CancelledLine(long long secondsGone);
std::string CancelledUnsentLine();
inline constexpr const char *kCancelButton = "Отмена";
inline constexpr const char *kCancelHint = "Не ждать ответа на команду (Esc)";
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
