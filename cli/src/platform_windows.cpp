#include <windows.h>

#include <shellapi.h>

#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "platform.h"

namespace tarvo::cli {

// The examples as cmd.exe reads them: double quotes, a variable set on a line of its own.
const HelpWords kHelpWords = {
    "COM3",
    "\"",
    "  tarvo ports\n"
    "  tarvo --port COM3 info\n"
    "  tarvo --port rfc2217://labpc7:2000 info      (a phone served by ser2net)\n"
    "  set TARVO_PORT=COM3\n"
    "  tarvo send +79161234567 \"Привет\" --wait-report 60 --json\n"
    "  tarvo --port COM3 --log traffic.log watch --for 30\n"
    "  tarvo --port COM3 at AT+CSQ \"AT+CREG?\"\n",
    "  tarvo --port COM3 at AT+CSQ \"AT+CREG?\"\n"
    "  (echo AT+CGMI& echo AT+CGSN) | tarvo --port COM3 at - --json\n"
    "  tarvo --port COM3 at \"AT+COPS=?\"      (a network scan: up to 180 s)",
    "See \"tarvo COMMAND --help\" for each command, and README.txt beside tarvo.exe.",
};

namespace {

UINT consoleCodePage = 0;

void RestoreConsole() {
    SetConsoleOutputCP(consoleCodePage);
}

}  // namespace

void PrepareOutput() {
    // The console shows the UTF-8 that is printed, and gets its code page back at the end;
    // output into a file or pipe is unchanged.
    consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage == 0 || consoleCodePage == CP_UTF8) return;
    SetConsoleOutputCP(CP_UTF8);
    std::atexit(RestoreConsole);
}

std::vector<std::string> Utf8Arguments(int argc, char **argv) {
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(size > 0 ? static_cast<size_t>(size) : 1, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument.data(), size, nullptr, nullptr);
        argument.resize(argument.size() - 1);  // the terminator
        arguments.push_back(std::move(argument));
    }
    LocalFree(wide);
    return arguments;
}

bool ErrorIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

void LocalTime(std::time_t time, std::tm &local, long &utcOffsetSeconds) {
    localtime_s(&local, &time);
    // The local time read as if it were UTC, less the time itself.
    std::tm copy = local;
    utcOffsetSeconds = static_cast<long>(_mkgmtime(&copy) - time);
}

}  // namespace tarvo::cli
