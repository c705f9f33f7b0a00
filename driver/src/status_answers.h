// Parsers of the answers that tell what the phone is and how it sees its network: identity
// (AT+CGMI, AT+CGMM, AT+CGMR, AT+CGSN, AT+CIMI), own number (AT+CNUM), signal (AT+CSQ),
// registration (AT+CREG?), operator (AT+COPS?) and battery (AT+CBC). Like the other parsers
// each takes the bytes and their count, and finds nothing in what it cannot read whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

// The information text of an answer to an identity command: the first line that is not
// blank, not the exact echo of the command sent (command, its "\r" left out), not a final
// code (a whole line "OK" or "ERROR", or a "+CME ERROR:" or "+CMS ERROR:" line) and not an
// unsolicited "+" line of another command, without the command's own prefix (prefix, e.g.
// "+CGMI:", which some phones put in front), blanks around it and a pair of double quotes
// around it. So a maker "OKI" or a model "ATL-100" is read like any other. Written to out (cut
// to size - 1, zero-terminated, control characters as '?'). False when there is none.
bool ParseInformationText(const char *answer, size_t length, const char *command,
                          const char *prefix, char *out, size_t size);

// The firmware revision of AT+CGMR, without the "Revision:" some phones put before it.
bool ParseRevision(const char *answer, size_t length, const char *command, char *out, size_t size);

// "+CNUM: [<alpha>],<number>,<type>": the number of the first line that has one.
bool ParseOwnNumber(const char *answer, size_t length, char *out, size_t size);

// "+CSQ: <rssi>,<ber>": both as the phone sent them (99 is "not known").
bool ParseSignal(const char *answer, size_t length, int32_t &rssi, int32_t &ber);

// "+CREG: <n>,<stat>[,...]": stat, 0 to 5, of the first line of that form (an unsolicited
// "+CREG: <stat>" that came first has one number only).
bool ParseRegistration(const char *answer, size_t length, int32_t &stat);

// "+COPS: <mode>,<format>,"<oper>"[,<AcT>]": the operator and its format (0 to 2). False
// when the phone names none (only <mode>: not registered).
bool ParseOperator(const char *answer, size_t length, char *out, size_t size, int32_t &format);

// "+CBC: <bcs>,<bcl>[,...]": the charging state and the level, 0 to 100.
bool ParseBattery(const char *answer, size_t length, int32_t &charging, int32_t &level);

// A phone's text into a fixed field: at most size - 1 bytes, zero-terminated, control
// characters and DEL as '?', so that what the phone sends cannot break a line or a terminal.
void CopyPhoneText(char *out, size_t size, const char *from, const char *to);

}  // namespace tarvo
