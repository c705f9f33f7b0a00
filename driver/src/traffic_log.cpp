/*
 * Appends time-stamped records to a file whose handle is the one piece of state: while it is null
 * the log is closed, and writing or closing does nothing.
 */
#include "traffic_log.h"

#include <ctime>

#include "platform.h"

namespace tarvo {

bool TrafficLog::Open(const char *path) {
    // The old file is closed before the path is checked, so a rejected path also ends the previous
    // log.
    Close();
    if (path == nullptr || path[0] == '\0') return false;
    file_ = OpenForAppending(path);
    return file_ != nullptr;
}

void TrafficLog::Close() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
}

void TrafficLog::WriteLine(const char *mark, const void *bytes, size_t count) {
    if (file_ == nullptr) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    LocalTime(now, local);
    std::fprintf(file_, "%02d.%02d.%04d | %02d:%02d:%02d %s ", local.tm_mday, local.tm_mon + 1,
                 local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, mark);

    const auto *in = static_cast<const unsigned char *>(bytes);
    char shown[256];
    // Data goes out in pieces of at most 256 bytes: 600 bytes take writes of 256, 256 and 88.
    while (count > 0) {
        const size_t n = count < sizeof shown ? count : sizeof shown;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char b = in[i];
            shown[i] = (b < 32 || b >= 128) ? '.' : static_cast<char>(b);
        }
        std::fwrite(shown, 1, n, file_);
        in += n;
        count -= n;
    }
    std::fwrite("\r\n", 1, 2, file_);
    std::fflush(file_);
}

}  // namespace tarvo
