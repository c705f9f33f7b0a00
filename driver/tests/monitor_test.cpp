// What the monitor thread makes of the phone's unsolicited output.
#include <atomic>
#include <ctime>

#include "cell_context.h"
#include "context_registry.h"
#include "phone_fixture.h"

namespace tarvo::test {
namespace {

std::atomic<std::time_t> fakeNow{0};
std::time_t FakeClock() {
    return fakeNow.load();
}

class MonitorTest : public PhoneTest {
  protected:
    void SetUp() override {
        PhoneTest::SetUp();
        Open();
    }
    CellContext &Context() { return *ContextOf(cell); }
};

TEST_F(MonitorTest, ActionsOfOneReadComeInPatternOrder) {
    phone->silence("ATD*");
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(phone->waitFor("ATD123;\r", 2s));
    phone->send("\r\nNO CARRIER\r\n\r\nRING\r\n");
    ASSERT_TRUE(recorder.WaitFor(2));
    const auto seen = recorder.Take();
    EXPECT_EQ(Events(seen), (std::vector<int32_t>{EventRing, EventCallResult}));
    EXPECT_EQ(seen[0].param, 0);
    EXPECT_EQ(seen[1].param, CallRemoteCancelled);
}

TEST_F(MonitorTest, FinalResultsWithoutADialRaiseNothing) {
    phone->send("\r\nOK\r\n\r\nERROR\r\n\r\nBUSY\r\n\r\nNO CARRIER\r\n");
    EXPECT_FALSE(recorder.WaitFor(1, 500ms));
}

TEST_F(MonitorTest, ErrorWhileTheCallIsUpRaisesNothing) {
    phone->answer("ATD*", {"\r\nOK\r\n"});
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(recorder.WaitFor(1));
    recorder.Take();
    phone->send("\r\nERROR\r\n");
    EXPECT_FALSE(recorder.WaitFor(1, 500ms));
    EXPECT_EQ(Context().callState.load(), kCallUp);
}

TEST_F(MonitorTest, CallerLineSplitOverTwoReadsIsReportedOnceAndWhole) {
    phone->sendChunks({"\r\nRING\r\n\r\n+CLIP: \"+7900", "1234567\",145\r\n"}, 300ms);
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_FALSE(recorder.WaitFor(3, 400ms));
    const auto seen = recorder.Take();
    ASSERT_EQ(Events(seen), (std::vector<int32_t>{EventRing, EventCallerId}));
    EXPECT_EQ(seen[1].text, "+79001234567");
}

TEST_F(MonitorTest, CallerLineWithEmptyOrMissingQuotes) {
    phone->send("\r\n+CLIP: 123,129\r\n");
    EXPECT_FALSE(recorder.WaitFor(1, 400ms));
    phone->send("\r\n+CLIP: \"\",128\r\n");
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.Take()[0].text, "");
}

// A phone in extended ring mode announces calls with "+CRING: <type>" and never with RING.
class RingSeriesTest : public MonitorTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(RingSeriesTest, CallerIsReportedOncePerRingSeries) {
    fakeNow = std::time(nullptr);
    Context().wallClock.store(&FakeClock);
    const std::string ring =
        "\r\n" + std::string(GetParam()) + "\r\n\r\n+CLIP: \"5551234\",129\r\n";
    auto ringAfter = [&](int seconds) {
        fakeNow += seconds;
        recorder.Take();
        phone->send(ring);
        EXPECT_TRUE(recorder.WaitFor(1));
        recorder.WaitFor(2, 400ms);
        return Events(recorder.Take());
    };
    const std::vector<int32_t> ringAndCaller{EventRing, EventCallerId};
    const std::vector<int32_t> ringOnly{EventRing};
    EXPECT_EQ(ringAfter(0), ringAndCaller);
    EXPECT_EQ(ringAfter(4), ringOnly);
    EXPECT_EQ(ringAfter(10), ringOnly) << "10 s is still the same call";
    EXPECT_EQ(ringAfter(11), ringAndCaller) << "more than 10 s: a new call";
}

INSTANTIATE_TEST_SUITE_P(Rings, RingSeriesTest, ::testing::Values("RING", "+CRING: VOICE"));

TEST_F(MonitorTest, CallerAfterAHangUpIsReportedAtOnce) {
    phone->answer("AT+CHUP", {"\r\nOK\r\n"});
    phone->ring("+79001111111");
    ASSERT_TRUE(recorder.WaitFor(2));
    recorder.Take();
    // The operator rejects the call; another caller rings two seconds later, well inside the
    // ten seconds that keep one series of rings together.
    ASSERT_EQ(CellHup(cell), 1);
    phone->ring("+79002222222");
    ASSERT_TRUE(recorder.WaitFor(2));
    const auto seen = recorder.Take();
    ASSERT_EQ(Events(seen), (std::vector<int32_t>{EventRing, EventCallerId}));
    EXPECT_EQ(seen[1].text, "+79002222222");
}

TEST_F(MonitorTest, CaptureKeeps511CharactersAndClosesAtThe512th) {
    // The capture holds " \"" and then the number. With the closing quote as the 511th
    // character the number is whole; one character more and the quote is never kept.
    phone->send("\r\n+CLIP: \"" + std::string(508, '1') + "\",129\r\n");
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.Take()[0].text, std::string(508, '1'));

    fakeNow = std::time(nullptr) + 1000;  // a new ring series reports the caller again
    Context().wallClock.store(&FakeClock);
    phone->send("\r\nRING\r\n");
    ASSERT_TRUE(recorder.WaitFor(1));
    recorder.Take();
    phone->send("\r\n+CLIP: \"" + std::string(509, '2') + "\",129\r\n");
    EXPECT_FALSE(recorder.WaitFor(1, 500ms));
    // Not reported, so the next line is captured; the rest of the long one was not.
    phone->send("\r\n+CLIP: \"42\",129\r\n");
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.Take()[0].text, "42");
}

TEST_F(MonitorTest, PatternsSplitAcrossReadsAreFound) {
    phone->silence("ATD*");
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(phone->waitFor("ATD123;\r", 2s));
    phone->sendChunks({"\r\nNO CAR", "RIER\r\n\r\n+CL", "IP: \"77\",129\r\n"}, 300ms);
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_FALSE(recorder.WaitFor(3, 400ms));
    const auto seen = recorder.Take();
    ASSERT_EQ(Events(seen), (std::vector<int32_t>{EventCallResult, EventCallerId}));
    EXPECT_EQ(seen[0].param, CallRemoteCancelled);
    EXPECT_EQ(seen[1].text, "77");
}

}  // namespace
}  // namespace tarvo::test
