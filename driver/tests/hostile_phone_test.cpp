// Phones that never finish an answer, never stop talking, or announce more than the driver
// can read: no export, no initialisation and no close waits longer than the bounds the
// driver's header promises. The bounds are correctness limits, checked with a margin.
#include <algorithm>
#include <chrono>
#include <string>

#include "phone_fixture.h"

namespace tarvo::test {
namespace {

using Clock = std::chrono::steady_clock;

// The header's bounds.
constexpr auto kInitializeBound = 88s;
constexpr auto kExportWaitBound = 44300ms;
constexpr auto kCloseBound = 1s;
// CellHup's or CellMute's own command: the bytes before it and the checks, 6.1 s, then
// 2 s + 2 x 2 s, and a check that confirms a bare OK, 6 s.
constexpr auto kOwnCommandBound = 18100ms;
// Scheduling, sanitizers and a loaded machine.
constexpr auto kMargin = 3s;

// SMS-DELIVER from 123, text "hello", as the phone answers AT+CMGR.
constexpr char kCmgrAnswer[] =
    "\r\n+CMGR: 0,,20\r\n"
    "039121F304039121F3000021106121000000"
    "05E8329BFD06\r\n\r\nOK\r\n";

class HostilePhoneTest : public PhoneTest {
  protected:
    template <typename Action>
    static Clock::duration Timed(Action action) {
        const auto start = Clock::now();
        action();
        return Clock::now() - start;
    }
};

TEST_F(HostilePhoneTest, MessageReadTricklingOneByteASecondHoldsAnExportOnlyUntilItsDeadline) {
    Open();
    phone->trickle("AT+CMGR=1", kCmgrAnswer, 1s);
    phone->send("\r\n+CMTI: \"SM\",1\r\n");
    ASSERT_TRUE(phone->waitFor("AT+CMGR=1\r", 3s));
    int32_t result = -1;
    EXPECT_LT(Timed([&] { result = CellHup(cell); }),
              kExportWaitBound + kOwnCommandBound + kMargin);
    // The phone is still trickling, so the hang-up may go unanswered; what counts is the time.
    EXPECT_TRUE(phone->waitFor("AT+CHUP\r", 0ms));
    EXPECT_EQ(recorder.Count(), 0u) << "the cut answer gives no message";
}

TEST_F(HostilePhoneTest, MessageReadTricklingOneByteASecondHoldsTheCloseOnlyUntilItsDeadline) {
    Open();
    phone->trickle("AT+CMGR=1", kCmgrAnswer, 1s);
    phone->send("\r\n+CMTI: \"SM\",1\r\n");
    ASSERT_TRUE(phone->waitFor("AT+CMGR=1\r", 3s));
    EXPECT_LT(Timed([&] { Close(); }), kCloseBound + kMargin);
}

TEST_F(HostilePhoneTest, RingEveryTenMillisecondsHoldsNothing) {
    phone->chatter("\r\nRING\r\n", 10ms);
    EXPECT_LT(Timed([&] { Open(); }), kInitializeBound + kMargin);
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(recorder.WaitFor(1));
    int32_t result = -1;
    EXPECT_LT(Timed([&] { result = CellMute(cell, 1); }),
              kExportWaitBound + kOwnCommandBound + kMargin);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(phone->mute(), 1);
    EXPECT_LT(Timed([&] { Close(); }), kCloseBound + kMargin);
}

TEST_F(HostilePhoneTest, EndlessGarbageInsteadOfAnswersHoldsNothing) {
    phone->setSilent(true);
    phone->chatter("\xAA\x55 garbage 0123456789 +CM", 5ms);
    EXPECT_LT(Timed([&] { Open(); }), kInitializeBound + kMargin);
    ASSERT_NE(cell, nullptr);
    int32_t result = -1;
    EXPECT_LT(Timed([&] { result = CellMute(cell, 1); }),
              kExportWaitBound + kOwnCommandBound + kMargin);
    EXPECT_EQ(result, 0) << "no final result ever came";
    EXPECT_LT(Timed([&] { Close(); }), kCloseBound + kMargin);
}

TEST_F(HostilePhoneTest, BurstOfThirtyUnansweredAnnouncementsHoldsNeitherHangUpNorClose) {
    Open();
    phone->clearReceived();
    phone->silence("AT+CPMS*");
    std::string burst;
    for (int i = 1; i <= 30; ++i) burst += "\r\n+CMTI: \"SM\"," + std::to_string(i) + "\r\n";
    phone->send(burst);
    ASSERT_TRUE(phone->waitFor("AT+CPMS=", 3s));
    int32_t result = -1;
    EXPECT_LT(Timed([&] { result = CellHup(cell); }),
              kExportWaitBound + kOwnCommandBound + kMargin);
    EXPECT_EQ(result, 1);
    EXPECT_LT(Timed([&] { Close(); }), kCloseBound + kMargin);
}

TEST_F(HostilePhoneTest, ExportGetsInBetweenTwoAnnouncedMessages) {
    Open();
    for (int i = 0; i < 3; ++i) phone->newMessage("123", "slow " + std::to_string(i));
    // The phone announces them as they are stored: those reads are over before the slow ones.
    ASSERT_TRUE(recorder.WaitFor(3));
    recorder.Take();
    phone->answer("AT+CMGR=1", {"\r\n", std::string(kCmgrAnswer).substr(2)}, 2000ms);
    phone->clearReceived();
    phone->send("\r\n+CMTI: \"SM\",1\r\n\r\n+CMTI: \"SM\",2\r\n\r\n+CMTI: \"SM\",3\r\n");
    ASSERT_TRUE(phone->waitFor("AT+CMGR=1\r", 3s));
    EXPECT_EQ(CellMute(cell, 1), 1);
    ASSERT_TRUE(recorder.WaitFor(3));
    const auto commands = phone->commands();
    const auto at = [&](const char *command) {
        return std::find(commands.begin(), commands.end(), command) - commands.begin();
    };
    EXPECT_LT(at("AT+CMUT=1"), at("AT+CMGR=2")) << "the export waited for one message only";
    EXPECT_LT(at("AT+CMGR=2"), at("AT+CMGR=3"));
}

// Rings inside one answer are queued as one announcement and reported a part at a time, so
// that an export waiting for the lock gets in between; none of them is lost.
TEST_F(HostilePhoneTest, RingFloodInsideAnAnswerLetsExportsInAndLosesNoRing) {
    Open();
    constexpr size_t kRings = 20000;
    std::string flood;
    for (size_t i = 0; i < kRings; ++i) flood += "\r\nRING\r\n";
    phone->answer("AT+CLVL=1", {flood + "\r\nOK\r\n"});
    EXPECT_EQ(CellSpVolume(cell, 1), 1);
    ASSERT_TRUE(recorder.WaitFor(1));
    ASSERT_LT(recorder.Count(), kRings) << "no time to ask while the rings are reported";
    int32_t result = -1;
    EXPECT_LT(Timed([&] { result = CellMute(cell, 1); }), kOwnCommandBound + kMargin);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(recorder.WaitFor(kRings, 60s));
    EXPECT_EQ(recorder.Count(), kRings);
}

TEST_F(HostilePhoneTest, CloseDuringAStorageSelectionSendsNoRead) {
    Open();
    phone->answer("AT+CPMS=*", {"\r\n", "OK\r\n"}, 500ms);
    phone->clearReceived();
    phone->send("\r\n+CMTI: \"SM\",1\r\n");
    ASSERT_TRUE(phone->waitFor("AT+CPMS=", 3s));
    Close();
    EXPECT_EQ(phone->received().find("AT+CMGR"), std::string::npos);
}

}  // namespace
}  // namespace tarvo::test
