// The platform's half of the binding: loading a library by file name at run time, finding its
// exports, and the names the bridge takes for ports and files. library_posix.cpp (dlopen) and
// library_windows.cpp (LoadLibraryA, GetProcAddress) hold the two platforms' ways.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::console {

// The files of the bridge and the driver: "tarvo_help.dll" and "tarvo.dll" on Windows,
// "libtarvo_help.so" and "libtarvo.so" elsewhere.
extern const char *const kBridgeFileName;
extern const char *const kDriverFileName;

// A library loaded by file name, unloaded when the object goes.
class Library {
  public:
    Library() = default;
    // Windows: LoadLibraryA with the system's standard search order (the program's own folder
    // first). Elsewhere: the program's own folder first, then the loader's search; a name
    // ending in ".so" is tried with the interface version appended first (libtarvo.so.1).
    // An empty object when it cannot be loaded; the loader's reason goes to the debugging
    // output, since the operator's message is fixed.
    static Library Load(const std::string &fileName);

    Library(Library &&other) noexcept;
    Library &operator=(Library &&other) noexcept;
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    ~Library() { Reset(); }

    void Reset();
    explicit operator bool() const { return handle_ != nullptr; }
    // The export `name`, or null.
    void *Export(const char *name) const;
    void *handle() const { return handle_; }

  private:
    explicit Library(void *handle) : handle_(handle) {}
    void *handle_ = nullptr;
};

// A port or file name (UTF-8) as the bridge and the driver take it: in the encoding the
// platform's file functions read 8-bit names in (UTF-8 on Linux; the system's ANSI code page
// on Windows, where the driver opens them with CreateFileA). False when the name holds
// characters that encoding lacks: the driver would open another file, or none.
bool FileSystemName(std::string_view utf8, std::string &bytes);

// The folder of the running program, with its trailing separator.
std::string ProgramFolder();

}  // namespace tarvo::console
