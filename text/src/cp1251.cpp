/*
 * Converts text between UTF-8 and code page 1251 one character at a time, with one table serving
 * both directions. ToCp1251 decodes with NextCodePoint and searches the table through ByteOf, so a
 * character ends up either among the bytes or in the unsendable list. FromCp1251 indexes the same
 * table through CodePointOf and encodes with Utf8Of. No state is kept between calls.
 */
#include "tarvo_text/cp1251.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tarvo::text {
namespace {

// Unicode of the bytes 0x80 to 0xFF; the bytes below 0x80 are ASCII. 0x98 has no character
// in code page 1251 and is carried as U+0098 so that a stored byte survives a round trip.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

constexpr char32_t kReplacement = 0xFFFD;

// Searches the table backwards: the index found plus 0x80 is the byte, so U+0410 at index 64 gives
// 0xC0. When it returns false, `byte` is left as it was. U+0098 would match here, which is why
// ToCp1251 rules it out first.
bool ByteOf(char32_t codePoint, char &byte) {
    if (codePoint < 0x80) {
        byte = static_cast<char>(codePoint);
        return true;
    }
    for (std::size_t i = 0; i < kHighHalf.size(); ++i) {
        if (kHighHalf[i] == codePoint) {
            byte = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

}  // namespace

// `at` must be less than the size, since the lead byte is read unchecked. Each return moves `at`
// forward by at least one, which is what ends a caller's loop.
char32_t NextCodePoint(std::string_view utf8, std::size_t &at) {
    const auto lead = static_cast<std::uint8_t>(utf8[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        // `minimum` is the smallest value that needs this length; the check after the loop uses it
        // to refuse overlong forms, such as C0 AF, which decodes to 0x2F.
        length = 2, value = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07u, minimum = 0x10000;
    } else {
        ++at;
        return kReplacement;
    }
    // Must come before the continuation bytes are read. Only the lead is skipped, so a text ending
    // in E2 82 gives U+FFFD twice, the second time for 82 as a stray byte.
    if (at + length > utf8.size()) {
        ++at;
        return kReplacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(utf8[at + i]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return kReplacement;
        }
        // E2 82 AC grows from 0x2 to 0x82 to 0x20AC, the euro sign.
        value = (value << 6) | (next & 0x3Fu);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return kReplacement;
    }
    at += length;
    return value;
}

std::string Utf8Of(char32_t codePoint) {
    std::string out;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

char32_t CodePointOf(char byte) {
    const auto value = static_cast<std::uint8_t>(byte);
    // The unsigned copy matters where char is signed: 0xCF has to index entry 79, not a negative
    // one.
    return value < 0x80 ? value : kHighHalf[value - 0x80u];
}

Cp1251Text ToCp1251(std::string_view utf8) {
    Cp1251Text out;
    // A byte of output uses up at least one byte of input, so this is always enough.
    out.bytes.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        const char32_t codePoint = NextCodePoint(utf8, at);
        char byte = 0;
        // U+0098 stands for the byte 0x98 only when it comes back from the phone; typed in,
        // it is a control character that code page 1251 does not define.
        if (codePoint != kReplacement && codePoint != 0x98 && ByteOf(codePoint, byte)) {
            out.bytes += byte;
            continue;
        }
        // A U+FFFD that was validly encoded in the input lands here too, indistinguishable from a
        // broken sequence.
        if (out.unsendable.find(codePoint) == std::u32string::npos) out.unsendable += codePoint;
    }
    return out;
}

std::string FromCp1251(const char *text, std::size_t width) {
    std::string out;
    if (text == nullptr) return out;
    // A field filled to its width has no zero byte, so the search must stop at `width`.
    const std::size_t length = strnlen(text, width);
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out += Utf8Of(CodePointOf(text[i]));
    }
    return out;
}

std::string DescribeCharacters(const std::u32string &characters) {
    std::string out;
    for (const char32_t c : characters) {
        if (!out.empty()) out += ", ";
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
        // Control characters and the replacement character are shown by their code only.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == kReplacement) {
            out += code;
            continue;
        }
        out += "\"" + Utf8Of(c) + "\" (" + code + ")";
    }
    return out;
}

}  // namespace tarvo::text
