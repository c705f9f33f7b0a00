#include "ports.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace tarvo::cli {
namespace {

namespace fs = std::filesystem;

std::string FirstLine(const fs::path &file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

// Manufacturer and product of the USB device a tty belongs to: the tty's device is a USB
// interface (or a port below one), and the files sit on the USB device a level or two up.
std::string Description(const std::string &name) {
    std::error_code error;
    fs::path device = fs::canonical(fs::path("/sys/class/tty") / name / "device", error);
    if (error) return {};
    for (int up = 0; up < 4 && device.has_relative_path(); ++up, device = device.parent_path()) {
        const std::string product = FirstLine(device / "product");
        if (product.empty()) continue;
        const std::string maker = FirstLine(device / "manufacturer");
        return maker.empty() || product.starts_with(maker) ? product : maker + " " + product;
    }
    return {};
}

// A ttyS device exists for every port the kernel could have; only those with a UART behind
// them have a type other than 0 (PORT_UNKNOWN).
bool HasUart(const std::string &name) {
    const std::string type = FirstLine(fs::path("/sys/class/tty") / name / "type");
    return !type.empty() && type != "0";
}

}  // namespace

std::vector<SerialPort> FindSerialPorts() {
    std::map<std::string, SerialPort> found;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        const bool usb = name.starts_with("ttyUSB") || name.starts_with("ttyACM");
        if (!usb && !(name.starts_with("ttyS") && HasUart(name))) continue;
        found[entry.path().string()] = SerialPort{entry.path().string(), Description(name), {}};
    }
    for (const auto &entry : fs::directory_iterator("/dev/serial/by-id", error)) {
        std::error_code broken;
        const fs::path target = fs::canonical(entry.path(), broken);
        if (broken) continue;
        SerialPort &port = found[target.string()];
        port.path = target.string();
        port.link = entry.path().string();
        if (port.description.empty()) port.description = Description(target.filename().string());
    }
    std::vector<SerialPort> ports;
    for (auto &[path, port] : found) ports.push_back(std::move(port));
    return ports;
}

}  // namespace tarvo::cli
