#include "phone.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "exit_codes.h"

namespace tarvo::cli {
namespace {

// The driver learns at most this many storages.
constexpr int kMaxStorages = 3;

std::optional<Storage> StorageAt(CellHandle cell, int index) {
    StorageInfo info{};
    if (CellSmsMemory(cell, index, &info) == 0) return std::nullopt;
    return Storage{index, std::string(info.name, ::strnlen(info.name, sizeof info.name)), info.used,
                   info.total};
}

}  // namespace

std::string DevicePath(const std::string &port) {
    if (port.size() > 3 && port.starts_with("COM") &&
        port.find_first_not_of("0123456789", 3) == std::string::npos && port.size() < 8) {
        const int n = std::stoi(port.substr(3));
        if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
    }
    return port;
}

std::string DiagnosePort(const std::string &port) {
    const std::string path = DevicePath(port);
    const std::string name = path == port ? port : port + " (" + path + ")";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "port " + name + " does not exist";
        if (errno == EACCES) return "port " + name + ": no permission to reach it";
        return "port " + name + ": " + std::strerror(errno);
    }
    if (!S_ISCHR(st.st_mode)) return "port " + name + " is not a serial device";
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) {
            return "port " + name +
                   ": no permission to open it (serial devices usually belong to the group "
                   "dialout)";
        }
        // A terminal opened exclusively (TIOCEXCL) by another program refuses further opens.
        if (errno == EBUSY) return "port " + name + " is in use by another program";
        if (errno == ENOENT) return "port " + name + " does not exist";
        return "port " + name + " cannot be opened: " + std::strerror(errno);
    }
    std::string reason;
    if (!::isatty(fd)) {
        reason = "port " + name + " is not a serial device";
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        reason = "port " + name + " is in use by another program";
    } else {
        reason = "port " + name + " cannot be opened";
    }
    ::close(fd);
    return reason;
}

Phone::Phone(const std::string &port, const std::string &logPath, EventQueue &queue) {
    // A missing port is told apart before the driver tries it.
    struct stat st {};
    const std::string path = DevicePath(port);
    if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        throw Failure(kExitPort, DiagnosePort(port));
    }
    cell_ = InitializeCell(port.c_str(), logPath.empty() ? nullptr : logPath.c_str(),
                           &EventQueue::Callback, &queue);
    if (cell_ == nullptr) throw Failure(kExitPort, DiagnosePort(port));
}

Phone::~Phone() {
    InvalidateCell(cell_);
}

std::vector<Storage> Phone::storages() {
    std::vector<Storage> list;
    for (int i = 0; i < kMaxStorages; ++i) {
        std::optional<Storage> storage = StorageAt(cell_, i);
        if (!storage) break;
        list.push_back(std::move(*storage));
    }
    return list;
}

Storage Phone::storage(const std::string &name) {
    std::string known;
    for (int i = 0; i < kMaxStorages; ++i) {
        std::optional<Storage> storage = StorageAt(cell_, i);
        if (!storage) break;
        std::string upper = storage->name;
        for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == name) return *storage;
        known += (known.empty() ? "" : ", ") + storage->name;
    }
    throw Failure(kExitBadInput, "unknown storage \"" + name + "\": " +
                                     (known.empty() ? "the phone lists no message storages"
                                                    : "the phone has " + known));
}

}  // namespace tarvo::cli
