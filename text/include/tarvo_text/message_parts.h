// How many messages a text takes, counted as the driver sends it (CellMessage,
// CellLongMessage): in the GSM 7-bit default alphabet when every character is one of the ASCII
// characters it carries without an escape, in UCS2 otherwise. One message holds 160 or 70
// characters; a longer text goes as concatenated parts of 153 or 67 (the concatenation header
// takes the rest), at most kMaxMessageParts of them. For the programs that refuse a text
// before anything is sent or show its length as it is typed.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarvo::text {

inline constexpr int kMaxMessageParts = 8;
// Characters a part of a long message holds, in each alphabet.
inline constexpr std::size_t kGsm7PartCharacters = 153;
inline constexpr std::size_t kUcs2PartCharacters = 67;

struct MessageParts {
    bool ucs2 = false;           // the alphabet, chosen over the whole text
    std::size_t characters = 0;  // one a byte of code page 1251
    std::size_t perPart = 0;     // 160 or 70 for a text of one message, else 153 or 67
    int parts = 1;               // the messages it takes (1 for an empty text), even past the most
    bool fits() const { return parts <= kMaxMessageParts; }
};

// Whether the code page 1251 character goes in the 7-bit alphabet as itself.
bool IsGsm7Character(char c);

// `cp1251`: the text in code page 1251, as it is sent.
MessageParts CountMessageParts(std::string_view cp1251);

}  // namespace tarvo::text
