#include "tarvo_text/sms_size.h"

namespace tarvo::text {
namespace {

constexpr std::size_t kGsm7Single = 160;
constexpr std::size_t kUcs2Single = 70;
constexpr std::size_t kGsm7Part = 153;
constexpr std::size_t kUcs2Part = 67;

// The ASCII characters of the default alphabet that have a code of their own. The brackets,
// braces, backslash, caret, tilde and bar need an escape code (two septets), the grave accent
// is not in it at all; none of them goes as 7-bit, and neither does any byte from 0x80 (those
// of code page 1251 mean other characters than the alphabet's).
bool CarriedInGsm7(unsigned char c) {
    if (c == '\n' || c == '\r') return true;
    if (c < 0x20 || c >= 0x7F) return false;
    switch (c) {
        case '[':
        case '\\':
        case ']':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
        case '~':
            return false;
        default:
            return true;
    }
}

}  // namespace

SmsSize MeasureSms(std::string_view cp1251) {
    SmsSize size;
    size.chars = cp1251.size();
    bool gsm7 = true;
    for (const char c : cp1251) gsm7 = gsm7 && CarriedInGsm7(static_cast<unsigned char>(c));
    size.alphabet = gsm7 ? SmsAlphabet::Gsm7 : SmsAlphabet::Ucs2;
    const std::size_t single = gsm7 ? kGsm7Single : kUcs2Single;
    const std::size_t part = gsm7 ? kGsm7Part : kUcs2Part;
    size.most = kSmsMaxParts * part;
    if (size.chars <= single) {
        size.parts = 1;
        size.perPart = single;
        size.left = single - size.chars;
        return size;
    }
    size.perPart = part;
    const std::size_t parts = (size.chars + part - 1) / part;
    if (parts > static_cast<std::size_t>(kSmsMaxParts)) {
        size.parts = 0;
        return size;
    }
    size.parts = static_cast<int>(parts);
    size.left = parts * part - size.chars;
    return size;
}

}  // namespace tarvo::text
