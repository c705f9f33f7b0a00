// The traffic log as Windows sees it: a handle shared with the driver that appends to it (and
// may replace or delete it), its volume and file index.
#include <windows.h>

#include <algorithm>

#include "log_tail.h"

namespace tarvo::console {
namespace {

std::wstring Wide(const std::string &utf8) {
    // The length is passed explicitly, so the result counts no terminating zero; an empty path
    // gives length 0 and an empty string.
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

HANDLE OpenShared(const std::string &path) {
    // Without write sharing this open would fail while another handle is writing to the file;
    // without delete sharing the file could not be renamed or deleted while this handle is open.
    return CreateFileW(Wide(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool IdentityOfHandle(HANDLE file, LogFile::Identity &identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) return false;
    identity = LogFile::Identity{
        information.dwVolumeSerialNumber,
        (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    return true;
}

HANDLE HandleOf(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

// The file index can be had only from an open handle, so the file is opened briefly and closed
// again, apart from any handle this object holds.
bool LogFile::IdentityOf(const std::string &path, Identity &identity) {
    HANDLE file = OpenShared(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = IdentityOfHandle(file, identity);
    CloseHandle(file);
    return known;
}

LogFile::~LogFile() {
    Close();
}

bool LogFile::Open(const std::string &path, Identity &identity) {
    Close();
    HANDLE file = OpenShared(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    // The handle is stored only once the identity is known, so after a failure here the object
    // stays closed and the local handle must be closed on the spot.
    if (!IdentityOfHandle(file, identity)) {
        CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

void LogFile::Close() {
    // -1 is INVALID_HANDLE_VALUE as an integer, the mark for no open file.
    if (handle_ != -1) CloseHandle(HandleOf(handle_));
    handle_ = -1;
}

bool LogFile::IsOpen() const {
    return handle_ != -1;
}

bool LogFile::Size(std::int64_t &size) const {
    LARGE_INTEGER length{};
    if (handle_ == -1 || !GetFileSizeEx(HandleOf(handle_), &length)) return false;
    size = length.QuadPart;
    return true;
}

std::string LogFile::Read(std::int64_t offset, std::size_t count) const {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        // The OVERLAPPED carries the position of each read, so no separate seek is needed; the
        // handle was opened without FILE_FLAG_OVERLAPPED, so ReadFile still returns only when
        // done. Position 4294967301 splits into Offset 5 and OffsetHigh 1.
        OVERLAPPED at{};
        const std::uint64_t position = static_cast<std::uint64_t>(offset) + got;
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD read = 0;
        // At most 1 MiB a call, which keeps the size within a DWORD: 2.5 MiB takes reads of 1, 1
        // and 0.5 MiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - got, 1 << 20));
        // End of file and a failed read both end the loop, and the caller gets the bytes read so
        // far, possibly none.
        if (!ReadFile(HandleOf(handle_), bytes.data() + got, chunk, &read, &at) || read == 0) {
            break;
        }
        got += read;
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace tarvo::console
