#include "journal_text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "bridge_text.h"

namespace tarvo::console {
namespace {

// The bridge's copy of a caller number: 49 characters and the terminating zero.
constexpr std::size_t kCallerNumberWidth = 50;

constexpr std::array<const char *, 7> kCallResultLabels = {
    "успешно",   "отменено", "ошибка", "занято", "ошибка сервиса", "отменено вызываемой стороной",
    "нет ответа"};
constexpr std::array<const char *, 6> kCallStatusLabels = {"Active",     "Held",     "Dialing",
                                                           "Processing", "Incoming", "Waiting"};

template <std::size_t N>
std::string Label(const std::array<const char *, N> &labels, std::intptr_t parameter) {
    const auto value = static_cast<std::size_t>(parameter & 0xFF);
    return value < labels.size() ? labels[value] : "неизвестен";
}

std::string Join(const std::vector<std::string> &items, std::string_view separator) {
    std::string text;
    for (const std::string &item : items) {
        if (!text.empty()) text += separator;
        text += item;
    }
    return text;
}

// How many parts a joined message has, and for one that is incomplete, which did not come.
std::string JoinedParts(const LongSmsRecord &record) {
    if (record.complete != 0) return std::to_string(record.parts);
    std::vector<std::string> missing;
    const std::int32_t known = std::clamp<std::int32_t>(record.parts, 0, CellLongPartsMax);
    for (std::int32_t part = 1; part <= known; ++part) {
        if (record.locations[part - 1].storage[0] == '\0') missing.push_back(std::to_string(part));
    }
    std::string text = std::to_string(record.received) + " из " + std::to_string(record.parts) +
                       ", сообщение неполное";
    if (missing.size() == 1) text += " (не пришла часть " + missing.front() + ")";
    if (missing.size() > 1) text += " (не пришли части " + Join(missing, ", ") + ")";
    return text;
}

// The journal line of the phone's numbers of the parts that went, for matching their delivery
// reports.
std::string ReferencesLine(const TTarvoHelp::PartReferences &references, std::int32_t sent) {
    std::vector<std::string> numbers;
    for (std::int32_t i = 0; i < sent && i < static_cast<std::int32_t>(references.size()); ++i) {
        numbers.push_back(std::to_string(references[static_cast<std::size_t>(i)]));
    }
    return "MR: " + Join(numbers, ", ");
}

}  // namespace

std::string MustBeEight(std::string_view number) {
    std::string changed(number);
    if (!changed.empty() && changed.front() == '7') changed.front() = '8';
    return changed;
}

std::string TrimBlanksAndControls(std::string_view text) {
    // Every byte of a multi-byte UTF-8 sequence is 0x80 or above: only ASCII ones go.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::vector<std::string> JournalLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines.emplace_back(text.substr(start));
    return lines;
}

std::string ErrorLine(std::string_view message) {
    return "Ошибка: " + std::string(message);
}

Notification DescribeNotification(std::uintptr_t wParam, std::intptr_t lParam) {
    Notification out;
    auto &lines = out.lines;
    // The caller number and the records come as addresses. The bridge passes every code on as
    // the driver raised it, so an address is read only for exactly those codes; a code that
    // merely shares their low byte carries who knows what.
    const std::uintptr_t code = wParam & 0xFF;
    const bool exact = code == wParam;
    const auto *address = reinterpret_cast<const void *>(lParam);
    switch (code) {
        case EventCallerId:
            if (!exact) break;
            lines.push_back("Номер: " +
                            FromBridgeText(static_cast<const char *>(address), kCallerNumberWidth));
            return out;
        case EventRing:
            lines.emplace_back("Входящий вызов");
            return out;
        case EventLineLost:
            lines.emplace_back("Связь с телефоном потеряна");
            out.lineLost = true;
            return out;
        case EventCallResult:
            lines.push_back("Результат отзвона: " + Label(kCallResultLabels, lParam));
            out.callResult = true;
            return out;
        case EventCallStatus:
            lines.push_back("Статус звонка: " + Label(kCallStatusLabels, lParam));
            return out;
        case EventSms: {
            if (!exact || address == nullptr) break;
            // The bridge's copy need not be aligned for the record's integers.
            SmsRecord record;
            std::memcpy(&record, address, sizeof record);
            const std::string number = FromBridgeText(record.number, sizeof record.number);
            if (record.type == 2) {
                lines.push_back("Сообщение на номер " + number + " доставлено");
            } else {
                lines.emplace_back("Входящая SMS");
                lines.push_back("Номер: " + number);
                lines.push_back("Текст: " + FromBridgeText(record.text, sizeof record.text));
            }
            lines.push_back("Тип: " + std::to_string(record.type));
            lines.push_back("MR: " + std::to_string(record.messageRef));
            lines.push_back("Статус: " + std::to_string(record.status));
            out.from = number;
            return out;
        }
        case EventLongSms: {
            if (!exact || address == nullptr) break;
            // The parts of one message, joined: written as one incoming SMS, with its parts.
            LongSmsRecord record;
            std::memcpy(&record, address, sizeof record);
            const std::string number = FromBridgeText(record.number, sizeof record.number);
            lines.emplace_back("Входящая SMS");
            lines.push_back("Номер: " + number);
            lines.push_back("Текст: " + FromBridgeText(record.text, sizeof record.text));
            lines.push_back("Частей: " + JoinedParts(record));
            lines.push_back("Тип: " + std::to_string(record.type));
            // A delivered message has neither a message reference nor a status of its own: 0,
            // as for every incoming SMS.
            lines.emplace_back("MR: 0");
            lines.emplace_back("Статус: 0");
            out.from = number;
            return out;
        }
        default:
            break;
    }
    lines.emplace_back("Неизвестный код извещения");
    return out;
}

std::string SentLine(std::string_view number) {
    return "Сообщение на номер " + std::string(number) + "отправлено успешно";
}

std::string SendFailedLine(std::string_view number) {
    return "Не удалось отправить SMS на номер " + std::string(number);
}

std::vector<std::string> PartsSentLines(const TTarvoHelp::PartReferences &references,
                                        std::int32_t sent) {
    return {"Частей: " + std::to_string(sent), ReferencesLine(references, sent)};
}

std::vector<std::string> PartsFailedLines(const TTarvoHelp::PartReferences &references,
                                          std::int32_t sent, int parts) {
    std::string went =
        "Отправлено частей: " + std::to_string(sent) + " из " + std::to_string(parts);
    if (sent == 1) went += " (1)";
    if (sent > 1) went += " (1–" + std::to_string(sent) + ")";
    std::vector<std::string> lines = {went};
    if (sent > 0) lines.push_back(ReferencesLine(references, sent));
    return lines;
}

}  // namespace tarvo::console
