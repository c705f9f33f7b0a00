// Linux and other POSIX systems: dlopen by file name, the program's own folder first.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "library.h"

namespace tarvo::console {

const char *const kBridgeFileName = "libtarvo_help.so";
const char *const kDriverFileName = "libtarvo.so";

namespace {

void *TryOpen(const std::string &path) {
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

Library Library::Load(const std::string &fileName) {
    // An installed system holds the libraries under their versioned names (libtarvo.so.1);
    // the plain name is only a link for building programs and may lead to another major
    // version. So the interface version this console was built for comes first, then the
    // name as given.
    std::vector<std::string> names;
    if (fileName.ends_with(".so")) names.push_back(fileName + "." + TARVO_ABI_VERSION);
    names.push_back(fileName);
    // The program's own folder first, as a Windows program finds its DLLs beside it; then the
    // system's standard search (LD_LIBRARY_PATH, the loader cache).
    if (fileName.find('/') == std::string::npos) {
        const std::string folder = ProgramFolder();
        for (const std::string &name : names) {
            if (void *handle = TryOpen(folder + name)) return Library(handle);
        }
    }
    for (const std::string &name : names) {
        if (void *handle = TryOpen(name)) return Library(handle);
    }
    // The operator's message is fixed; the loader's reason helps whoever installs it.
    if (const char *reason = dlerror()) std::fprintf(stderr, "%s\n", reason);
    return Library();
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
    if (handle_ != nullptr) dlclose(std::exchange(handle_, nullptr));
}

void *Library::Export(const char *name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

bool FileSystemName(std::string_view utf8, std::string &bytes) {
    // Linux file names are bytes, and the console's are UTF-8 as the desktop's are.
    bytes.assign(utf8);
    return true;
}

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "./";
    const std::string program(path, static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/') + 1);
}

}  // namespace tarvo::console
