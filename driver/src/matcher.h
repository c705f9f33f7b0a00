// Byte-by-byte matching of fixed texts in a stream, one position per text. The matcher
// restarts only at the current byte: after a mismatch the position becomes 1 when the byte
// is the text's first character, else 0. It never looks back into a failed partial match.
// LineStartStep matches a text only where a line begins.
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

// Position of a line that does not start with the text, or whose start has matched already:
// nothing more is looked at until the line's '\n'.
inline constexpr uint8_t kRestOfLine = 0xFF;

// Feeds one byte to a match of the text at the start of a line (the text is shorter than
// kRestOfLine and holds no '\n'); the stream's first byte counts as a line start. True when
// the line's first bytes have just completed the text.
constexpr bool LineStartStep(const Pattern &pattern, uint8_t &position, char byte) {
    if (byte == '\n') {
        position = 0;  // the next byte starts a line
        return false;
    }
    if (position == kRestOfLine) return false;
    if (byte != pattern.text[position]) {
        position = kRestOfLine;
        return false;
    }
    if (++position < pattern.length) return false;
    position = kRestOfLine;
    return true;
}

}  // namespace tarvo
