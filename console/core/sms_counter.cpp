/*
 * Memo text is first normalised to CR LF line ends, with or without one after the last line, and
 * the result is what gets counted. Counting converts the UTF-8 text to code page 1251, has the
 * converted bytes split into message parts, and words the outcome for the counter and its tool
 * tip. Characters the code page lacks are reported ahead of a text that is too long, and either
 * outcome returns before the remaining room is worked out.
 */
#include "sms_counter.h"

#include <vector>

#include "tarvo_text/cp1251.h"

namespace tarvo::console {
namespace {

using tarvo::text::kGsm7PartCharacters;
using tarvo::text::kMaxMessageParts;
using tarvo::text::kUcs2PartCharacters;

constexpr std::string_view kLineEnd = "\r\n";

std::string AlphabetName(const tarvo::text::MessageParts &message) {
    return message.ucs2 ? "UCS2" : "7 бит";
}

// The longest text that goes in the message's alphabet.
std::size_t Most(const tarvo::text::MessageParts &message) {
    return kMaxMessageParts * (message.ucs2 ? kUcs2PartCharacters : kGsm7PartCharacters);
}

std::string Rules(const tarvo::text::MessageParts &message) {
    const std::string alphabet = message.ucs2 ? "Кодировка UCS2 (в тексте есть символы, "
                                                "которых нет в 7-битном алфавите GSM)"
                                              : "Алфавит GSM 7 бит";
    return alphabet + ": одно SMS — до " + std::to_string(message.ucs2 ? 70 : 160) +
           " символов, длинное — до " + std::to_string(kMaxMessageParts) + " частей по " +
           std::to_string(message.ucs2 ? kUcs2PartCharacters : kGsm7PartCharacters) + " (" +
           std::to_string(Most(message)) + ").\nПеревод строки — два символа (CR LF).";
}

}  // namespace

std::string MemoMessage(std::string_view memoText) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = memoText.find('\n', start);
        std::string_view line = memoText.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // The CR is dropped where an LF follows it; one at the very end of the text is kept as a
        // character.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // The loop pushes at least one line, so back() is valid even for an empty memo, which ends up
    // as an empty message. One empty line goes at most: "a\n\n" gives "a", "", "" and becomes
    // "a\r\n\r\n".
    if (lines.back().empty()) lines.pop_back();
    std::string text;
    for (const std::string_view line : lines) {
        text += line;
        text += kLineEnd;
    }
    return text;
}

std::string MemoLongMessage(std::string_view memoText) {
    std::string text = MemoMessage(memoText);
    // One line end is removed, so blank lines the operator left at the end still count, less the
    // last CR LF.
    if (text.ends_with(kLineEnd)) text.resize(text.size() - kLineEnd.size());
    return text;
}

SmsCount CountSms(std::string_view text) {
    const tarvo::text::Cp1251Text converted = tarvo::text::ToCp1251(text);
    SmsCount count;
    count.message = tarvo::text::CountMessageParts(converted.bytes);
    // The count above covers just the characters that could be converted, so the text shown here
    // names the others instead of giving a number.
    if (!converted.ok()) {
        count.unsendable = true;
        std::string characters;
        for (const char32_t c : converted.unsendable) {
            if (!characters.empty()) characters += ' ';
            characters += tarvo::text::Utf8Of(c);
        }
        count.text = "Нет в кодовой странице 1251: " + characters;
        count.toolTip =
            "Текст не уйдёт: в нём есть символы, которых нет в кодовой странице 1251: " +
            tarvo::text::DescribeCharacters(converted.unsendable);
        return count;
    }
    const tarvo::text::MessageParts &message = count.message;
    count.toolTip = Rules(message);
    if (!message.fits()) {
        count.text = std::to_string(message.characters) + " симв. — больше " +
                     std::to_string(kMaxMessageParts) + " SMS (" + AlphabetName(message) +
                     ": не больше " + std::to_string(Most(message)) + ")";
        return count;
    }
    // Room is counted over all the parts: 2 parts of 67 with 100 characters leave 134 - 100 = 34.
    // The subtraction is unsigned, so it relies on the too-long case having returned already.
    const std::size_t room = static_cast<std::size_t>(message.parts) * message.perPart;
    count.text = std::to_string(message.characters) + " симв. · " + std::to_string(message.parts) +
                 " SMS · осталось " + std::to_string(room - message.characters) + " · " +
                 AlphabetName(message);
    return count;
}

}  // namespace tarvo::console
