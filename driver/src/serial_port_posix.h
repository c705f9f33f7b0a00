// The ports of this platform, behind Port.
#pragma once

#include <memory>

#include "port.h"

namespace tarvo {

// A terminal device by path, or "COMn" for /dev/ttyS<n-1>: anything that is not a terminal,
// or is in use, is refused.
std::unique_ptr<Port> OpenTtyPort(const char *name);

// "HOST:PORT" served over TCP: with the telnet serial-port options (RFC 2217) when rfc2217 is
// set, as raw bytes otherwise. Refused when the name cannot be read, the host not found, or no
// connection comes about within kConnectTimeoutMs.
inline constexpr int32_t kConnectTimeoutMs = 5000;
std::unique_ptr<Port> OpenNetworkPort(const char *hostAndPort, bool rfc2217);

}  // namespace tarvo
