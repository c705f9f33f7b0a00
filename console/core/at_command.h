// The operator's own AT commands, as the terminal window sends them: whether the driver would
// take one as it stands, which of the settings the driver relies on it changes, and what its
// answer came to. Plain functions on texts (UTF-8), so each rule is tested without a phone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::console {

// Why the driver would refuse `command` with nothing sent, in words for the operator
// ("команда должна начинаться с AT"); empty when it can be sent. The rules are the driver's:
// "AT" first (either case), no control character (a line end would add a command of its
// own), at most CellCommandMax characters, and every character in code page 1251.
std::string CommandRefusal(std::string_view command);

// The settings of the phone that the driver relies on and that `command` changes, each in
// words with its command ("эхо команд (ATE)"), once each, in the order they come; empty for a
// command that leaves them alone. Looks at every command of a line that holds several
// ("AT+CSQ;E1"); quoted texts and dial strings are passed over. Echo, verbose and quiet
// results, result code selection, the line end and line feed characters, the message format,
// the new-message indications, and a reset to a profile.
std::vector<std::string> DriverSettingsChanged(std::string_view command);

// How the phone's answer to a command ended.
enum class AnswerEnd {
    Ok,        // OK
    Refused,   // ERROR, "+CME ERROR: <err>", "+CMS ERROR: <err>" or another final result
    Prompt,    // a "> " prompt: the command wanted text, and the driver cancelled it
    NoAnswer,  // nothing, or an answer without its final line: a time-out
};
// `ok` is what the driver returned, `answer` the answer as the phone sent it.
AnswerEnd ClassifyAnswer(bool ok, std::string_view answer);

// The answer's lines for the operator: split at CR and LF, empty lines left out, code page
// 1251 read, and any other control character shown as '?'.
std::vector<std::string> AnswerLines(std::string_view answer);

// A command as the operator can read it in a message: control characters written as \r, \n,
// \t or \xNN.
std::string VisibleCommand(std::string_view command);

// How a command's answer ended, for the operator: empty for OK, else the text after the
// terminal's refusal mark ("отказ телефона", "нет ответа за 5 с").
std::string AnswerEndText(AnswerEnd end, bool answered, int timeoutSeconds);

}  // namespace tarvo::console
