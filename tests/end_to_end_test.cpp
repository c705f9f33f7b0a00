// The whole driver against the simulated phone program, started as a separate process the
// way the run command starts it: initialise, dial, hang up, send with a delivery report,
// receive a message.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "notification_journal.h"
#include "tarvo/tarvo.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tarvo::test::Journal;
using tarvo::test::Seen;

// tarvo-phone with pipes on its standard input and output.
class PhoneProcess {
  public:
    explicit PhoneProcess(std::vector<std::string> args) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        args.insert(args.begin(), TARVO_PHONE_PATH);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, TARVO_PHONE_PATH, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }

    ~PhoneProcess() {
        if (pid_ > 0) {
            Command("quit");
            const auto deadline = Clock::now() + 3s;
            int status;
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (Clock::now() > deadline) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(20ms);
            }
        }
        if (stdin_ >= 0) close(stdin_);
        if (stdout_ >= 0) close(stdout_);
    }

    // The first line of its output: the pseudo-terminal's path.
    std::string DevicePath() {
        std::string line;
        const auto deadline = Clock::now() + 5s;
        while (Clock::now() < deadline) {
            pollfd pfd{stdout_, POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0) continue;
            char c;
            if (read(stdout_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return "";
    }

    void Command(const std::string &line) {
        const std::string text = line + "\n";
        [[maybe_unused]] ssize_t n = write(stdin_, text.data(), text.size());
    }

    bool Started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

TEST(EndToEnd, DriverAgainstTheSimulatedPhoneProgram) {
    PhoneProcess phone(
        {"--quiet", "--report-delay", "300", "--dialing", "100", "--alerting", "300"});
    ASSERT_TRUE(phone.Started());
    const std::string path = phone.DevicePath();
    ASSERT_FALSE(path.empty());

    Journal journal;
    CellHandle cell = InitializeCell(path.c_str(), nullptr, &Journal::Callback, &journal);
    ASSERT_NE(cell, nullptr);
    StorageInfo storage{};
    ASSERT_EQ(CellSmsMemory(cell, 0, &storage), 1);
    EXPECT_STREQ(storage.name, "SM");

    // A dialled call goes up, is polled as it is alerted, and ends at the far side.
    Seen seen{};
    ASSERT_EQ(CellDial(cell, "79001234567"), 1);
    ASSERT_TRUE(journal.Next(EventCallResult, seen));
    EXPECT_EQ(seen.param, CallSuccess);
    ASSERT_TRUE(journal.Next(EventCallStatus, seen));
    phone.Command("hangup");
    ASSERT_TRUE(journal.Next(EventCallResult, seen));
    EXPECT_EQ(seen.param, CallRemoteCancelled);

    // A message with a delivery report: the report comes back with the same reference.
    int32_t reference = -1;
    ASSERT_EQ(CellMessage(cell, "79001234567", 1, 360, "hello", &reference), 1);
    ASSERT_GT(reference, 0);
    ASSERT_TRUE(journal.Next(EventSms, seen));
    EXPECT_EQ(seen.sms.type, 2);
    EXPECT_EQ(seen.sms.messageRef, reference);
    EXPECT_STREQ(seen.sms.number, "79001234567");

    // An incoming message in Cyrillic arrives in code page 1251.
    phone.Command("sms 79007654321 Привет");
    ASSERT_TRUE(journal.Next(EventSms, seen));
    EXPECT_EQ(seen.sms.type, 0);
    EXPECT_STREQ(seen.sms.number, "79007654321");
    EXPECT_STREQ(seen.sms.text, "\xCF\xF0\xE8\xE2\xE5\xF2");

    // The ring of an incoming call, with the caller once.
    phone.Command("ring 79005555555");
    ASSERT_TRUE(journal.Next(EventRing, seen));
    ASSERT_TRUE(journal.Next(EventCallerId, seen, 5s));
    phone.Command("stop");

    InvalidateCell(cell);
}

// A real phone or modem, only when TARVO_TEST_PORT names its device: the dialogue runs and
// the phone lists its storages.
TEST(RealModem, InitialisesAndListsItsStorages) {
    const char *port = std::getenv("TARVO_TEST_PORT");
    if (port == nullptr || port[0] == '\0') GTEST_SKIP() << "TARVO_TEST_PORT names no device";
    Journal journal;
    CellHandle cell = InitializeCell(port, nullptr, &Journal::Callback, &journal);
    ASSERT_NE(cell, nullptr) << "cannot open " << port;
    StorageInfo storage{};
    EXPECT_EQ(CellSmsMemory(cell, 0, &storage), 1) << "the phone listed no storage";
    InvalidateCell(cell);
}

}  // namespace
