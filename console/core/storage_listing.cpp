/*
 * Turns what was read from a phone's message storage into table rows and Russian texts. Records
 * come in one at a time through StorageListing::Add, which skips empty ones, gives a single
 * message its own row, and gathers the parts of a long message in joined_, where each entry
 * remembers the index of its row in rows_. Every new part makes Show rebuild that row from all the
 * parts known so far, so parts may arrive in any order. The free functions supply the wording of
 * cells, the status line and the questions.
 */
#include "storage_listing.h"

#include <algorithm>
#include <cstdio>

#include "bridge_text.h"

namespace tarvo::console {
namespace {

// The separator depends on the text so far being non-empty, so an empty first item would get none
// after it; the callers here pass non-empty items.
std::string Join(const std::vector<std::string> &items, std::string_view separator) {
    std::string text;
    for (const std::string &item : items) {
        if (!text.empty()) text += separator;
        text += item;
    }
    return text;
}

}  // namespace

std::string MessageKindText(std::int32_t type) {
    switch (type) {
        case 0:
            return "входящее";
        case 1:
            return "исходящее";
        case kReportType:
            return "отчёт о доставке";
        default:
            return "тип " + std::to_string(type);
    }
}

std::string ReportStatusText(std::int32_t status) {
    char code[16];
    // Only the low byte is printed, while the ranges below test the whole value: -1 prints as 0xff
    // and ends as an unknown status.
    std::snprintf(code, sizeof code, " (0x%02x)", static_cast<unsigned>(status & 0xFF));
    // TS 23.040 TP-Status: completed; temporary error, still trying; permanent error; temporary
    // error, no more tries. The last two mean the message will not arrive.
    if (status >= 0x00 && status <= 0x1F) return std::string("доставлено") + code;
    // For example, 0x30 falls here and gives "ожидает доставки (0x30)".
    if (status >= 0x20 && status <= 0x3F) return std::string("ожидает доставки") + code;
    if (status >= 0x40 && status <= 0x7F) return std::string("не доставлено") + code;
    return std::string("неизвестный статус") + code;
}

// Sorts its own copy, so the caller's order stays as it was.
std::string LocationsText(std::vector<std::int32_t> indexes) {
    std::sort(indexes.begin(), indexes.end());
    std::vector<std::string> runs;
    for (std::size_t i = 0; i < indexes.size();) {
        std::size_t last = i;
        while (last + 1 < indexes.size() && indexes[last + 1] == indexes[last] + 1) ++last;
        // For 7, 2, 1, 3 the sorted list is 1, 2, 3, 7: the first run spans positions 0 to 2 and
        // gives "1–3", the next starts at 3 and gives "7". A repeated number does not extend a
        // run, so 3, 3 gives "3, 3".
        runs.push_back(last == i
                           ? std::to_string(indexes[i])
                           : std::to_string(indexes[i]) + "–" + std::to_string(indexes[last]));
        i = last + 1;
    }
    return Join(runs, ", ");
}

std::string FirstLine(std::string_view text) {
    // The first CR or LF ends the line, so even a text with nothing after its line break gets the
    // mark: "abc\r\n" becomes "abc …".
    const std::size_t end = text.find_first_of("\r\n");
    return end == std::string_view::npos ? std::string(text)
                                         : std::string(text.substr(0, end)) + " …";
}

bool IsEmptyRecord(const SmsRecord &record) {
    // Every field has to be blank. A report or an outgoing message has a non-zero type, so it is
    // never taken for an empty location.
    return record.type == 0 && record.number[0] == 0 && record.text[0] == 0 &&
           record.messageRef == 0 && record.status == 0;
}

const char *StorageListing::ColumnTitle(int column) {
    static const char *const kTitles[ColumnCount] = {"№",     "Вид", "Номер", "Части",
                                                     "Текст", "MR",  "Статус"};
    return column >= 0 && column < ColumnCount ? kTitles[column] : "";
}

void StorageListing::Clear() {
    // The three are reset together: joined_ holds indexes into rows_, and found_ counts what the
    // rows list.
    rows_.clear();
    joined_.clear();
    found_ = 0;
}

bool StorageListing::HasReports() const {
    return std::any_of(rows_.begin(), rows_.end(),
                       [](const Row &row) { return row.type == kReportType; });
}

int StorageListing::Add(std::int32_t index, const SmsRecord *record, const SmsPartInfo &part) {
    if (record != nullptr && IsEmptyRecord(*record)) return -1;
    // Reports, single messages and parts numbered outside 1 to parts go on to the plain path below
    // and get a row each. Without the range check, part 4 of 3 would be stored but never reached
    // by the loop in Show.
    if (record != nullptr && record->type != kReportType && part.parts > 1 && part.part >= 1 &&
        part.part <= part.parts) {
        const std::string number = FromBridgeText(record->number, sizeof record->number);
        // A part joins the first message listed with the same sender (or recipient), reference
        // and part count that lacks it. One it does not fit (a second copy of a part, or a
        // reference used again) starts a message of its own, so every location is listed once.
        auto joined = std::find_if(joined_.begin(), joined_.end(), [&](const Joined &j) {
            // The type is compared as well, so a sent and a received message with equal number and
            // reference stay apart.
            return j.type == record->type && j.number == number && j.reference == part.reference &&
                   j.parts == part.parts && !j.pieces.contains(part.part);
        });
        if (joined == joined_.end()) {
            Joined fresh;
            fresh.type = record->type;
            fresh.number = number;
            fresh.reference = part.reference;
            fresh.parts = part.parts;
            // An index rather than a pointer, because rows_ may move its elements as it grows. It
            // is taken before the row is added, so it names the new one.
            fresh.row = static_cast<int>(rows_.size());
            rows_.emplace_back();
            // Counted when the message is first seen; its further parts leave the count alone.
            ++found_;
            joined_.push_back(std::move(fresh));
            // push_back may have invalidated the iterator, so it is taken again for the new last
            // entry.
            joined = std::prev(joined_.end());
        }
        joined->pieces.emplace(
            part.part, Joined::Piece{index, FromBridgeText(record->text, sizeof record->text)});
        Show(*joined);
        return joined->row;
    }

    Row row;
    row.locations = {index};
    row.cells[ColumnIndex] = std::to_string(index);
    // Returns before found_ is raised, so an unread location has a row but is not counted as a
    // message.
    if (record == nullptr) {
        // Never shown as a message: the phone did not hand one over. A location that the phone
        // answers without a message in it (most phones: "+CMS ERROR: 321") fails the same way,
        // so an empty location and a refused one look alike here.
        row.type = kUnreadType;
        row.cells[ColumnKind] = "не прочитано";
        row.cells[ColumnText] = "ячейка пуста или телефон отказал в её чтении";
        rows_.push_back(std::move(row));
        return static_cast<int>(rows_.size()) - 1;
    }
    ++found_;
    const std::string number = FromBridgeText(record->number, sizeof record->number);
    const std::string text = FromBridgeText(record->text, sizeof record->text);
    row.type = record->type;
    row.cells[ColumnKind] = MessageKindText(record->type);
    row.cells[ColumnNumber] = number;
    if (record->type == kReportType) {
        row.cells[ColumnReference] = std::to_string(record->messageRef);
        row.cells[ColumnStatus] = ReportStatusText(record->status);
        row.detail = "Отчёт о доставке сообщения " + std::to_string(record->messageRef) +
                     " на номер " + number + ": " + ReportStatusText(record->status);
    } else {
        // The reference is shown for an outgoing message only; an incoming one leaves the cell
        // blank.
        if (record->type == 1) row.cells[ColumnReference] = std::to_string(record->messageRef);
        row.cells[ColumnText] = FirstLine(text);
        row.detail = text;
    }
    rows_.push_back(std::move(row));
    return static_cast<int>(rows_.size()) - 1;
}

// Rebuilds the row from scratch instead of adding to it, so text and marks for parts that were
// missing earlier disappear once they arrive.
void StorageListing::Show(const Joined &joined) {
    Row &row = rows_[static_cast<std::size_t>(joined.row)];
    std::vector<std::int32_t> indexes;
    std::string text;
    std::vector<std::string> where;
    std::vector<std::string> missing;
    // With 3 parts, part 1 in location 5 and part 3 in location 9, the text is part 1, "[нет части
    // 2]", part 3; the cells read "5, 9", "2 из 3" and "неполное: нет части 2".
    for (std::int32_t part = 1; part <= joined.parts; ++part) {
        const auto piece = joined.pieces.find(part);
        const std::string number = std::to_string(part);
        if (piece == joined.pieces.end()) {
            text += "[нет части " + number + "]";
            where.push_back("часть " + number + ": нет");
            missing.push_back(number);
            continue;
        }
        indexes.push_back(piece->second.index);
        text += piece->second.text;
        where.push_back("часть " + number + ": ячейка " + std::to_string(piece->second.index));
    }
    const bool complete = missing.empty();
    // Kept in part order, while the index cell is sorted: part 1 in location 7 and part 2 in 4
    // give locations 7, 4 and the cell "4, 7".
    row.locations = indexes;
    row.type = joined.type;
    row.detail = text;
    row.incomplete = !complete;
    row.cells[ColumnIndex] = LocationsText(indexes);
    row.cells[ColumnKind] = MessageKindText(joined.type);
    row.cells[ColumnNumber] = joined.number;
    row.cells[ColumnParts] =
        complete ? std::to_string(joined.parts)
                 : std::to_string(indexes.size()) + " из " + std::to_string(joined.parts);
    // An incomplete message is marked where a report's status stands.
    row.cells[ColumnStatus] = complete              ? std::string()
                              : missing.size() == 1 ? "неполное: нет части " + missing.front()
                                                    : "неполное: нет частей " + Join(missing, ", ");
    row.cells[ColumnText] = FirstLine(text);
    row.toolTip = std::string("Длинное сообщение, ") +
                  (complete ? "все части в памяти" : "не все части в памяти") + "\n" +
                  Join(where, "\n");
}

std::string StorageReadingText(const std::string &storage) {
    return "Чтение " + storage;
}

std::string StorageLocationText(const std::string &job, std::int32_t index, std::int32_t total) {
    return job + ": ячейка " + std::to_string(index) + " из " + std::to_string(total);
}

std::string StorageDoneText(const std::string &storage, int found, bool cancelled) {
    // An empty name means no storage was reached, so there is no count to give.
    if (storage.empty()) return cancelled ? "Чтение прервано" : "Память телефона не прочитана";
    return storage + ": сообщений " + std::to_string(found) +
           (cancelled ? " (чтение прервано)" : "");
}

std::string DeleteSelectedQuestion(int messages, std::size_t locations,
                                   const std::string &storage) {
    // The two counts differ when a long message takes several locations: 2 messages in 4 locations
    // read "2; ячеек: 4".
    const std::string count =
        static_cast<std::size_t>(messages) == locations
            ? std::to_string(messages)
            : std::to_string(messages) + "; ячеек: " + std::to_string(locations);
    return "Удалить выбранные сообщения (" + count + ") из памяти " + storage + "?";
}

std::string DeleteReportsQuestion(std::size_t reports, const std::string &storage) {
    return "Удалить прочитанные отчёты о доставке (" + std::to_string(reports) + ") из памяти " +
           storage + "?";
}

}  // namespace tarvo::console
