/*
 * Keeps the log lines under running numbers and holds, in shown_, the numbers of those that pass
 * the filter. Append tests just the new lines, while a trim or a changed filter goes through
 * Rebuild, which tests every kept line again. A row leads to its line by subtracting first_ from
 * its number, so first_, lines_ and shown_ have to change together.
 */
#include "traffic_lines.h"

#include <algorithm>

namespace tarvo::console {

TrafficLines::Appended TrafficLines::Append(const std::vector<std::string> &lines) {
    Appended appended;
    if (lines.empty()) return appended;
    if (WouldTrim(lines.size())) {
        // Drop a tenth at a time, so that trimming is rare.
        const std::size_t drop = std::min(lines_.size(), kMaxLines / 10 + lines.size());
        // With 500000 lines kept and 10 added, 50010 go, which leaves 450000 after the append.
        // first_ must move by the same count before Rebuild, which numbers the rows from it.
        lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(drop));
        first_ += drop;
        Rebuild();
        appended.trimmed = true;
    }
    // Taken after the trim, since Rebuild changes the number of rows.
    appended.firstRow = shown_.size();
    for (const std::string &line : lines) {
        const std::size_t number = first_ + lines_.size();
        lines_.push_back(line);
        if (TrafficLineMatches(line, filterText_, filterDirection_)) shown_.push_back(number);
    }
    appended.rows = shown_.size() - appended.firstRow;
    return appended;
}

std::size_t TrafficLines::Passing(const std::vector<std::string> &lines) const {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
            return TrafficLineMatches(line, filterText_, filterDirection_);
        }));
}

void TrafficLines::Clear() {
    // Numbering goes on past the dropped lines; the filter stays in force.
    first_ += lines_.size();
    lines_.clear();
    shown_.clear();
}

bool TrafficLines::SetFilter(const std::string &text, Direction direction) {
    if (text == filterText_ && direction == filterDirection_) return false;
    filterText_ = text;
    filterDirection_ = direction;
    Rebuild();
    return true;
}

void TrafficLines::Rebuild() {
    shown_.clear();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (TrafficLineMatches(lines_[i], filterText_, filterDirection_)) {
            shown_.push_back(first_ + i);
        }
    }
}

std::optional<std::size_t> TrafficLines::Find(std::string_view text,
                                              std::optional<std::size_t> after) const {
    const std::size_t rows = shown_.size();
    if (text.empty() || rows == 0) return std::nullopt;
    // After the last of 5 rows, start is 5 and wraps to row 0. The `after` row itself is tested
    // last, so a lone match is found again.
    const std::size_t start = after ? *after + 1 : 0;
    for (std::size_t step = 0; step < rows; ++step) {
        const std::size_t row = (start + step) % rows;
        if (TrafficLineMatches(Row(row), text, Direction::Any)) return row;
    }
    return std::nullopt;
}

std::string TrafficStateText(const std::string &path, std::size_t lines, std::size_t shown,
                             bool paused) {
    std::string text = path.empty() ? std::string("Журнал работы не задан") : path;
    text += " — строк: " + std::to_string(lines);
    if (shown != lines) text += ", показано: " + std::to_string(shown);
    if (paused) text += " — пауза";
    return text;
}

std::string TrafficNotFoundText(const std::string &text) {
    return "«" + text + "» не найдено";
}

}  // namespace tarvo::console
