// What the SMS storages window lists and says: a row for each message of the chosen storage,
// the stored parts of a long message as one row with their texts joined in order (marked when
// a part is missing), a location that could not be read greyed as such, and the texts of its
// kinds, report statuses, questions and progress. Both consoles show these rows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tarvo/tarvo.h"

namespace tarvo::console {

// What a stored message is, by its TP-MTI.
std::string MessageKindText(std::int32_t type);
// The TP-Status of a delivery report in words, with its code (TS 23.040): "доставлено (0x00)".
std::string ReportStatusText(std::int32_t status);
// Locations in ascending order, runs of neighbours as ranges: "1–3, 7".
std::string LocationsText(std::vector<std::int32_t> indexes);
// A text's first line, with " …" when more follows.
std::string FirstLine(std::string_view text);
// A phone that answers an empty location with "+CMGR:" and OK gives a record with nothing in
// it.
bool IsEmptyRecord(const SmsRecord &record);

inline constexpr std::int32_t kReportType = 2;
inline constexpr std::int32_t kUnreadType = -1;

class StorageListing {
  public:
    // The columns, in the order the window shows them.
    enum Column {
        ColumnIndex,
        ColumnKind,
        ColumnNumber,
        ColumnParts,
        ColumnText,
        ColumnReference,
        ColumnStatus,
        ColumnCount
    };
    static const char *ColumnTitle(int column);

    struct Row {
        std::vector<std::int32_t> locations;  // one, or every part of a long message
        std::int32_t type = 0;                // the TP-MTI; kUnreadType for a location not read
        std::string cells[ColumnCount];
        std::string detail;       // the whole text, or the report in words, shown on selection
        std::string toolTip;      // of a long message: which part lies where
        bool incomplete = false;  // a long message with a part missing: its status in red
        bool unread() const { return type == kUnreadType; }
    };

    void Clear();
    // A location read; `record` null when it could not be read. The row it added or changed,
    // or -1 for an empty location, which is not listed.
    int Add(std::int32_t index, const SmsRecord *record, const SmsPartInfo &part);

    const std::vector<Row> &rows() const { return rows_; }
    // The messages listed, a long message once.
    int found() const { return found_; }
    bool HasReports() const;

  private:
    // The parts of one long message listed so far.
    struct Joined {
        std::int32_t type = 0;
        std::string number;
        std::int32_t reference = 0;
        std::int32_t parts = 0;
        struct Piece {
            std::int32_t index;  // its location
            std::string text;
        };
        std::map<std::int32_t, Piece> pieces;  // by part number
        int row = 0;
    };
    void Show(const Joined &joined);

    std::vector<Row> rows_;
    std::vector<Joined> joined_;
    int found_ = 0;
};

// The status line and the questions of the window.
std::string StorageReadingText(const std::string &storage);  // "Чтение SM"
std::string StorageLocationText(const std::string &job, std::int32_t index, std::int32_t total);
std::string StorageDoneText(const std::string &storage, int found, bool cancelled);
std::string DeleteSelectedQuestion(int messages, std::size_t locations, const std::string &storage);
std::string DeleteReportsQuestion(std::size_t reports, const std::string &storage);

}  // namespace tarvo::console
