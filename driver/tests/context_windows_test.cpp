// tarvo.dll against the simulated phone behind a COM port, through the C interface only:
// initialisation, a message with its delivery report, an incoming message, a ring with its
// caller, a dialled call hung up, the traffic log, a close that cuts a transaction short, and a
// line that goes.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "context_checks.h"
#include "notification_journal.h"
#include "simulated_phone.h"
#include "tarvo/tarvo.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tarvo::test::Journal;
using tarvo::test::Seen;
using tarvo::test::SimulatedPhone;

std::string TempPath(const char *name) {
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    return std::string(folder) + name + std::to_string(GetCurrentProcessId()) + ".log";
}

class ContextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        port = SimulatedPhone::Port();
        ASSERT_FALSE(port.empty()) << "run with tests/windows/run-with-phone";
        log = TempPath("tarvo-traffic-");
        DeleteFileA(log.c_str());
        cell = InitializeCell(port.c_str(), log.c_str(), &Journal::Callback, &journal);
        ASSERT_NE(cell, nullptr) << port;
    }
    void TearDown() override {
        InvalidateCell(cell);
        DeleteFileA(log.c_str());
    }

    std::string port;
    std::string log;
    Journal journal;
    CellHandle cell = nullptr;
};

TEST_F(ContextTest, TheDialogueOfAPhoneBehindAComPort) {
    StorageInfo storage{};
    ASSERT_EQ(CellSmsMemory(cell, 0, &storage), 1);
    EXPECT_STREQ(storage.name, "SM");

    // A message with a delivery report: the report comes back with the same reference.
    Seen seen{};
    int32_t reference = -1;
    ASSERT_EQ(CellMessage(cell, "79001234567", 1, 360, "hello", &reference), 1);
    ASSERT_GT(reference, 0);
    ASSERT_TRUE(journal.Next(EventSms, seen));
    EXPECT_EQ(seen.sms.type, 2);
    EXPECT_EQ(seen.sms.messageRef, reference);
    EXPECT_STREQ(seen.sms.number, "79001234567");

    // An incoming message in Cyrillic arrives in code page 1251.
    ASSERT_TRUE(SimulatedPhone::Tell("sms 79007654321 Привет"));
    ASSERT_TRUE(journal.Next(EventSms, seen));
    EXPECT_EQ(seen.sms.type, 0);
    EXPECT_STREQ(seen.sms.number, "79007654321");
    EXPECT_STREQ(seen.sms.text, "\xCF\xF0\xE8\xE2\xE5\xF2");

    // The ring of an incoming call, with its caller.
    ASSERT_TRUE(SimulatedPhone::Tell("ring 79005555555"));
    ASSERT_TRUE(journal.Next(EventRing, seen));
    ASSERT_TRUE(journal.Next(EventCallerId, seen));
    EXPECT_EQ(seen.caller, "79005555555");
    ASSERT_TRUE(SimulatedPhone::Tell("stop"));
    // The phone takes the stop in its own time; until then it refuses a dial.
    char calls[256] = {};
    const Clock::time_point until = Clock::now() + 5s;
    do {
        std::this_thread::sleep_for(20ms);
        ASSERT_EQ(CellCommand(cell, "AT+CLCC", calls, sizeof calls, 1000), 1) << calls;
    } while (std::string(calls).find("+CLCC:") != std::string::npos && Clock::now() < until);
    ASSERT_EQ(std::string(calls).find("+CLCC:"), std::string::npos) << "the phone still rings";

    // A dialled call goes up and is hung up here.
    ASSERT_EQ(CellDial(cell, "79001234567"), 1);
    ASSERT_TRUE(journal.Next(EventCallResult, seen));
    EXPECT_EQ(seen.param, CallSuccess);
    ASSERT_EQ(CellHup(cell), 1);
    ASSERT_TRUE(journal.Next(EventCallResult, seen));
    EXPECT_EQ(seen.param, CallCancelled);
}

TEST_F(ContextTest, TheTrafficLogHasATimeStampedLinePerTransfer) {
    StorageInfo storage{};
    ASSERT_EQ(CellSmsMemory(cell, 0, &storage), 1);
    InvalidateCell(cell);
    cell = nullptr;

    std::ifstream in(log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    // "dd.mm.yyyy | hh:mm:ss >> AT+CPMS=?." and its answer, each ended by "\r\n", also on a
    // platform whose run-time would write "\n" as "\r\n".
    const size_t query = content.find(" >> AT+CPMS=?.\r\n");
    ASSERT_NE(query, std::string::npos) << content;
    const size_t lineStart = content.rfind("\r\n", query);
    const std::string stamp =
        content.substr(lineStart == std::string::npos ? 0 : lineStart + 2, 21);
    int day, month, year, hour, minute, second;
    EXPECT_EQ(std::sscanf(stamp.c_str(), "%2d.%2d.%4d | %2d:%2d:%2d", &day, &month, &year, &hour,
                          &minute, &second),
              6)
        << stamp;
    EXPECT_NE(content.find(" << ..+CPMS: "), std::string::npos);
    EXPECT_EQ(content.find("\r\r\n"), std::string::npos);
    EXPECT_EQ(content.find('\n'), content.find("\r\n") + 1);
}

TEST_F(ContextTest, ACancelEndsACommandAtOnce) {
    tarvo::test::ExpectACancelToEndACommandAtOnce(cell);
}

TEST_F(ContextTest, ACloseCutsATransactionShort) {
    tarvo::test::ExpectACloseToCutATransactionShort(cell);
}

TEST_F(ContextTest, APhoneThatGoesIsALostLine) {
    ASSERT_TRUE(SimulatedPhone::Tell("quit"));
    Seen seen{};
    ASSERT_TRUE(journal.Next(EventLineLost, seen));
    // Every export but the close refuses at once from now on.
    const Clock::time_point start = Clock::now();
    StorageInfo storage{};
    EXPECT_EQ(CellSmsMemory(cell, 0, &storage), 0);
    EXPECT_EQ(CellDial(cell, "123"), 0);
    EXPECT_LT(Clock::now() - start, 500ms);
}

}  // namespace
