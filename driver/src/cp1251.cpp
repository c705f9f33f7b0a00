// Code page 1251 <-> UCS2 by fixed tables. The driver's 8-bit texts are code page 1251 on
// every platform, so the conversion must not depend on the host program's locale (a library
// must not change it, and a UTF-8 locale would turn every Cyrillic letter into several bytes).
#include "cp1251.h"

#include <array>
#include <cstddef>

namespace tarvo {
namespace {

// UCS2 units of the bytes 0x80 to 0xFF; the bytes below 0x80 are ASCII and map to themselves.
// 0x98 is undefined in the code page; it maps to U+0098 so that every byte round-trips.
constexpr std::array<uint16_t, 128> kHighHalf = {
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

// The reverse direction, without searching: the units of the high half fall into four
// 256-unit pages (Latin-1, Cyrillic, General Punctuation with the euro sign, Letterlike
// Symbols). kPageOf maps a unit's high byte to its page, kNoPage where the code page has no
// character; a page entry of 0 means "no byte" (only U+0000 maps to the byte 0, and it is
// ASCII).
constexpr uint8_t kNoPage = 0xFF;
constexpr std::array<uint8_t, 4> kPageHighBytes = {0x00, 0x04, 0x20, 0x21};

constexpr std::array<uint8_t, 256> MakePageOf() {
    std::array<uint8_t, 256> pageOf{};
    for (auto &page : pageOf) page = kNoPage;
    for (std::size_t i = 0; i < kPageHighBytes.size(); ++i) {
        pageOf[kPageHighBytes[i]] = static_cast<uint8_t>(i);
    }
    return pageOf;
}
constexpr auto kPageOf = MakePageOf();

using ReversePages = std::array<std::array<uint8_t, 256>, kPageHighBytes.size()>;

constexpr ReversePages MakeReversePages() {
    ReversePages pages{};
    for (std::size_t i = 0; i < kHighHalf.size(); ++i) {
        const uint16_t unit = kHighHalf[i];
        pages[kPageOf[unit >> 8]][unit & 0xFF] = static_cast<uint8_t>(0x80 + i);
    }
    return pages;
}
constexpr auto kReversePages = MakeReversePages();

constexpr bool RoundTrips() {
    for (std::size_t i = 0; i < kHighHalf.size(); ++i) {
        const uint16_t unit = kHighHalf[i];
        const uint8_t page = kPageOf[unit >> 8];
        if (page == kNoPage || kReversePages[page][unit & 0xFF] != 0x80 + i) return false;
    }
    return true;
}
static_assert(RoundTrips(), "every byte of the high half must map back to itself");

}  // namespace

uint16_t Cp1251ToUcs2(uint8_t byte) {
    return byte < 0x80 ? byte : kHighHalf[byte - 0x80];
}

bool Ucs2ToCp1251(uint16_t unit, uint8_t &byte) {
    if (unit < 0x80) {
        byte = static_cast<uint8_t>(unit);
        return true;
    }
    const uint8_t page = kPageOf[unit >> 8];
    if (page == kNoPage) return false;
    const uint8_t mapped = kReversePages[page][unit & 0xFF];
    if (mapped == 0) return false;
    byte = mapped;
    return true;
}

}  // namespace tarvo
