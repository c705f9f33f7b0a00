// The ports of this platform, behind Port: serial_port_posix.cpp and network_port.cpp, or
// serial_port_windows.cpp and network_port_windows.cpp.
#pragma once

#include <memory>

#include "port.h"

namespace tarvo {

// A serial device by name, opened for this program alone: "COMn" is the n-th serial port of the
// machine (on Linux /dev/ttyS<n-1>, on Windows \\.\COMn); any other name is the device's own (a
// terminal's path, \\.\COM10). Anything that is not a serial device, or is in use, is refused.
std::unique_ptr<Port> OpenTtyPort(const char *name);

// "HOST:PORT" served over TCP: with the telnet serial-port options (RFC 2217) when rfc2217 is
// set, as raw bytes otherwise. Refused when the name cannot be read, the host not found, or no
// connection comes about within kConnectTimeoutMs.
inline constexpr int32_t kConnectTimeoutMs = 5000;
std::unique_ptr<Port> OpenNetworkPort(const char *hostAndPort, bool rfc2217);

}  // namespace tarvo
