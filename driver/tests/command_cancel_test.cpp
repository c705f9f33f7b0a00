// CellCancelCommand against the simulated phone: a command that waits for a slow phone ends at
// once, its answer stays owed and never lands on a later command, and a cancel cuts short
// nothing but a CellCommand that runs.
#include <algorithm>
#include <future>
#include <random>
#include <string>

#include "phone_fixture.h"

namespace tarvo::test {
namespace {

using Clock = std::chrono::steady_clock;

// A CellCommand on a thread of its own. Its time-out bounds every wait for it.
class Running {
  public:
    Running(CellHandle cell, std::string command, int32_t timeoutMs)
        : command_(std::move(command)),
          result_(std::async(std::launch::async, [this, cell, timeoutMs] {
              return CellCommand(cell, command_.c_str(), answer_, sizeof answer_, timeoutMs);
          })) {}
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

    // The result, or -1 when the command has not returned within `within`.
    int32_t ResultWithin(std::chrono::milliseconds within) {
        if (result_.wait_for(within) != std::future_status::ready) return -1;
        return result_.get();
    }
    std::string answer() const { return answer_; }

  private:
    std::string command_;
    char answer_[256] = {};
    std::future<int32_t> result_;
};

class CancelTest : public PhoneTest {
  protected:
    std::string Command(const char *command, int32_t timeoutMs, int32_t &result) {
        char answer[256];
        result = CellCommand(cell, command, answer, sizeof answer, timeoutMs);
        return answer;
    }
};

TEST_F(CancelTest, CommandEndsAtOnceAndItsLateAnswerIsNoLaterCommands) {
    Open();
    // A network scan that takes 1.5 s.
    const std::string scan =
        "\r\n+COPS: (2,\"Tarvo\",\"TRV\",\"25099\"),,(0-4),(0-2)\r\n\r\nOK\r\n";
    phone->answer("AT+COPS=?", {"", scan}, 1500ms);
    Running running(cell, "AT+COPS=?", 20000);
    ASSERT_TRUE(phone->waitFor("AT+COPS=?\r", 2s));
    const auto start = Clock::now();
    EXPECT_EQ(CellCancelCommand(cell), 1);
    EXPECT_EQ(running.ResultWithin(1s), 0);
    EXPECT_LT(Clock::now() - start, 200ms);
    EXPECT_EQ(running.answer(), "");

    // The scan's list comes later and goes to no one: each command has its own answer.
    int32_t result = -1;
    EXPECT_EQ(Command("AT+CSQ", 5000, result), "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Command("AT+CGMI", 1000, result), "\r\nTarvo\r\n\r\nOK\r\n");
    const std::vector<std::string> entries = LogEntries(log());
    EXPECT_NE(std::find(entries.begin(), entries.end(), "!! cancelled by the caller: AT+COPS=?"),
              entries.end());
    EXPECT_EQ(CellCancelCommand(cell), 0) << "nothing runs any more";
}

TEST_F(CancelTest, CancelWithNoCommandRunningCutsNothingShort) {
    Open();
    EXPECT_EQ(CellCancelCommand(nullptr), 0);
    EXPECT_EQ(CellCancelCommand(cell), 0);
    // Every answer takes 300 ms: a read left cancelled would end the next wait at once.
    phone->setAnswerDelay(300ms);
    int32_t result = -1;
    EXPECT_EQ(Command("AT+CSQ", 1000, result), "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
    EXPECT_EQ(result, 1);

    // Nor any other export's transaction, while it waits for the phone.
    auto status = std::async(std::launch::async, [this] {
        PhoneStatus filled{};
        filled.size = sizeof filled;
        return CellPhoneStatus(cell, &filled) == 1 ? filled.known : 0u;
    });
    ASSERT_TRUE(phone->waitFor("AT+CGMI\r", 2s));
    EXPECT_EQ(CellCancelCommand(cell), 0);
    ASSERT_EQ(status.wait_for(10s), std::future_status::ready);
    EXPECT_NE(status.get() & (1u << StatusFieldManufacturer), 0u);
    EXPECT_EQ(Command("AT+CGMM", 1000, result), "\r\nSimulated phone\r\n\r\nOK\r\n");
}

// A command that waits for the line while another export has it: the cancel is its alone.
TEST_F(CancelTest, CommandWaitingForTheLineEndsUnsentAndTheExportBeforeItDoesNot) {
    Open();
    phone->setAnswerDelay(200ms);
    auto status = std::async(std::launch::async, [this] {
        PhoneStatus filled{};
        filled.size = sizeof filled;
        return CellPhoneStatus(cell, &filled) == 1 ? filled.known : 0u;
    });
    ASSERT_TRUE(phone->waitFor("AT+CGMI\r", 2s));
    Running running(cell, "AT+CPAS", 5000);
    std::this_thread::sleep_for(50ms);  // it waits for the line
    phone->clearReceived();
    EXPECT_EQ(CellCancelCommand(cell), 1);
    ASSERT_EQ(status.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(status.get(), (1u << (StatusFieldBattery + 1)) - 1) << "every field answered";
    EXPECT_EQ(running.ResultWithin(2s), 0);
    EXPECT_EQ(phone->received().find("AT+CPAS"), std::string::npos) << phone->received();
}

// A command still waiting for the answers owed before it goes out: cancelled, it is never sent.
TEST_F(CancelTest, CommandWaitingForOwedAnswersEndsUnsent) {
    Open();
    phone->silence("AT+IGNORED");
    int32_t result = -1;
    Command("AT+IGNORED", 1000, result);
    ASSERT_EQ(result, 0);
    phone->silence("ATS3?");  // nor the check: the driver waits 2 s for them
    phone->clearReceived();
    Running running(cell, "AT+CPAS", 5000);
    ASSERT_TRUE(phone->waitFor("ATS3?\r", 2s));
    const auto start = Clock::now();
    EXPECT_EQ(CellCancelCommand(cell), 1);
    EXPECT_EQ(running.ResultWithin(2s), 0);
    EXPECT_LT(Clock::now() - start, 300ms);
    EXPECT_EQ(phone->received().find("AT+CSQ"), std::string::npos) << phone->received();

    phone->forget("ATS3?");
    EXPECT_EQ(Command("AT+CGMI", 1000, result), "\r\nTarvo\r\n\r\nOK\r\n");
    EXPECT_EQ(result, 1);
}

// Cancels at random moments of commands answered at random times: a command gets its own
// answer or none, and so does the command after it.
TEST_F(CancelTest, CancelAtAnyMomentLeavesEveryAnswerToItsOwnCommand) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Close();
        phone = std::make_unique<tarvo::sim::SimPhone>();
        Open();
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> ms(0, 400);
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const std::string command = "AT+SLOW" + std::to_string(round);
            const std::string own = "+SLOW: " + std::to_string(round);
            phone->answer(command, {"", "\r\n" + own + "\r\n\r\nOK\r\n"},
                          std::chrono::milliseconds(ms(random)));
            Running running(cell, command, 5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms(random)));
            CellCancelCommand(cell);
            const int32_t result = running.ResultWithin(3s);
            ASSERT_NE(result, -1) << "ended";
            if (result == 1) {
                EXPECT_NE(running.answer().find(own), std::string::npos);
            } else {
                EXPECT_EQ(running.answer().find("+SLOW"), std::string::npos);
            }

            int32_t next = -1;
            const std::string answer = Command("AT+CGSN", 3000, next);
            EXPECT_EQ(answer.find("+SLOW"), std::string::npos) << answer;
            if (next == 1) {
                EXPECT_EQ(answer, "\r\n490154203237518\r\n\r\nOK\r\n");
            }
        }
    }
}

}  // namespace
}  // namespace tarvo::test
