/*
 * Each poll compares the file the path names now with the one held open, reopens on a mismatch or
 * a shrink, then turns the bytes beyond offset_ into lines. offset_ counts the bytes already taken
 * from the file and partial_ keeps those of them that no line feed has ended yet, so both are
 * reset together when reading starts over. The free functions filter single lines by direction
 * mark and text.
 */
#include "log_tail.h"

namespace tarvo::console {
namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ContainsIgnoringCase(std::string_view line, std::string_view text) {
    if (text.empty()) return true;
    // Adding on the left avoids an unsigned subtraction that would wrap for a text longer than the
    // line; the loop then does not run at all.
    for (std::size_t at = 0; at + text.size() <= line.size(); ++at) {
        std::size_t i = 0;
        while (i < text.size() && Lower(line[at + i]) == Lower(text[i])) ++i;
        if (i == text.size()) return true;
    }
    return false;
}

}  // namespace

Direction DirectionOf(std::string_view line) {
    // "16.12.2026 | 06:22:39 >> AT." : the first mark after the time stamp; the bytes after it
    // may hold either mark again.
    const std::size_t to = line.find(" >> ");
    const std::size_t from = line.find(" << ");
    if (to == std::string_view::npos && from == std::string_view::npos) return Direction::Any;
    if (from == std::string_view::npos || (to != std::string_view::npos && to < from)) {
        return Direction::ToPhone;
    }
    return Direction::FromPhone;
}

bool TrafficLineMatches(std::string_view line, std::string_view text, Direction direction) {
    // A line with neither mark counts as Any, so asking for one direction leaves it out.
    if (direction != Direction::Any && DirectionOf(line) != direction) return false;
    return ContainsIgnoringCase(line, text);
}

void LogTail::SetPath(const std::string &path) {
    if (path == path_) return;
    path_ = path;
    file_.Close();
    offset_ = 0;
    partial_.clear();
}

bool LogTail::Reopen() {
    file_.Close();
    offset_ = 0;
    partial_.clear();
    return file_.Open(path_, identity_);
}

LogTail::Chunk LogTail::Poll(std::size_t maxBytes) {
    Chunk chunk;
    if (path_.empty()) return chunk;
    // Which file the name means now: the one open, or another put in its place.
    LogFile::Identity named;
    const bool exists = LogFile::IdentityOf(path_, named);
    // While the name is missing, the file already open goes on being read.
    if (file_.IsOpen() && exists && !(named == identity_)) file_.Close();
    if (!file_.IsOpen()) {
        if (!exists || !Reopen()) return chunk;
        chunk.restarted = true;
    }
    std::int64_t size = 0;
    if (!file_.Size(size)) return chunk;
    if (size < offset_) {
        // Cut: what it holds now is new.
        if (!Reopen()) return chunk;
        chunk.restarted = true;
    }
    if (size <= offset_) return chunk;

    const std::string bytes = file_.Read(offset_, maxBytes);
    offset_ += static_cast<std::int64_t>(bytes.size());
    partial_ += bytes;
    std::size_t start = 0;
    for (;;) {
        // If partial_ is "ab\r\ncd", "ab" is handed back and "cd" waits for a later poll. A CR
        // read without its LF waits too, so it is still stripped.
        const std::size_t end = partial_.find('\n', start);
        if (end == std::string::npos) break;
        std::size_t length = end - start;
        if (length > 0 && partial_[end - 1] == '\r') --length;
        chunk.lines.push_back(partial_.substr(start, length));
        start = end + 1;
    }
    partial_.erase(0, start);
    return chunk;
}

}  // namespace tarvo::console
