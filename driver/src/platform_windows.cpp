#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform.h"

namespace tarvo {

std::FILE *OpenForAppending(const char *path) {
    // The run-time's "ab" makes a handle that programs the host starts inherit; this one is
    // not inheritable. Others may read, write (another context's log) and delete it meanwhile.
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE *stream = _fdopen(fd, "ab");
    if (stream == nullptr) _close(fd);
    return stream;
}

bool LocalTime(std::time_t time, std::tm &out) {
    return localtime_s(&out, &time) == 0;
}

}  // namespace tarvo
