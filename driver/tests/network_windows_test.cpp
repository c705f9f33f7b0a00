// tarvo.dll on phones served over the network, through Winsock: ser2net serves the simulated
// phone on the loopback address with RFC 2217 and as raw TCP (run-with-phone --ser2net).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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

std::string Variable(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

class NetworkTest : public ::testing::Test {
  protected:
    // A context on the server that the variable names.
    void Open(const char *variable) {
        const std::string url = Variable(variable);
        ASSERT_FALSE(url.empty()) << "run with tests/windows/run-with-phone --ser2net";
        cell = InitializeCell(url.c_str(), nullptr, &Journal::Callback, &journal);
        ASSERT_NE(cell, nullptr) << url;
    }
    void TearDown() override { InvalidateCell(cell); }

    // Commands are answered, and the monitor wakes when the phone speaks through the server.
    void ExpectADialogue() {
        StorageInfo storage{};
        ASSERT_EQ(CellSmsMemory(cell, 0, &storage), 1);
        EXPECT_STREQ(storage.name, "SM");
        ASSERT_TRUE(SimulatedPhone::Tell("ring 79005555555"));
        Seen seen{};
        ASSERT_TRUE(journal.Next(EventRing, seen));
        ASSERT_TRUE(journal.Next(EventCallerId, seen));
        EXPECT_EQ(seen.caller, "79005555555");
    }

    Journal journal;
    CellHandle cell = nullptr;
};

TEST_F(NetworkTest, ThePhoneOnAnRfc2217ServerIsDrivenAsALocalOne) {
    Open("TARVO_TEST_RFC2217");
    ExpectADialogue();
}

TEST_F(NetworkTest, ThePhoneOnARawTcpServerIsDrivenAsALocalOne) {
    Open("TARVO_TEST_TCP");
    ExpectADialogue();
}

TEST_F(NetworkTest, ACancelEndsACommandAtOnce) {
    Open("TARVO_TEST_RFC2217");
    tarvo::test::ExpectACancelToEndACommandAtOnce(cell);
}

TEST_F(NetworkTest, ACloseCutsATransactionShort) {
    Open("TARVO_TEST_RFC2217");
    tarvo::test::ExpectACloseToCutATransactionShort(cell);
}

TEST_F(NetworkTest, AServerThatDropsTheConnectionIsALostLine) {
    Open("TARVO_TEST_TCP");
    // The phone goes, and ser2net closes the connection of its device.
    ASSERT_TRUE(SimulatedPhone::Tell("quit"));
    Seen seen{};
    ASSERT_TRUE(journal.Next(EventLineLost, seen));
    StorageInfo storage{};
    EXPECT_EQ(CellSmsMemory(cell, 0, &storage), 0);
}

TEST(NetworkRefusal, NoServerOrNoHostIsRefusedInTime) {
    const Clock::time_point start = Clock::now();
    // Port 1 of the loopback address: nothing listens there.
    EXPECT_EQ(InitializeCell("tcp://127.0.0.1:1", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(InitializeCell("rfc2217://127.0.0.1:1", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(InitializeCell("tcp://127.0.0.1", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(InitializeCell("tcp://no-such-host.invalid:2000", nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_LT(Clock::now() - start, 10s);
}

}  // namespace
