// Code page 1251 for the programs that talk to people (the console and the command-line
// tool): UTF-8 in and out, a fixed table, no locale and no ICU. The driver and the bridge
// take and return code page 1251 bytes; these functions are the only way between the two.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::text {

// A UTF-8 text in code page 1251.
struct Cp1251Text {
    std::string bytes;  // one byte per character that code page 1251 holds
    // Every character that code page 1251 cannot hold, once each, in the order of their
    // first appearance, as UTF-8. A byte sequence that is not valid UTF-8 appears as U+FFFD.
    std::u32string unsendable;
    bool ok() const { return unsendable.empty(); }
};

// Converts `utf8`; characters that code page 1251 lacks are listed in `unsendable` and left
// out of `bytes`, so a caller that sends only an ok() text never sends a substitute.
Cp1251Text ToCp1251(std::string_view utf8);

// The UTF-8 of code page 1251 bytes, read up to a zero byte, but at most `width` bytes (a
// fixed-width field of a record). A null `text` gives an empty string.
std::string FromCp1251(const char *text, std::size_t width);

// The unsendable characters for a message: each quoted, separated by ", ", with its code
// point for those that a terminal may not show: "😀" (U+1F600), "中" (U+4E2D).
std::string DescribeCharacters(const std::u32string &characters);

// Decodes one UTF-8 sequence at `at` and advances past it; an invalid, overlong or cut
// sequence, a surrogate or a value past U+10FFFF gives U+FFFD and advances one byte.
char32_t NextCodePoint(std::string_view utf8, std::size_t &at);

// One code point as UTF-8.
std::string Utf8Of(char32_t codePoint);

// The character of one code page 1251 byte; 0x98, which has none, gives U+0098.
char32_t CodePointOf(char byte);

}  // namespace tarvo::text
