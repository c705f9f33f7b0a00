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
// device, refused or unknown host. The driver only says that it failed, so the port is
// examined here, as the platform allows (port_diagnosis.cpp, port_diagnosis_windows.cpp).
std::string DiagnosePort(const std::string &port);
// A local port (no network port) that does not exist, told apart before the driver tries it.
// COMn is /dev/ttyS<n-1> on Linux, the system's COMn on Windows.
bool PortMissing(const std::string &port);
// A serial port served over the network: "rfc2217://HOST:PORT" or "tcp://HOST:PORT".
bool IsNetworkPort(const std::string &port);
// HOST and PORT of a network port's name (HOST an IPv6 address in brackets, given without
// them); false when the name is not of that form.
bool SplitNetworkPort(const std::string &port, std::string &host, std::string &service);

}  // namespace tarvo::cli
