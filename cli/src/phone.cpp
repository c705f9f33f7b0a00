/*
 * Opens the driver's context for one phone, closes it with the object, and looks up message
 * storages through it. The constructor turns a port that cannot be opened into a Failure with a
 * diagnosis, so a Phone that exists has a handle. Both storage lookups ask the driver index by
 * index and stop at the first index it refuses.
 */
#include "phone.h"

#include <cctype>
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

bool IsNetworkPort(const std::string &port) {
    return port.starts_with("rfc2217://") || port.starts_with("tcp://");
}

// Expects a name that IsNetworkPort accepts, since the text after "://" is cut without a check.
// Pass host and service empty: they are left untouched when no separator is found, and the final
// test reads them.
bool SplitNetworkPort(const std::string &port, std::string &host, std::string &service) {
    const std::string address = port.substr(port.find("://") + 3);
    if (address.starts_with('[')) {
        const std::size_t close = address.find("]:");
        if (close != std::string::npos) {
            host = address.substr(1, close - 1);
            service = address.substr(close + 2);
        }
    } else if (const std::size_t colon = address.rfind(':'); colon != std::string::npos) {
        host = address.substr(0, colon);
        service = address.substr(colon + 1);
    }
    return !host.empty() && !service.empty() &&
           service.find_first_not_of("0123456789") == std::string::npos &&
           host.find(':') == std::string::npos;
}

// The driver is given the queue's address for its callback, so the queue must outlive this object.
// When the constructor throws, the destructor does not run, and InvalidateCell is not called with
// a null handle.
Phone::Phone(const std::string &port, const std::string &logPath, EventQueue &queue) {
    // A missing port is told apart before the driver tries it.
    if (!IsNetworkPort(port) && PortMissing(port)) throw Failure(kExitPort, DiagnosePort(port));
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
        // The cast to unsigned char is needed because toupper is undefined for negative values.
        // Only this copy is raised to capitals: the result keeps the phone's spelling.
        for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == name) return *storage;
        known += (known.empty() ? "" : ", ") + storage->name;
    }
    throw Failure(kExitBadInput, "unknown storage \"" + name + "\": " +
                                     (known.empty() ? "the phone lists no message storages"
                                                    : "the phone has " + known));
}

}  // namespace tarvo::cli
