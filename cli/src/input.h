// Checks of what the user typed, made before the port is opened, so that nothing reaches the
// phone when an argument cannot be sent as given. Each throws Failure with kExitBadInput and a
// message that names the offending characters.
#pragma once

#include <string>

#include "tarvo_text/cp1251.h"

namespace tarvo::cli {

// A number to dial: digits, '*' and '#', with an optional leading '+'; at most 94 characters
// (what fits in the dial command). Returns it unchanged.
std::string DialNumber(const std::string &number);

// A message's destination: digits with an optional leading '+' (an international number,
// which the driver sends as one); at most 20 digits. Returns it unchanged.
std::string DestinationNumber(const std::string &number);

// A message text, converted from UTF-8 once, ready to send.
struct OutgoingText {
    std::string bytes;  // code page 1251, as the driver takes it
    int parts = 1;      // the messages it goes in: 1, or 2 to 8 concatenated parts
};

// Takes the text as ToCp1251 gave it. Refuses the characters code page 1251 lacks, zero
// bytes, and texts longer than 8 parts hold (153 characters of the GSM default alphabet's
// ASCII part a part, 67 otherwise), which the driver would refuse.
OutgoingText MessageText(text::Cp1251Text converted);

// A storage name as the phone spells it: one to three letters or digits, returned in capitals.
std::string StorageName(const std::string &name);

// DTMF tones: 0-9, '*', '#', A-D (a-d taken as capitals).
std::string Tones(const std::string &tones);

// A command to send as it stands, in UTF-8, as code page 1251 bytes, by the driver's rules: it
// starts with AT (either case), holds no control character (a line end would add a command of
// its own) and is at most CellCommandMax characters long.
std::string AtCommand(const std::string &utf8);

}  // namespace tarvo::cli
