// Byte-by-byte matching of fixed texts in a stream, one position per text. The matcher
// restarts only at the current byte: after a mismatch the position becomes 1 when the byte
// is the text's first character, else 0. It never looks back into a failed partial match.
#pragma once

#include <cstdint>

namespace tarvo {

struct Pattern {
    const char *text;
    uint8_t length;
};

template <uint8_t N>
constexpr Pattern MakePattern(const char (&text)[N]) {
    return Pattern{text, static_cast<uint8_t>(N - 1)};
}

// Feeds one byte; true when the text has just completed (the position is then back at 0).
constexpr bool MatchStep(const Pattern &pattern, uint8_t &position, char byte) {
    if (byte == pattern.text[position]) {
        ++position;
    } else {
        position = byte == pattern.text[0] ? 1 : 0;
    }
    if (position < pattern.length) return false;
    position = 0;
    return true;
}

}  // namespace tarvo
