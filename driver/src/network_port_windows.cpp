// Placeholder until the Winsock port is written.
#include "platform_ports.h"

namespace tarvo {

std::unique_ptr<Port> OpenNetworkPort(const char *, bool) {
    return nullptr;
}

}  // namespace tarvo
