// Call control through the exports: commands on the wire, call state, notifications.
#include <algorithm>
#include <climits>
#include <thread>

#include "cell_context.h"
#include "context_registry.h"
#include "operations.h"
#include "phone_fixture.h"

namespace tarvo::test {
namespace {

constexpr char kOk[] = "\r\nOK\r\n";

// Opens the handle before each test and drops what opening it sent, so exact comparisons with
// received() see only the commands the test itself causes.
class CallTest : public PhoneTest {
  protected:
    void SetUp() override {
        PhoneTest::SetUp();
        Open();
        phone->clearReceived();
    }
    // Reads the state inside the driver's context, which lets a test tell a call that is up from
    // one that has merely been announced.
    int32_t State() { return ContextOf(cell)->callState.load(); }
    // Dials with the phone keeping its answer back, so the call stays in "dialling".
    void DialUnanswered() {
        // The silence has to be set before the dial. CellDial still returns 1, since it does not
        // wait for the phone's answer; the outcome comes later as a notification.
        phone->silence("ATD*");
        ASSERT_EQ(CellDial(cell, "123"), 1);
        ASSERT_TRUE(phone->waitFor("ATD123;\r", 2s));
        phone->clearReceived();
    }
    // EXPECT_TRUE does not stop the test on a time-out, so an empty list gives a default
    // Notification instead of calling front() on an empty vector.
    Notification WaitOne() {
        EXPECT_TRUE(recorder.WaitFor(1));
        auto taken = recorder.Take();
        return taken.empty() ? Notification{} : taken.front();
    }
};

TEST_F(CallTest, DialledCallGoesUpIsPolledAndEndsWhenThePhoneListsNoCall) {
    phone->answer("ATD*", {kOk});
    // The third value of +CLCC is the call's state; 3 means the far side is being alerted, which
    // the driver reports as StatusProcessing.
    phone->answer("AT+CLCC", {"\r\n+CLCC: 1,0,3,0,0,\"123\",129\r\n", kOk});
    ASSERT_EQ(CellDial(cell, "123"), 1);
    EXPECT_TRUE(phone->waitFor("ATD123;\r", 2s));
    const auto entries = LogEntries(log());
    // The log shows the carriage return as a dot, hence "ATD123;." for "ATD123;\r".
    EXPECT_NE(std::find(entries.begin(), entries.end(), ">> ATD123;."), entries.end());

    Notification result = WaitOne();
    EXPECT_EQ(result.event, EventCallResult);
    EXPECT_EQ(result.param, CallSuccess);
    EXPECT_NE(result.thread, std::this_thread::get_id()) << "raised by the monitor thread";
    EXPECT_EQ(State(), kCallUp);

    // The first poll reports the status; a repeated one is not reported again.
    ASSERT_TRUE(recorder.WaitFor(1, 5s));
    Notification status = recorder.Take().front();
    EXPECT_EQ(status.event, EventCallStatus);
    EXPECT_EQ(status.param, StatusProcessing);
    // Without this, waitFor would be satisfied by the first poll, already received, and the count
    // below would prove nothing about a repeated status.
    phone->clearReceived();
    ASSERT_TRUE(phone->waitFor("AT+CLCC\r", 5s));
    EXPECT_EQ(recorder.Count(), 0u);

    // An empty list: the far side is gone, so the driver hangs up and says so.
    phone->answer("AT+CLCC", {kOk});
    phone->answer("AT+CHUP", {kOk});
    phone->clearReceived();
    ASSERT_TRUE(recorder.WaitFor(1, 5s));
    // The order matters: the poll that finds the list empty comes first, and the hang-up follows
    // from it.
    EXPECT_EQ(phone->received(), "AT+CLCC\rAT+CHUP\r");
    Notification end = recorder.Take().front();
    EXPECT_EQ(end.event, EventCallResult);
    EXPECT_EQ(end.param, CallRemoteCancelled);
    EXPECT_EQ(State(), kNoCall);
}

TEST_F(CallTest, CallStatusIsPolledAboutEveryTwoSecondsWhileTheCallIsUp) {
    using Clock = std::chrono::steady_clock;
    phone->answer("ATD*", {kOk});
    phone->answer("AT+CLCC", {"\r\n+CLCC: 1,0,0,0,0,\"123\",129\r\n", kOk});
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_EQ(WaitOne().param, CallSuccess);
    // The clock starts when the test sees the notification, not when the driver starts its own
    // interval, so the bounds are looser than two seconds.
    const auto up = Clock::now();
    ASSERT_TRUE(phone->waitFor("AT+CLCC\r", 6s));
    const auto first = Clock::now() - up;
    EXPECT_GE(first, 1200ms);
    EXPECT_LE(first, 4s);
    phone->clearReceived();
    const auto firstAt = Clock::now();
    ASSERT_TRUE(phone->waitFor("AT+CLCC\r", 6s));
    const auto between = Clock::now() - firstAt;
    EXPECT_GE(between, 1500ms);
    EXPECT_LE(between, 3s);
    // No poll once the call has ended.
    ASSERT_EQ(CellHup(cell), 1);
    phone->clearReceived();
    // The wait is longer than the interval of about two seconds, so a poll still due after the
    // hang-up would show up here.
    EXPECT_FALSE(phone->waitFor("AT+CLCC\r", 2500ms));
}

struct OutcomeCase {
    const char *answer;
    CallResult result;
};

class DialOutcomeTest : public CallTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(DialOutcomeTest, FinalResultEndsTheDial) {
    phone->answer("ATD*", {GetParam().answer});
    // A refused dial also returns 1 here: the return value tells that the dial went out, and the
    // notification tells how it ended.
    ASSERT_EQ(CellDial(cell, "123"), 1);
    Notification n = WaitOne();
    EXPECT_EQ(n.event, EventCallResult);
    EXPECT_EQ(n.param, GetParam().result);
    EXPECT_EQ(State(), kNoCall);
}

// What ends a call while it is dialled and also once it is up.
const OutcomeCase kCallEndings[] = {
    {"\r\nBUSY\r\n", CallBusy},
    {"\r\nNO CARRIER\r\n", CallRemoteCancelled},
    {"\r\nNO DIALTONE\r\n", CallServiceError},
    {"\r\nNO DIAL TONE\r\n", CallServiceError},
    // Phones that accept the dial at once report a call nobody picks up later.
    {"\r\nNO ANSWER\r\n", CallNoAnswer},
};

// What refuses a dial: a plain error, an extended one (numeric or as text), no answer.
INSTANTIATE_TEST_SUITE_P(Error, DialOutcomeTest,
                         ::testing::Values(OutcomeCase{"\r\nERROR\r\n", CallError},
                                           OutcomeCase{"\r\n+CME ERROR: 30\r\n", CallError},
                                           OutcomeCase{"\r\n+CME ERROR: no network service\r\n",
                                                       CallError},
                                           OutcomeCase{"\r\nNO ANSWER\r\n", CallNoAnswer}));
INSTANTIATE_TEST_SUITE_P(Endings, DialOutcomeTest, ::testing::ValuesIn(kCallEndings));

class CallUpOutcomeTest : public CallTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(CallUpOutcomeTest, FinalResultEndsTheCallThatIsUp) {
    phone->answer("ATD*", {kOk});
    ASSERT_EQ(CellDial(cell, "123"), 1);
    // The success has to be taken before the ending is sent; otherwise the text could count as the
    // dial's answer, and the next WaitOne might return the wrong notification.
    ASSERT_EQ(WaitOne().param, CallSuccess);
    ASSERT_EQ(State(), kCallUp);
    phone->send(GetParam().answer);
    Notification n = WaitOne();
    EXPECT_EQ(n.event, EventCallResult);
    EXPECT_EQ(n.param, GetParam().result);
    EXPECT_EQ(State(), kNoCall);
}

INSTANTIATE_TEST_SUITE_P(Endings, CallUpOutcomeTest, ::testing::ValuesIn(kCallEndings));

TEST_F(CallTest, HangUpWhileDiallingCancelsOnTheCallersThread) {
    DialUnanswered();
    phone->answer("AT+CHUP", {"\r\nERROR\r\n"});
    EXPECT_EQ(CellHup(cell), 0) << "the phone refused, the call is ended all the same";
    // Counted without waiting, so a notification raised later by another thread would fail here.
    EXPECT_EQ(recorder.Count(), 1u) << "raised before CellHup returned";
    Notification n = recorder.Take().front();
    EXPECT_EQ(n.event, EventCallResult);
    EXPECT_EQ(n.param, CallCancelled);
    EXPECT_EQ(n.thread, std::this_thread::get_id());
    EXPECT_EQ(State(), kNoCall);
    EXPECT_EQ(phone->received(), "AT+CHUP\r");

    // The dial is still unanswered at the phone, so its OK may come after the hang-up; it must not
    // bring the ended call up again.
    phone->send(kOk);  // a late answer to the dial changes nothing
    EXPECT_FALSE(recorder.WaitFor(1, 400ms));
    EXPECT_EQ(State(), kNoCall);
}

TEST_F(CallTest, HangUpWithoutCallStillSendsAndRaisesNothing) {
    phone->answer("AT+CHUP", {kOk});
    EXPECT_EQ(CellHup(cell), 1);
    EXPECT_EQ(phone->received(), "AT+CHUP\r");
    EXPECT_EQ(recorder.Count(), 0u);
}

TEST_F(CallTest, EverythingButHangUpIsRefusedWhileACallIsTracked) {
    DialUnanswered();
    auto outgoing = [&] {
        int lines = 0;
        // rfind with position 0 is a prefix test, and its result adds 1 for each entry that starts
        // with ">>".
        for (const auto &entry : LogEntries(log())) lines += entry.rfind(">>", 0) == 0;
        return lines;
    };
    const int outgoingBefore = outgoing();
    // A value no send would be expected to leave behind: finding -7 afterwards shows that the
    // refused CellMessage did not write to it.
    int32_t reference = -7;
    StorageInfo info{};
    SmsRecord record{};
    EXPECT_EQ(CellDial(cell, "456"), 0);
    EXPECT_EQ(CellDtmf(cell, '5', 1), 0);
    EXPECT_EQ(CellMute(cell, 1), 0);
    EXPECT_EQ(CellSpVolume(cell, 2), 0);
    EXPECT_EQ(CellMessage(cell, "123", 0, 360, "hi", &reference), 0);
    EXPECT_EQ(CellSmsMemory(cell, 0, &info), 0);
    EXPECT_EQ(CellReadSms(cell, 0, 1, &record), 0);
    EXPECT_EQ(CellDeleteSms(cell, 0, 1), 0);
    EXPECT_EQ(reference, -7);

    // The same holds once the call is up.
    phone->send(kOk);
    ASSERT_TRUE(recorder.WaitFor(1));
    ASSERT_EQ(State(), kCallUp);
    EXPECT_EQ(CellMute(cell, 0), 0);
    EXPECT_EQ(CellDial(cell, "456"), 0);
    // Gives a command wrongly sent time to reach the phone, so that the empty received() below
    // means something.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(phone->received(), "");
    EXPECT_EQ(outgoing(), outgoingBefore);
}

TEST(DialStringTest, OnlyDialCharactersUpToNinetyFour) {
    for (const char *good : {"123", "+79001234567", "*100#", "12,T3P4W5!@", "abcdABCD#*",
                             "0123456789012345678901234567890123456789012345678901234567890123456"
                             "789012345678901234567890123"}) {
        EXPECT_TRUE(IsDialString(good)) << good;
    }
    // A semicolon is refused because the driver appends its own, and text after an earlier one
    // would run as a further command on the same line. The last string has 95 characters, one over
    // the limit.
    for (const char *bad :
         {"", "123;+CMGD=1,4", "12\r3", "+7 900", "(495)1234567", "12-34", "123;", "E",
          "0123456789012345678901234567890123456789012345678901234"
          "5678901234567890123456789012345678901234"}) {
        EXPECT_FALSE(IsDialString(bad)) << bad;
    }
}

TEST_F(CallTest, InjectedDialStringSendsAndLogsNothing) {
    // The whole log is compared before and after, so even an entry about the refusal would fail
    // the test.
    const std::string logBefore = ReadFile(log());
    EXPECT_EQ(CellDial(cell, "123;+CMGD=1,4"), 0);
    EXPECT_EQ(CellDial(cell, "123\rAT+CMGD=1,4"), 0);
    EXPECT_EQ(CellDtmf(cell, ';', 1), 0);
    EXPECT_EQ(CellDtmf(cell, '\r', 1), 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(phone->received(), "");
    EXPECT_EQ(ReadFile(log()), logBefore);
    EXPECT_EQ(State(), kNoCall);
}

TEST_F(CallTest, ToneMuteAndLevelCommands) {
    phone->answer("AT+VTS*", {kOk});
    phone->answer("AT+CMUT*", {kOk});
    phone->answer("AT+CLVL*", {kOk});
    EXPECT_EQ(CellDtmf(cell, '5', 3), 1);
    // 0x100 | '#' is 0x123; its low byte 0x23 is '#', so the phone receives AT+VTS=#,1.
    EXPECT_EQ(CellDtmf(cell, 0x100 | '#', 1), 1) << "only the low byte is the tone";
    // Any non-zero value is meant to mute: 2 goes out as AT+CMUT=1.
    EXPECT_EQ(CellMute(cell, 2), 1);
    EXPECT_EQ(CellMute(cell, 0), 1);
    // Levels above 4 are sent as 4, so 4, 5 and 4294967295 give the three equal AT+CLVL=4 commands
    // at the end of the expected text.
    for (uint32_t level : {0u, 1u, 2u, 3u, 4u, 5u, 4294967295u}) {
        EXPECT_EQ(CellSpVolume(cell, level), 1);
    }
    EXPECT_EQ(phone->received(),
              "AT+VTS=5,3\rAT+VTS=#,1\rAT+CMUT=1\rAT+CMUT=0\rAT+CLVL=0\rAT+CLVL=1\rAT+CLVL=2\r"
              "AT+CLVL=3\rAT+CLVL=4\rAT+CLVL=4\rAT+CLVL=4\r");

    // From here the phone refuses each command, and the exports pass that on as 0, CellHup
    // included although no call is tracked.
    phone->answer("AT*", {"\r\nERROR\r\n"});
    EXPECT_EQ(CellDtmf(cell, '1', 1), 0);
    EXPECT_EQ(CellMute(cell, 1), 0);
    EXPECT_EQ(CellSpVolume(cell, 1), 0);
    EXPECT_EQ(CellHup(cell), 0);
}

TEST(DtmfTimeoutTest, DurationTimesTwoSecondsUpToThirty) {
    // 3 units give 3 * 2 * 1000 = 6000 ms; 15 units reach 30000 ms, and the largest duration gives
    // no more than the maximum.
    EXPECT_EQ(DtmfTimeoutMs(3), 6000);
    EXPECT_EQ(DtmfTimeoutMs(15), 30000);
    EXPECT_EQ(DtmfTimeoutMs(kMaxDtmfDuration), kMaxDtmfTimeoutMs);
    // 0: a time-out of 0, which the serial link bounds.
    EXPECT_EQ(DtmfTimeoutMs(0), 0);
}

}  // namespace
}  // namespace tarvo::test
