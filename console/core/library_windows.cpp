// Windows: LoadLibraryA by file name with the system's standard search order, GetProcAddress
// by export name; file names in the system's ANSI code page, as CreateFileA reads them.
#include <windows.h>

#include <utility>

#include "library.h"

namespace tarvo::console {

const char *const kBridgeFileName = "tarvo_help.dll";
const char *const kDriverFileName = "tarvo.dll";

namespace {

std::wstring Utf16(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

}  // namespace

Library Library::Load(const std::string &fileName) {
    HMODULE module = LoadLibraryA(fileName.c_str());
    if (module == nullptr) {
        // The operator's message is fixed; the loader's reason helps whoever installs it.
        char reason[160];
        wsprintfA(reason, "TarvoTest: LoadLibraryA(%s) failed, error %lu\n", fileName.c_str(),
                  GetLastError());
        OutputDebugStringA(reason);
    }
    return Library(module);
}

Library::Library(Library &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Library &Library::operator=(Library &&other) noexcept {
    if (this != &other) {
        Reset();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void Library::Reset() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(std::exchange(handle_, nullptr)));
}

void *Library::Export(const char *name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

bool FileSystemName(std::string_view utf8, std::string &bytes) {
    bytes.clear();
    const std::wstring wide = Utf16(utf8);
    if (wide.empty()) return true;
    const int size = static_cast<int>(wide.size());
    // A system whose ANSI code page is UTF-8 takes every name; the flags below are refused
    // for it.
    if (GetACP() == CP_UTF8) {
        bytes.assign(utf8);
        return true;
    }
    // No best fit: "ä" must not quietly become "a" and name another file.
    BOOL substituted = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                           0, nullptr, &substituted);
    if (length <= 0 || substituted) return false;
    bytes.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes.data(), length,
                        nullptr, &substituted);
    return !substituted;
}

std::string ProgramFolder() {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4) return ".\\";
    std::wstring program(path, length);
    program.erase(program.find_last_of(L"\\/") + 1);
    const int size = static_cast<int>(program.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, program.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, program.data(), size, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

}  // namespace tarvo::console
