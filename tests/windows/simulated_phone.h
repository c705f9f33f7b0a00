// The simulated phone of a Windows test under Wine: tarvo-phone on Linux behind a COM port,
// told what to do through a FIFO (run-with-phone sets both up and names them).
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

namespace tarvo::test {

class SimulatedPhone {
  public:
    // The COM port the phone is behind ("COM7"); empty when the test does not run with one.
    static std::string Port() { return Variable("TARVO_TEST_PORT"); }

    // Gives the phone one of its event commands ("ring 123", "sms 123 text", "quit"). False
    // when it cannot be handed over.
    static bool Tell(const std::string &command) {
        const std::string input = Variable("TARVO_TEST_PHONE_INPUT");
        if (input.empty()) return false;
        // The FIFO has a reader for as long as the test runs, so the open does not wait.
        HANDLE fifo = CreateFileA(input.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (fifo == INVALID_HANDLE_VALUE) return false;
        const std::string line = command + "\n";
        DWORD written = 0;
        const BOOL ok =
            WriteFile(fifo, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(fifo);
        return ok && written == line.size();
    }

    // True when the program runs under Wine, whose serial ports differ from Windows' in ways a
    // test may have to allow for.
    static bool UnderWine() {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }

  private:
    static std::string Variable(const char *name) {
        const char *value = std::getenv(name);
        return value != nullptr ? value : "";
    }
};

}  // namespace tarvo::test
