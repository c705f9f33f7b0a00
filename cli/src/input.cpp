#include "input.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>

#include "exit_codes.h"
#include "output.h"
#include "tarvo/tarvo.h"
#include "tarvo_text/cp1251.h"

namespace tarvo::cli {
namespace {

constexpr std::size_t kMaxDialLength = 94;
constexpr std::size_t kMaxDestinationDigits = 20;
constexpr std::size_t kMaxPlainCharacters = 160;
constexpr std::size_t kMaxOtherCharacters = 70;

// The code points of valid UTF-8 (as FromCp1251 gives it).
std::u32string CodePoints(std::string_view utf8) {
    std::u32string out;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<std::uint8_t>(utf8[at]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        length = std::min(length, utf8.size() - at);
        char32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t i = 1; i < length; ++i) {
            value = (value << 6) | (static_cast<std::uint8_t>(utf8[at + i]) & 0x3Fu);
        }
        out += value;
        at += length;
    }
    return out;
}

// Every character of `utf8` that `allowed` refuses, once each, as UTF-32; characters that code
// page 1251 lacks are refused too.
template <typename Allowed>
std::u32string Refused(const std::string &utf8, Allowed allowed) {
    text::Cp1251Text converted = text::ToCp1251(utf8);
    std::u32string refused = converted.unsendable;
    for (std::size_t i = 0; i < converted.bytes.size(); ++i) {
        if (allowed(converted.bytes[i], i)) continue;
        for (char32_t c : CodePoints(text::FromCp1251(&converted.bytes[i], 1))) {
            if (refused.find(c) == std::u32string::npos) refused += c;
        }
    }
    return refused;
}

[[noreturn]] void RefuseCharacters(const std::string &what, const std::string &value,
                                   const std::u32string &refused, const std::string &rule) {
    throw Failure(kExitBadInput, what + " \"" + value + "\" holds characters that " + rule + ": " +
                                     text::DescribeCharacters(refused));
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The ASCII characters that the GSM 7-bit default alphabet holds; a text made only of these
// goes out in 7-bit characters, 160 to a message.
bool IsPlainGsm(char c) {
    if (c == '\n' || c == '\r') return true;
    if (c < 0x20 || c > 0x7E) return false;
    return std::string_view("[\\]^`{|}~").find(c) == std::string_view::npos;
}

}  // namespace

std::string DialNumber(const std::string &number) {
    if (number.empty()) throw Failure(kExitBadInput, "the number is empty");
    std::u32string refused = Refused(number, [](char c, std::size_t at) {
        return IsDigit(c) || c == '*' || c == '#' || (c == '+' && at == 0);
    });
    if (!refused.empty()) {
        RefuseCharacters("number", number, refused,
                         "cannot be dialled (digits, * and # and a leading + only)");
    }
    if (number.size() > kMaxDialLength) {
        throw Failure(kExitBadInput, "number is " + std::to_string(number.size()) +
                                         " characters long; at most " +
                                         std::to_string(kMaxDialLength) + " can be dialled");
    }
    return number;
}

std::string DestinationNumber(const std::string &number) {
    std::u32string refused =
        Refused(number, [](char c, std::size_t at) { return IsDigit(c) || (c == '+' && at == 0); });
    if (!refused.empty()) {
        RefuseCharacters("number", number, refused,
                         "cannot be sent to (digits and a leading + only)");
    }
    const std::size_t digits = number.starts_with('+') ? number.size() - 1 : number.size();
    if (digits == 0) throw Failure(kExitBadInput, "the number is empty");
    if (digits > kMaxDestinationDigits) {
        throw Failure(kExitBadInput, "number has " + std::to_string(digits) +
                                         " digits; a message can go to at most " +
                                         std::to_string(kMaxDestinationDigits));
    }
    // The "+" goes on: the driver sends such a number as international.
    return number;
}

std::string MessageText(const std::string &utf8) {
    text::Cp1251Text converted = text::ToCp1251(utf8);
    std::u32string refused = converted.unsendable;
    // A zero byte would end the text early in the driver's zero-terminated string.
    if (converted.bytes.find('\0') != std::string::npos) refused += U'\0';
    if (!refused.empty()) {
        throw Failure(kExitBadInput,
                      "text holds characters that cannot be sent (code page 1251 "
                      "has no place for them): " +
                          text::DescribeCharacters(refused));
    }
    const std::string &bytes = converted.bytes;
    const bool plain = std::all_of(bytes.begin(), bytes.end(), IsPlainGsm);
    const std::size_t limit = plain ? kMaxPlainCharacters : kMaxOtherCharacters;
    if (bytes.size() > limit) {
        throw Failure(kExitBadInput, "text is " + std::to_string(bytes.size()) +
                                         " characters long; one message holds " +
                                         std::to_string(kMaxPlainCharacters) +
                                         " characters of plain Latin text, " +
                                         std::to_string(kMaxOtherCharacters) +
                                         " when it has Cyrillic letters or other characters");
    }
    return bytes;
}

std::string StorageName(const std::string &name) {
    const bool ok =
        !name.empty() && name.size() <= 3 && std::all_of(name.begin(), name.end(), [](char c) {
            return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        });
    if (!ok) {
        throw Failure(kExitBadInput, "unknown storage \"" + name +
                                         "\": storages are named as the phone names them, with "
                                         "up to three letters (SM, ME, MT, ...)");
    }
    std::string upper = name;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string Tones(const std::string &tones) {
    if (tones.empty()) throw Failure(kExitBadInput, "no tones given");
    std::string upper = tones;
    for (char &c : upper) {
        if (c >= 'a' && c <= 'd') c = static_cast<char>(c - 'a' + 'A');
    }
    std::u32string refused = Refused(upper, [](char c, std::size_t) {
        return IsDigit(c) || c == '*' || c == '#' || (c >= 'A' && c <= 'D');
    });
    if (!refused.empty()) {
        RefuseCharacters("tones", tones, refused, "are no DTMF tones (0-9, *, #, A-D)");
    }
    return upper;
}

std::string AtCommand(const std::string &utf8) {
    // Shown escaped: the command may hold the very characters that are refused.
    const std::string shown = "command \"" + Printable(utf8) + "\"";
    const text::Cp1251Text converted = text::ToCp1251(utf8);
    if (!converted.ok()) {
        throw Failure(kExitBadInput,
                      shown +
                          " holds characters that cannot be sent (code page 1251 has no "
                          "place for them): " +
                          text::DescribeCharacters(converted.unsendable));
    }
    const std::string &bytes = converted.bytes;
    std::u32string controls;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 || byte == 0x7F) && controls.find(byte) == std::u32string::npos) {
            controls += static_cast<char32_t>(byte);
        }
    }
    if (!controls.empty()) {
        throw Failure(kExitBadInput, shown +
                                         " holds control characters (a line end would send a "
                                         "command of its own): " +
                                         text::DescribeCharacters(controls));
    }
    if (bytes.size() < 2 || (bytes[0] != 'A' && bytes[0] != 'a') ||
        (bytes[1] != 'T' && bytes[1] != 't')) {
        throw Failure(kExitBadInput, shown + " does not start with AT");
    }
    if (bytes.size() > CellCommandMax) {
        throw Failure(kExitBadInput, shown + " is " + std::to_string(bytes.size()) +
                                         " characters long; at most " +
                                         std::to_string(CellCommandMax) + " can be sent");
    }
    return bytes;
}

}  // namespace tarvo::cli
