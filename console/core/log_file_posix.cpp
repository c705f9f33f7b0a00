// The traffic log as POSIX sees it: a descriptor, its device and inode.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log_tail.h"

namespace tarvo::console {

bool LogFile::IdentityOf(const std::string &path, Identity &identity) {
    struct stat named {};
    if (stat(path.c_str(), &named) != 0) return false;
    identity = Identity{static_cast<std::uint64_t>(named.st_dev),
                        static_cast<std::uint64_t>(named.st_ino)};
    return true;
}

LogFile::~LogFile() {
    Close();
}

bool LogFile::Open(const std::string &path, Identity &identity) {
    // The old file goes first, so a failed open leaves the object closed rather than still reading
    // the previous file.
    Close();
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat opened {};
    // Asks the descriptor, not the path: the path may come to name another file after open(), and
    // the identity must belong to the file that Read() uses.
    if (fstat(descriptor, &opened) != 0) {
        ::close(descriptor);
        return false;
    }
    handle_ = descriptor;
    identity = Identity{static_cast<std::uint64_t>(opened.st_dev),
                        static_cast<std::uint64_t>(opened.st_ino)};
    return true;
}

void LogFile::Close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    // Back to -1, so that a second Close(), such as the destructor's, does not close a descriptor
    // number the system has since reused.
    handle_ = -1;
}

bool LogFile::IsOpen() const {
    return handle_ >= 0;
}

bool LogFile::Size(std::int64_t &size) const {
    struct stat opened {};
    if (handle_ < 0 || fstat(static_cast<int>(handle_), &opened) != 0) return false;
    size = static_cast<std::int64_t>(opened.st_size);
    return true;
}

std::string LogFile::Read(std::int64_t offset, std::size_t count) const {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        // pread takes its own offset and may return less than asked, hence the loop. For 100 bytes
        // at offset 40 of a 90-byte file it gets 50, then 0, and the result is cut to 50.
        const ssize_t n = pread(static_cast<int>(handle_), bytes.data() + got, count - got,
                                static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace tarvo::console
