// Checks of what the user typed, made before the port is opened, so that nothing reaches the
// phone when an argument cannot be sent as given. Each throws Failure with kExitBadInput and a
// message that names the offending characters.
#pragma once

#include <string>

namespace tarvo::cli {

// A number to dial: digits, '*' and '#', with an optional leading '+'; at most 94 characters
// (what fits in the dial command). Returns it unchanged.
std::string DialNumber(const std::string &number);

// A message's destination: digits with an optional leading '+' (an international number,
// which the driver sends as one); at most 20 digits. Returns it unchanged.
std::string DestinationNumber(const std::string &number);

// A message text in UTF-8 as code page 1251 bytes. Refuses characters code page 1251 lacks,
// zero bytes, and texts longer than one message holds: 160 characters of the GSM default
// alphabet's ASCII part, 70 otherwise (the driver would cut them silently).
std::string MessageText(const std::string &utf8);

// A storage name as the phone spells it: one to three letters or digits, returned in capitals.
std::string StorageName(const std::string &name);

// DTMF tones: 0-9, '*', '#', A-D (a-d taken as capitals).
std::string Tones(const std::string &tones);

// A command to send as it stands, in UTF-8, as code page 1251 bytes, by the driver's rules: it
// starts with AT (either case), holds no control character (a line end would add a command of
// its own) and is at most CellCommandMax characters long.
std::string AtCommand(const std::string &utf8);

}  // namespace tarvo::cli
