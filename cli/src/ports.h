// The serial devices of this machine, for the `ports` command.
#pragma once

#include <string>
#include <vector>

namespace tarvo::cli {

struct SerialPort {
    std::string path;         // /dev/ttyUSB0
    std::string description;  // "Prolific PL2303 USB-Serial Controller"; empty when unknown
    std::string link;         // its stable name under /dev/serial/by-id, if it has one
};

// USB serial adapters and modems (ttyUSB*, ttyACM*), built-in serial ports that the kernel
// found hardware for (ttyS*), and whatever /dev/serial/by-id names; sorted by path.
std::vector<SerialPort> FindSerialPorts();

}  // namespace tarvo::cli
