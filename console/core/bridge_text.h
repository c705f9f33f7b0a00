// Texts between the console's UTF-8 strings and the bridge's code page 1251 bytes. The table
// itself is tarvo_text's, shared with the other programs, and no system code page takes part:
// a console on a Windows set to a Western code page reads and sends Cyrillic all the same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::console {

struct BridgeText {
    std::string bytes;  // what the bridge gets; holds only the characters code page 1251 has
    // The characters code page 1251 lacks, described for a message ("😀" (U+1F600), ...);
    // empty when the whole text can be sent.
    std::string unsendable;
    bool ok() const { return unsendable.empty(); }
};

BridgeText ToBridgeText(std::string_view utf8);

// Reads `text` up to its terminating zero, but at most `width` bytes (a field of a record).
std::string FromBridgeText(const char *text, std::size_t width);

}  // namespace tarvo::console
