#include <windows.h>

#include <shellapi.h>

#include "platform.h"

namespace tarvo::cli {

void PrepareOutput() {
    // The console shows the UTF-8 that is printed; output into a file or pipe is unchanged.
    SetConsoleOutputCP(CP_UTF8);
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

void LocalTime(std::time_t time, std::tm &local, long &utcOffsetSeconds) {
    localtime_s(&local, &time);
    // The local time read as if it were UTC, less the time itself.
    std::tm copy = local;
    utcOffsetSeconds = static_cast<long>(_mkgmtime(&copy) - time);
}

}  // namespace tarvo::cli
