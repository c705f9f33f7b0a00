#include "tarvo_text/message_parts.h"

#include <algorithm>

namespace tarvo::text {
namespace {

constexpr std::size_t kGsm7Single = 160;
constexpr std::size_t kUcs2Single = 70;

}  // namespace

bool IsGsm7Character(char c) {
    // Line feed and carriage return are in the alphabet; these printable ASCII characters are
    // not, or only behind an escape code (two septets), which the driver does not use.
    if (c == '\n' || c == '\r') return true;
    if (c < 0x20 || c > 0x7E) return false;
    return std::string_view("[\\]^`{|}~").find(c) == std::string_view::npos;
}

MessageParts CountMessageParts(std::string_view cp1251) {
    MessageParts count;
    count.ucs2 = !std::all_of(cp1251.begin(), cp1251.end(), IsGsm7Character);
    count.characters = cp1251.size();
    const std::size_t single = count.ucs2 ? kUcs2Single : kGsm7Single;
    if (count.characters <= single) {
        count.perPart = single;
        return count;
    }
    count.perPart = count.ucs2 ? kUcs2PartCharacters : kGsm7PartCharacters;
    count.parts = static_cast<int>((count.characters + count.perPart - 1) / count.perPart);
    return count;
}

}  // namespace tarvo::text
