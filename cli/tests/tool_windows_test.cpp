// tarvo.exe against the simulated phone behind a COM port, under Wine: run as a child process
// with a command line in UTF-16 (as Windows passes it), its output read from files.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "simulated_phone.h"

namespace {

using namespace std::chrono_literals;
using tarvo::test::SimulatedPhone;

// The length -1 makes both calls count the terminating null, so the first returns room for it and
// the last resize drops it. "Привет" is 12 bytes of UTF-8: size is 7 and the result holds 6 units.
// An empty text gives size 1 and an empty result.
std::wstring Wide(const std::string &utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), size);
    wide.resize(wide.size() - 1);
    return wide;
}

// Binary mode keeps the bytes as the child wrote them, line ends included. A file that can't be
// opened reads as an empty text.
std::string Contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// tarvo.exe (beside this program) with the given arguments, output and errors into files. Every
// wait is bounded; a child still running at the end is ended.
class Tool {
  public:
    explicit Tool(const std::string &arguments) {
        char folder[MAX_PATH];
        GetTempPathA(sizeof folder, folder);
        // The process id keeps test programs running at once apart, the counter the Tools within
        // one of them.
        const std::string stem = std::string(folder) + "tarvo-tool-" +
                                 std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(++count_);
        outPath_ = stem + ".out";
        errPath_ = stem + ".err";
        // TRUE makes the two file handles inheritable; the child gets them only because
        // CreateProcessW is also told to inherit handles.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        // FILE_SHARE_READ lets out() open the file while the child still holds it for writing.
        HANDLE out = CreateFileA(outPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        HANDLE err = CreateFileA(errPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = INVALID_HANDLE_VALUE;
        startup.hStdOutput = out;
        startup.hStdError = err;
        // CreateProcessW may write into its command line, so it needs a buffer of its own. The
        // leading "tarvo.exe" is the child's argv[0].
        std::wstring commandLine = Wide("tarvo.exe " + arguments);
        // A program named without a folder here is looked for in the current directory, not along
        // the search path.
        started_ = CreateProcessW(L"tarvo.exe", commandLine.data(), nullptr, nullptr, TRUE, 0,
                                  nullptr, nullptr, &startup, &process_) != 0;
        // The child has its own inherited handles, so these copies are not needed once it is
        // created.
        CloseHandle(out);
        CloseHandle(err);
    }
    ~Tool() {
        if (!started_) return;
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.hProcess, 99);
            // TerminateProcess returns before the process is gone; its open files could keep the
            // deletions below from working.
            WaitForSingleObject(process_.hProcess, 5000);
        }
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
        DeleteFileA(outPath_.c_str());
        DeleteFileA(errPath_.c_str());
    }
    Tool(const Tool &) = delete;
    Tool &operator=(const Tool &) = delete;

    // The exit status, or -1 when it has not ended within the time.
    int wait(std::chrono::milliseconds timeout = 60s) {
        // -2 tells a child that never started from one that ran out of time (-1).
        if (!started_) return -2;
        if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) !=
            WAIT_OBJECT_0) {
            return -1;
        }
        // Read only after the process has ended: until then the code would be STILL_ACTIVE (259).
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return static_cast<int>(code);
    }
    // False also for a child that never started, so a loop on it ends at once.
    bool running() const {
        return started_ && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
    }
    std::string out() const { return Contents(outPath_); }
    std::string err() const { return Contents(errPath_); }

  private:
    static inline int count_ = 0;
    bool started_ = false;
    PROCESS_INFORMATION process_{};
    std::string outPath_;
    std::string errPath_;
};

class ToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        port = SimulatedPhone::Port();
        // A fatal failure in SetUp keeps the test's body from running.
        ASSERT_FALSE(port.empty()) << "run with tests/windows/run-with-phone";
    }
    std::string port;
};

TEST_F(ToolTest, InfoListsTheStorages) {
    Tool tool("--port " + port + " info --json");
    ASSERT_EQ(tool.wait(), 0) << tool.err();
    EXPECT_NE(tool.out().find(R"("kind":"storage","storage":"SM")"), std::string::npos)
        << tool.out();
}

TEST_F(ToolTest, SendWaitsForTheDeliveryReport) {
    // The quotes keep the two words one argument. The 30 seconds for the report fit within
    // wait()'s default of 60.
    Tool tool("--port " + port + " send +79001234567 \"Привет, мир\" --wait-report 30 --json");
    ASSERT_EQ(tool.wait(), 0) << tool.err();
    const std::string out = tool.out();
    EXPECT_NE(out.find(R"("kind":"sent","number":"+79001234567")"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("delivered":true)"), std::string::npos) << out;
}

TEST_F(ToolTest, WatchTakesOneEventInUtf8) {
    Tool tool("--port " + port + " watch --count 1 --for 30 --json");
    // The phone's announcement must not come before the tool listens: told again until the
    // tool has one.
    for (int i = 0; i < 30 && tool.running(); ++i) {
        // At most 30 tellings, a second apart, match the tool's --for 30; the loop ends early once
        // the tool has exited.
        ASSERT_TRUE(SimulatedPhone::Tell("sms 79007654321 Привет"));
        std::this_thread::sleep_for(1s);
    }
    ASSERT_EQ(tool.wait(10s), 0) << tool.err();
    EXPECT_NE(tool.out().find(R"("kind":"message")"), std::string::npos) << tool.out();
    EXPECT_NE(tool.out().find(R"("text":"Привет")"), std::string::npos) << tool.out();
}

TEST_F(ToolTest, PortsListsTheComPorts) {
    Tool tool("ports --json");
    ASSERT_EQ(tool.wait(), 0) << tool.err();
    // The closing quote is part of the text sought, so COM5 is not found in COM55.
    EXPECT_NE(tool.out().find(R"("path":")" + port + R"(")"), std::string::npos) << tool.out();
}

// The help speaks of Windows: its ports, cmd.exe's quotes, and the README beside the program.
TEST_F(ToolTest, HelpGivesWindowsExamples) {
    for (const char *arguments : {"--help", "at --help", "send --help"}) {
        // Each pass runs a new child with files of its own, so no help text mixes with another's.
        Tool tool(arguments);
        ASSERT_EQ(tool.wait(), 0) << arguments << tool.err();
        const std::string help = tool.out();
        EXPECT_NE(help.find("tarvo --port COM3 "), std::string::npos) << help;
        EXPECT_EQ(help.find("/dev/"), std::string::npos) << help;
        EXPECT_EQ(help.find("man tarvo"), std::string::npos) << help;
        EXPECT_EQ(help.find("'AT+"), std::string::npos) << help;
    }
}

TEST_F(ToolTest, AMissingPortIsNamed) {
    Tool tool("--port COM99 info");
    // Status 3 goes with the message on standard error, so both the code and the words are
    // checked.
    EXPECT_EQ(tool.wait(), 3);
    EXPECT_NE(tool.err().find("port COM99 does not exist"), std::string::npos) << tool.err();
}

}  // namespace
