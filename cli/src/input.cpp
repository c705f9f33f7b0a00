/*
 * Turns a typed argument into the bytes the driver takes, or ends the command with a Failure of
 * kExitBadInput. StorageName tests the typed bytes directly; the other checks work on the text as
 * ToCp1251 converted it, where a character is one byte, so a size is a count of characters.
 * Offending characters are gathered as UTF-32 before the throw, so that one message names them
 * together, and character checks come ahead of length checks. The functions share no state and can
 * be called in any order.
 */
#include "input.h"

#include <algorithm>
#include <cctype>

#include "exit_codes.h"
#include "output.h"
#include "tarvo/tarvo.h"
#include "tarvo_text/cp1251.h"
#include "tarvo_text/message_parts.h"

namespace tarvo::cli {
namespace {

// Counts the leading "+" too, unlike the next limit, which is for the digits alone.
constexpr std::size_t kMaxDialLength = 94;
constexpr std::size_t kMaxDestinationDigits = 20;
// MessageText measures a text by the text library's limit, the driver by its own; the build stops
// if the two part.
static_assert(text::kMaxMessageParts == CellLongPartsMax);

// Every character of `converted` that `allowed` refuses, once each, as UTF-32; characters that
// code page 1251 lacks are refused too.
template <typename Allowed>
std::u32string Refused(const text::Cp1251Text &converted, Allowed allowed) {
    // Starting from the unsendable characters puts them first in the message and lets the search
    // below skip those already there. For a dialled "8(495)(" the result is "()": the second
    // bracket is found and not added again.
    std::u32string refused = converted.unsendable;
    for (std::size_t i = 0; i < converted.bytes.size(); ++i) {
        if (allowed(converted.bytes[i], i)) continue;
        // The byte goes back to its code point because the list is UTF-32: a byte above 0x7F has a
        // different value there.
        const char32_t c = text::CodePointOf(converted.bytes[i]);
        if (refused.find(c) == std::u32string::npos) refused += c;
    }
    return refused;
}

// Being noreturn, it lets a caller go on after its `if` knowing that nothing was refused. `value`
// is quoted as the user typed it, not as converted.
[[noreturn]] void RefuseCharacters(const std::string &what, const std::string &value,
                                   const std::u32string &refused, const std::string &rule) {
    throw Failure(kExitBadInput, what + " \"" + value + "\" holds characters that " + rule + ": " +
                                     text::DescribeCharacters(refused));
}

// A plain range instead of std::isdigit, which is undefined for the negative values that bytes
// above 0x7F have where char is signed.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string DialNumber(const std::string &number) {
    if (number.empty()) throw Failure(kExitBadInput, "the number is empty");
    text::Cp1251Text converted = text::ToCp1251(number);
    // The index lets "+" through only at the front: "+7495" passes, while "7+495" is refused for
    // its "+" at index 1.
    std::u32string refused = Refused(converted, [](char c, std::size_t at) {
        return IsDigit(c) || c == '*' || c == '#' || (c == '+' && at == 0);
    });
    if (!refused.empty()) {
        RefuseCharacters("number", number, refused,
                         "cannot be dialled (digits, * and # and a leading + only)");
    }
    // What is left here is ASCII, so the byte count is also the number of characters the user
    // typed.
    if (converted.bytes.size() > kMaxDialLength) {
        throw Failure(kExitBadInput, "number is " + std::to_string(converted.bytes.size()) +
                                         " characters long; at most " +
                                         std::to_string(kMaxDialLength) + " can be dialled");
    }
    // The move has to be written out: `bytes` is a member of a local, not a local itself, and a
    // plain return would copy it.
    return std::move(converted.bytes);
}

std::string DestinationNumber(const std::string &number) {
    text::Cp1251Text converted = text::ToCp1251(number);
    std::u32string refused = Refused(
        converted, [](char c, std::size_t at) { return IsDigit(c) || (c == '+' && at == 0); });
    if (!refused.empty()) {
        RefuseCharacters("number", number, refused,
                         "cannot be sent to (digits and a leading + only)");
    }
    const std::string &bytes = converted.bytes;
    // The "+" is not counted against the limit: "+79161234567" is 12 bytes but 11 digits. A lone
    // "+" gives 0 and is refused below as empty, just as "" is.
    const std::size_t digits = bytes.starts_with('+') ? bytes.size() - 1 : bytes.size();
    if (digits == 0) throw Failure(kExitBadInput, "the number is empty");
    if (digits > kMaxDestinationDigits) {
        throw Failure(kExitBadInput, "number has " + std::to_string(digits) +
                                         " digits; a message can go to at most " +
                                         std::to_string(kMaxDestinationDigits));
    }
    // The "+" goes on: the driver sends such a number as international.
    return std::move(converted.bytes);
}

OutgoingText MessageText(text::Cp1251Text converted) {
    // Moved out, so `converted.unsendable` must not be read after this; the refused characters are
    // in `refused` alone.
    std::u32string refused = std::move(converted.unsendable);
    // A zero byte would end the text early in the driver's zero-terminated string.
    if (converted.bytes.find('\0') != std::string::npos) refused += U'\0';
    if (!refused.empty()) {
        throw Failure(kExitBadInput,
                      "text holds characters that cannot be sent (code page 1251 "
                      "has no place for them): " +
                          text::DescribeCharacters(refused));
    }
    // Counted only once the characters are known to be sendable, so the number of parts is that of
    // the exact bytes returned.
    const text::MessageParts count = text::CountMessageParts(converted.bytes);
    if (!count.fits()) {
        // The limits in the message are worked out from the constants: with 8 parts, 8 * 153 =
        // 1224 plain characters or 8 * 67 = 536 others.
        const std::size_t most = text::kMaxMessageParts;
        throw Failure(kExitBadInput,
                      "text is " + std::to_string(count.characters) +
                          " characters long and would take " + std::to_string(count.parts) +
                          " messages; it can go in at most " + std::to_string(most) +
                          " parts: " + std::to_string(most * text::kGsm7PartCharacters) +
                          " characters of plain Latin text, " +
                          std::to_string(most * text::kUcs2PartCharacters) +
                          " when it has Cyrillic letters or other characters");
    }
    return {std::move(converted.bytes), count.parts};
}

std::string StorageName(const std::string &name) {
    // The test for an empty name is needed because all_of is true of an empty range. Size and
    // letters are tested on the UTF-8 bytes, so a Cyrillic letter fails whatever its length.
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
    // Turns "sm" into "SM"; digits stay as they are. toupper takes an unsigned char value, hence
    // the cast.
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string Tones(const std::string &tones) {
    if (tones.empty()) throw Failure(kExitBadInput, "no tones given");
    std::string upper = tones;
    // Only a to d are raised, so "12a#" becomes "12A#" while an "e" stays small and is refused as
    // it was typed. Working on UTF-8 here is harmless, since the bytes of a multi-byte character
    // are outside the ASCII range.
    for (char &c : upper) {
        if (c >= 'a' && c <= 'd') c = static_cast<char>(c - 'a' + 'A');
    }
    text::Cp1251Text converted = text::ToCp1251(upper);
    std::u32string refused = Refused(converted, [](char c, std::size_t) {
        return IsDigit(c) || c == '*' || c == '#' || (c >= 'A' && c <= 'D');
    });
    if (!refused.empty()) {
        RefuseCharacters("tones", tones, refused, "are no DTMF tones (0-9, *, #, A-D)");
    }
    return std::move(converted.bytes);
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
        // Without the unsigned value, a Cyrillic letter's byte such as 0xC0 would be -64 where
        // char is signed, fall below 0x20 and be refused as a control character.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 || byte == 0x7F) && controls.find(byte) == std::u32string::npos) {
            // The byte serves as its own code point, since code page 1251 agrees with ASCII below
            // 0x80.
            controls += static_cast<char32_t>(byte);
        }
    }
    if (!controls.empty()) {
        throw Failure(kExitBadInput, shown +
                                         " holds control characters (a line end would send a "
                                         "command of its own): " +
                                         text::DescribeCharacters(controls));
    }
    // The size is tested first so that both indexes exist. "AT" alone passes, "A" does not.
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
