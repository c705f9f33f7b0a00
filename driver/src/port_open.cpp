// Which port a name stands for.
#include <cstring>

#include "platform_ports.h"
#include "port.h"

namespace tarvo {

std::unique_ptr<Port> OpenPort(const char *name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    static constexpr char kRfc2217[] = "rfc2217://";
    static constexpr char kTcp[] = "tcp://";
    // sizeof counts the terminating zero; less 1, it compares and skips exactly the prefix's 10
    // characters.
    if (std::strncmp(name, kRfc2217, sizeof kRfc2217 - 1) == 0) {
        return OpenNetworkPort(name + sizeof kRfc2217 - 1, true);
    }
    if (std::strncmp(name, kTcp, sizeof kTcp - 1) == 0) {
        return OpenNetworkPort(name + sizeof kTcp - 1, false);
    }
    return OpenTtyPort(name);
}

}  // namespace tarvo
