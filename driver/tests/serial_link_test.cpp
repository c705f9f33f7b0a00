// The serial link and the traffic log, on a simulated phone's pseudo-terminal.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>

#include "phone_fixture.h"
#include "serial_link.h"

namespace tarvo::test {
namespace {

using Clock = std::chrono::steady_clock;

// Gives each test its own folder and simulated phone. A link held in a test's local variable is
// destroyed before these members, so the phone outlives it.
class LinkTest : public ::testing::Test {
  protected:
    // A failed EXPECT here does not stop the calling test, so callers that use the link check for
    // null with ASSERT_NE first.
    std::unique_ptr<SerialLink> Open(const std::string &logPath) {
        auto link = OpenLink(phone.devicePath().c_str(), logPath.c_str());
        EXPECT_NE(link, nullptr);
        return link;
    }
    TempDir dir;
    tarvo::sim::SimPhone phone;
};

TEST(OpenLinkTest, RefusesWhatIsNotAFreeTerminal) {
    TempDir dir;
    // The temporary stream closes at the end of the statement, so the regular file exists before
    // the loop tries to open it as a port.
    std::ofstream(dir.file("regular")) << "x";
    const std::string log = dir.file("never.log");
    for (const std::string &name :
         {std::string("/dev/does-not-exist"), dir.file("regular"), dir.path(),
          std::string("/dev/null"), std::string(""), std::string("COM999")}) {
        EXPECT_EQ(OpenLink(name.c_str(), log.c_str()), nullptr) << name;
    }
    EXPECT_FALSE(std::ifstream(log).good()) << "a refused port must not create the log";
}

TEST_F(LinkTest, SecondOpenIsRefusedInThisProcessAndAnother) {
    auto first = Open("");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(OpenLink(phone.devicePath().c_str(), nullptr), nullptr);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports by exit code, 0 for refused. _exit() skips the destructors and the test
    // framework's ending, which belong to the parent.
    if (child == 0) _exit(OpenLink(phone.devicePath().c_str(), nullptr) == nullptr ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFEXITED is checked too, so a child killed by a signal does not pass as a refusal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    CloseLink(std::move(first));
    EXPECT_NE(OpenLink(phone.devicePath().c_str(), nullptr), nullptr) << "free again";
}

TEST_F(LinkTest, LogsEveryTransferWithExactMarksAndDots) {
    const std::string log = dir.file("t.log");
    {
        auto link = Open(log);
        ASSERT_NE(link, nullptr);
        ConfigurePort(*link, 115200);
        phone.silence("AT+CPMS=?");
        EXPECT_EQ(LinkWrite(*link, "AT+CPMS=?\r", 10, 1000), 10);
        // Waiting until the phone has the command fixes the order of the two transfers before the
        // phone sends its bytes.
        ASSERT_TRUE(phone.waitFor("AT+CPMS=?\r", 2s));
        // Eight bytes become eight log characters: CR, LF and 0xC0 each turn into a dot, while 127
        // stays as it is, giving "..OK.\x7f..". The cast is needed because 192 does not fit a
        // signed char inside braces.
        const char bytes[] = {'\r', '\n', 'O', 'K', static_cast<char>(0xC0), 127, '\r', '\n'};
        phone.send(std::string_view(bytes, sizeof bytes));
        char buffer[8];
        EXPECT_EQ(LinkRead(*link, buffer, 8, 2000), 8);
        CloseLink(std::move(link));
    }
    {
        auto again = Open(log);  // appends, never truncates
        ASSERT_NE(again, nullptr);
        LinkWrite(*again, "ATZ\r", 4, 1000);
    }
    const std::string content = ReadFile(log);
    EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
    EXPECT_EQ(LogEntries(log),
              (std::vector<std::string>{">> AT+CPMS=?.", "<< ..OK.\x7f..", ">> ATZ."}));
}

TEST_F(LinkTest, TimeStampIsTheLocalTimeOfTheWrite) {
    const std::string log = dir.file("t.log");
    auto link = Open(log);
    ASSERT_NE(link, nullptr);
    auto stamp = [](std::time_t t) {
        std::tm local{};
        localtime_r(&t, &local);
        char text[32];
        std::strftime(text, sizeof text, "%d.%m.%Y | %H:%M:%S", &local);
        return std::string(text);
    };
    // The second may change during the write, so the stamp may match the time taken just before or
    // just after it.
    const std::time_t before = std::time(nullptr);
    LinkWrite(*link, "AT\r", 3, 1000);
    const std::time_t after = std::time(nullptr);
    const std::string line = ReadFile(log);
    // The stamp has 21 characters: 10 for the date, 3 for " | " and 8 for the time. The log is
    // read while the link is open, so the entry must reach the file by the time LinkWrite returns.
    ASSERT_GE(line.size(), 21u);
    const std::string written = line.substr(0, 21);
    EXPECT_TRUE(written == stamp(before) || written == stamp(after)) << written;
    EXPECT_EQ(line.substr(21), " >> AT.\r\n");
}

TEST_F(LinkTest, ReadWaitsForAllBytesOrTheWholeTimeOut) {
    const std::string log = dir.file("t.log");
    auto link = Open(log);
    ASSERT_NE(link, nullptr);
    char buffer[16];

    auto start = Clock::now();
    EXPECT_EQ(LinkRead(*link, buffer, 16, 300), 0);
    // The 10 ms below the time-out allow for timer rounding.
    EXPECT_GE(Clock::now() - start, 290ms);
    EXPECT_TRUE(LogEntries(log).empty()) << "a silent read logs nothing";

    // Bytes that arrive early do not end the read: it waits for the rest or the time-out.
    phone.send("abc");
    start = Clock::now();
    // Three of the 16 bytes are there, so the read has to use its full 300 ms and then return 3,
    // not an error.
    EXPECT_EQ(LinkRead(*link, buffer, 16, 300), 3);
    EXPECT_GE(Clock::now() - start, 290ms);
    EXPECT_EQ(LogEntries(log), std::vector<std::string>{"<< abc"});

    EXPECT_TRUE(SetLinkTimeouts(*link, -1, -1));
}

TEST_F(LinkTest, LogInAMissingFolderLeavesTheLinkWorkingWithoutLog) {
    auto link = Open(dir.file("missing/t.log"));
    ASSERT_NE(link, nullptr);
    // A log that cannot be opened must not cost the caller the link: OpenLink still succeeds, and
    // only the log stays closed.
    EXPECT_FALSE(link->trafficLog.IsOpen());
    EXPECT_EQ(LinkWrite(*link, "AT\r", 3, 1000), 3);
    EXPECT_TRUE(phone.waitFor("AT\r", 2s));
}

TEST_F(LinkTest, FarEndGoneMakesReadsAndWritesEndWithinTheirTimeOuts) {
    auto link = Open("");
    ASSERT_NE(link, nullptr);
    phone.hangUp();
    char buffer[4];
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(LinkRead(*link, buffer, 4, 100), 0);
    // Any count up to 3 passes, since bytes may still be accepted after the hang-up; only the
    // duration matters here.
    EXPECT_LE(LinkWrite(*link, "AT\r", 3, 100), 3);
    // No early returns that a caller could spin on, no hang beyond the time-outs.
    const auto took = Clock::now() - start;
    // Three silent reads of 100 ms make 300 ms, less 10 ms of tolerance; the write may add its own
    // 100 ms.
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 2s);
}

}  // namespace
}  // namespace tarvo::test
