// What the tool needs of its platform beside the ports: platform_posix.cpp,
// platform_windows.cpp.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace tarvo::cli {

// Makes standard output ready before anything is printed: a closed pipe is reported by the
// printer rather than by a signal (POSIX); UTF-8 on the console (Windows).
void PrepareOutput();

// The command line in UTF-8, which the program's texts are: as given on POSIX, from the wide
// command line on Windows (whose argv is in the ANSI code page).
std::vector<std::string> Utf8Arguments(int argc, char **argv);

// Whether standard error goes to a terminal, where a person reads it as it comes.
bool ErrorIsTerminal();

// The local time of a calendar time, broken down, with its offset from UTC in seconds.
void LocalTime(std::time_t time, std::tm &local, long &utcOffsetSeconds);

// The help's words that differ by platform: a port as the system names it, the examples that
// use the shell (its quotes, a variable set, lines piped in), and where more is said.
struct HelpWords {
    const char *port;        // "/dev/ttyUSB0", "COM3"
    const char *quote;       // around an argument the shell would take apart: ' or "
    const char *examples;    // the tool's examples, each line indented
    const char *atExamples;  // at's examples, each line indented
    const char *moreHelp;    // the last line of the tool's help
};
extern const HelpWords kHelpWords;

}  // namespace tarvo::cli
