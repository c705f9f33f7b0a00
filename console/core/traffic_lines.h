// The lines of the traffic log for the traffic window: every line read, and the ones the
// filter lets through, which the window shows. Lines are only appended (or all dropped when
// the file starts again), so a new line costs one test of the filter, however long the log.
// Beyond kMaxLines the oldest go, so that a bench left running for days keeps its window
// usable.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log_tail.h"

namespace tarvo::console {

class TrafficLines {
  public:
    static constexpr std::size_t kMaxLines = 500000;

    struct Appended {
        bool trimmed = false;      // older lines went: the shown rows are numbered anew
        std::size_t firstRow = 0;  // the first new shown row
        std::size_t rows = 0;      // how many new rows are shown
    };
    Appended Append(const std::vector<std::string> &lines);
    // How many of `lines` the filter would show; whether appending them would drop older ones.
    std::size_t Passing(const std::vector<std::string> &lines) const;
    bool WouldTrim(std::size_t added) const { return lines_.size() + added > kMaxLines; }
    void Clear();
    // Shows only lines that hold `text` (ignoring the case of Latin letters) and go the given
    // way; false when the filter is as it was.
    bool SetFilter(const std::string &text, Direction direction);

    std::size_t lineCount() const { return lines_.size(); }
    std::size_t rowCount() const { return shown_.size(); }
    const std::string &Row(std::size_t row) const { return lines_[shown_[row] - first_]; }
    // The first shown row after `after` (from the top when none) that holds `text`, going round
    // to the top; none when no row does.
    std::optional<std::size_t> Find(std::string_view text, std::optional<std::size_t> after) const;

  private:
    void Rebuild();

    std::deque<std::string> lines_;
    std::size_t first_ = 0;           // the number of the first line kept, counting every line read
    std::vector<std::size_t> shown_;  // numbers of the lines that pass the filter
    std::string filterText_;
    Direction filterDirection_ = Direction::Any;
};

// The traffic window's state line: the log followed, its lines, those shown, a pause.
std::string TrafficStateText(const std::string &path, std::size_t lines, std::size_t shown,
                             bool paused);
std::string TrafficNotFoundText(const std::string &text);

}  // namespace tarvo::console
