/*
 * Thin wrappers over POSIX calls that keep no state of their own, and the help's words as a POSIX
 * shell reads them: single quotes, a variable set in front of the command, lines piped in by
 * printf.
 */
#include <signal.h>
#include <unistd.h>

#include "platform.h"

namespace tarvo::cli {

const HelpWords kHelpWords = {
    "/dev/ttyUSB0",
    "'",
    "  tarvo ports\n"
    "  tarvo --port /dev/ttyUSB0 info\n"
    "  tarvo --port rfc2217://labpc7:2000 info      (a phone served by ser2net)\n"
    "  TARVO_PORT=/dev/ttyUSB0 tarvo send +79161234567 \"Привет\" --wait-report 60 --json\n"
    "  tarvo --port /dev/ttyUSB0 --log traffic.log watch --for 30\n"
    "  tarvo --port /dev/ttyUSB0 at AT+CSQ 'AT+CREG?'\n",
    "  tarvo --port /dev/ttyUSB0 at AT+CSQ 'AT+CREG?'\n"
    "  printf 'AT+CGMI\\nAT+CGSN\\n' | tarvo --port /dev/ttyUSB0 at - --json\n"
    "  tarvo --port /dev/ttyUSB0 at 'AT+COPS=?'      (a network scan: up to 180 s)",
    "See 'tarvo COMMAND --help' for each command, and man tarvo.",
};

// A write to a pipe whose reader has gone then fails with EPIPE instead of ending the process.
void PrepareOutput() {
    ::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> Utf8Arguments(int argc, char **argv) {
    // The range stops at argc, before the null pointer that ends argv.
    return std::vector<std::string>(argv, argv + argc);
}

bool ErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void LocalTime(std::time_t time, std::tm &local, long &utcOffsetSeconds) {
    ::localtime_r(&time, &local);
    // Seconds east of UTC, with daylight saving counted in: 10800 at UTC+3.
    utcOffsetSeconds = local.tm_gmtoff;
}

}  // namespace tarvo::cli
