// Follows a growing text file, the traffic log, as `tail -F` does: each Poll() reads only the
// bytes appended since the last one and hands back the lines they complete. A file that is
// replaced (another file under the same name) or cut shorter than what was read is read again
// from its start; a file that does not exist yet is waited for. The file is opened so that the
// driver keeps appending to it, and may replace or delete it, meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::console {

// The direction a traffic-log line tells by its mark: ">>" to the phone, "<<" from it.
enum class Direction { Any, ToPhone, FromPhone };
Direction DirectionOf(std::string_view line);
// Whether a line passes the traffic window's filter: it holds `text` (ignoring the case of
// Latin letters; the log writes every other byte as '.') and goes the given way.
bool TrafficLineMatches(std::string_view line, std::string_view text, Direction direction);

// The platform's view of one file (log_file_posix.cpp, log_file_windows.cpp).
class LogFile {
  public:
    // Which file a name means now, to tell a replaced one from the one open.
    struct Identity {
        std::uint64_t volume = 0;
        std::uint64_t file = 0;
        bool operator==(const Identity &) const = default;
    };
    static bool IdentityOf(const std::string &path, Identity &identity);

    ~LogFile();
    bool Open(const std::string &path, Identity &identity);
    void Close();
    bool IsOpen() const;
    bool Size(std::int64_t &size) const;
    // Reads at most `count` bytes from `offset`.
    std::string Read(std::int64_t offset, std::size_t count) const;

  private:
    std::intptr_t handle_ = -1;
};

class LogTail {
  public:
    struct Chunk {
        std::vector<std::string> lines;  // complete lines, without their line ends
        bool restarted = false;          // the file is new or was cut: drop what came before
    };

    // Follows `path` (UTF-8) from its start; an empty path follows nothing.
    void SetPath(const std::string &path);
    const std::string &path() const { return path_; }
    // Reads at most `maxBytes` new bytes.
    Chunk Poll(std::size_t maxBytes);

  private:
    bool Reopen();

    std::string path_;
    LogFile file_;
    LogFile::Identity identity_;
    std::int64_t offset_ = 0;
    std::string partial_;  // the start of a line whose end has not been written yet
};

}  // namespace tarvo::console
