#include <signal.h>
#include <unistd.h>

#include "platform.h"

namespace tarvo::cli {

void PrepareOutput() {
    ::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> Utf8Arguments(int argc, char **argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool ErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void LocalTime(std::time_t time, std::tm &local, long &utcOffsetSeconds) {
    ::localtime_r(&time, &local);
    utcOffsetSeconds = local.tm_gmtoff;
}

}  // namespace tarvo::cli
