// The serial devices of this machine, for the `ports` command.
#pragma once

#include <string>
#include <vector>

namespace tarvo::cli {

struct SerialPort {
    std::string path;         // /dev/ttyUSB0; on Windows COM3
    std::string description;  // "Prolific PL2303 USB-Serial Controller" (on Windows the
                              // device that serves the port, "VCP0"); empty when unknown
    std::string link;         // its stable name under /dev/serial/by-id, if it has one
};

// Linux (ports.cpp): USB serial adapters and modems (ttyUSB*, ttyACM*), built-in serial ports
// that the kernel found hardware for (ttyS*), and whatever /dev/serial/by-id names; sorted by
// path. Windows (ports_windows.cpp): the ports of the system's serial map, by number.
std::vector<SerialPort> FindSerialPorts();

}  // namespace tarvo::cli
