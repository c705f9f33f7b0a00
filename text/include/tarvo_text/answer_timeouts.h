// How long a phone may stay silent before answering an AT command of the operator's, when the
// operator has not said: most commands are answered at once, but a few wait for the network
// first, and a network scan (AT+COPS=?) takes from 30 s to 3 minutes on a real network. The
// console's AT terminal and `tarvo at` both take their times from here.
#pragma once

#include <string_view>

namespace tarvo::text {

// The time for a command line (as typed, "AT" and all, in any case): the longest the table of
// slow commands gives for any command of the line (AT+CSQ;+COPS=? waits for the scan), or
// usualMs when it holds none. Text inside double quotes is a parameter, never a command.
int AnswerTimeoutMs(std::string_view command, int usualMs);

}  // namespace tarvo::text
