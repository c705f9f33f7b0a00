// The serial ports of Windows: the system's serial map, HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, one
// value per port present, its data the port's name (COM3) and its name the device that serves
// it (\Device\Serial0, \Device\VCP0 of an FTDI adapter, \Device\USBSER000 of a modem).
#include <windows.h>

#include <algorithm>

#include "ports.h"

namespace tarvo::cli {
namespace {

// COM2 before COM10.
bool ByNumber(const SerialPort &a, const SerialPort &b) {
    const auto number = [](const std::string &name) {
        const size_t digits = name.find_first_of("0123456789");
        return digits == std::string::npos ? 0UL : std::strtoul(name.c_str() + digits, nullptr, 10);
    };
    if (number(a.path) != number(b.path)) return number(a.path) < number(b.path);
    return a.path < b.path;
}

}  // namespace

std::vector<SerialPort> FindSerialPorts() {
    std::vector<SerialPort> ports;
    HKEY map = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &map) !=
        ERROR_SUCCESS) {
        return ports;
    }
    for (DWORD i = 0;; ++i) {
        char device[256];
        DWORD deviceLength = sizeof device;
        BYTE name[256];
        DWORD nameLength = sizeof name - 1;
        DWORD type = 0;
        const LONG result =
            RegEnumValueA(map, i, device, &deviceLength, nullptr, &type, name, &nameLength);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        name[nameLength] = 0;
        std::string port(reinterpret_cast<const char *>(name));
        while (!port.empty() && port.back() == '\0') port.pop_back();
        if (port.empty()) continue;
        std::string description(device, deviceLength);
        if (description.starts_with("\\Device\\")) description.erase(0, 8);
        ports.push_back(SerialPort{port, description, {}});
    }
    RegCloseKey(map);
    std::sort(ports.begin(), ports.end(), ByNumber);
    return ports;
}

}  // namespace tarvo::cli
