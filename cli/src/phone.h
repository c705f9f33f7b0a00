// One opened phone: the driver context of this run, its notifications going into the event
// queue, closed (monitor stopped, traffic log and port closed) when the object goes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "event_queue.h"
#include "tarvo/tarvo.h"

namespace tarvo::cli {

struct Storage {
    int index = 0;     // the driver's index of the storage
    std::string name;  // as the phone spells it
    int used = 0;
    int total = 0;
};

class Phone {
  public:
    // Opens the port; throws Failure with kExitPort, saying whether the port is missing, in
    // use or not accessible, when it cannot be opened.
    Phone(const std::string &port, const std::string &logPath, EventQueue &queue);
    ~Phone();
    Phone(const Phone &) = delete;
    Phone &operator=(const Phone &) = delete;

    CellHandle handle() const { return cell_; }

    // The phone's storages with their counts, in the phone's order. Asking for the counts
    // selects each storage on the phone.
    std::vector<Storage> storages();
    // The storage named `name` (capitals, as StorageName gives it); throws Failure with
    // kExitBadInput, naming the storages the phone has, when there is none of that name.
    // Stops asking at the storage found.
    Storage storage(const std::string &name);

  private:
    CellHandle cell_ = nullptr;
};

// Why a port cannot be opened, for the message: missing, in use, no permission, not a serial
// device. The driver only says that it failed, so the path is examined here.
std::string DiagnosePort(const std::string &port);
// A serial port served over the network: "rfc2217://HOST:PORT" or "tcp://HOST:PORT".
bool IsNetworkPort(const std::string &port);

// The device path the driver opens for a port name: COMn is /dev/ttyS<n-1>.
std::string DevicePath(const std::string &port);

}  // namespace tarvo::cli
