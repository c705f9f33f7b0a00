// The traffic log: one time-stamped line per transfer, appended, flushed line by line.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tarvo {

inline constexpr char kMarkOut[] = ">>";
inline constexpr char kMarkIn[] = "<<";
// A line of the driver's own about the dialogue, such as an announcement it had to drop.
inline constexpr char kMarkNote[] = "!!";

class TrafficLog {
  public:
    TrafficLog() = default;
    ~TrafficLog() { Close(); }
    TrafficLog(const TrafficLog &) = delete;
    TrafficLog &operator=(const TrafficLog &) = delete;

    // Opens the file for appending (created when absent, never truncated). False when it
    // cannot be opened; the log then stays closed.
    bool Open(const char *path);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    // "dd.mm.yyyy | hh:mm:ss <mark> <bytes>\r\n", control bytes and bytes from 128 as ".".
    void WriteLine(const char *mark, const void *bytes, size_t count);

  private:
    std::FILE *file_ = nullptr;
};

}  // namespace tarvo
