// How many SMS a text takes, counted the way the driver splits it (CellLongMessage in
// tarvo.h), for programs that tell the operator before anything is sent.
//
// The alphabet is chosen over the whole text: the GSM 7-bit default alphabet when every
// character is one of the ASCII characters it carries without an escape code (letters, digits,
// the blank, CR, LF and !"#$%&'()*+,-./:;<=>?@_), else UCS2. One message holds 160 or 70
// characters; a longer text goes as concatenated parts of 153 or 67 characters each (the rest
// of a part is its user-data header), at most 8 parts. A text longer than 8 x 153 characters
// does not go in either alphabet.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarvo::text {

inline constexpr int kSmsMaxParts = 8;

enum class SmsAlphabet { Gsm7, Ucs2 };

struct SmsSize {
    SmsAlphabet alphabet = SmsAlphabet::Gsm7;
    std::size_t chars = 0;  // characters of the text
    // 1: one message; 2 to kSmsMaxParts: concatenated parts; 0: too long to go at all
    int parts = 1;
    std::size_t perPart = 0;  // what one message holds (parts 1), else what one part holds
    std::size_t left = 0;     // characters still free in the last part; 0 for a text too long
    std::size_t most = 0;     // the longest text that goes in this alphabet: 8 x 153 or 8 x 67
    bool fits() const { return parts > 0; }
};

// Measures a text in code page 1251 (one byte a character, as the driver takes it).
SmsSize MeasureSms(std::string_view cp1251);

}  // namespace tarvo::text
