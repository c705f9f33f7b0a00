// Announcements that come close together, split over reads or inside the answers of
// transactions: each one handled once, in the order the phone sent them.
#include <string>
#include <vector>

#include "announcements.h"
#include "cell_context.h"
#include "context_registry.h"
#include "phone_fixture.h"
#include "stored_pdus.h"

namespace tarvo::test {
namespace {

using tarvo::sim::Announce;

// --- The scanner on its own --------------------------------------------------------------

std::vector<std::string> Drain(AnnouncementScanner &scanner) {
    std::vector<std::string> out;
    while (!scanner.Empty()) {
        const Announcement &a = scanner.Front();
        static const char *const kNames[] = {"RING", "CLIP", "CMTI", "CDSI"};
        std::string entry = kNames[static_cast<int>(a.kind)];
        if (a.kind == AnnouncementKind::Ring) {
            entry += " x" + std::to_string(a.rings);
        } else {
            entry += ":" + std::string(a.line, a.length);
        }
        out.push_back(entry);
        scanner.Pop();
    }
    return out;
}

TEST(AnnouncementScannerTest, QueuesLinesAndAnswerRingsInStreamOrder) {
    AnnouncementScanner scanner;
    const std::string answer =
        "\r\n+CMTI: \"SM\",1\r\nRING\r\nRING\r\n\r\n+CLIP: \"5\",129\r\n"
        "\r\n+CDSI: \"SR\",2\r\nOK\r\n";
    for (char c : answer) scanner.FeedAnswer(c);
    EXPECT_EQ(Drain(scanner), (std::vector<std::string>{"CMTI: \"SM\",1", "RING x2",
                                                        "CLIP: \"5\",129", "CDSI: \"SR\",2"}));

    // The monitor's own reads: rings are its walk's, only the lines are queued.
    for (char c : std::string("RING\r\n+CMTI: \"ME\",7\n")) scanner.FeedLines(c);
    EXPECT_EQ(Drain(scanner), (std::vector<std::string>{"CMTI: \"ME\",7"}));
}

TEST(AnnouncementScannerTest, LineBoundsAndAFullQueue) {
    AnnouncementScanner scanner;
    // A prefix inside a line is text; a zero byte is kept; 511 characters close a line.
    const std::string nested = std::string("+CMTI: \"SM\",1+CDSI: x") + '\0' + "y\r";
    for (char c : nested) scanner.FeedAnswer(c);
    const std::string longLine = "+CLIP:" + std::string(600, '9') + "\r\n";
    for (char c : longLine) scanner.FeedAnswer(c);
    ASSERT_EQ(scanner.Count(), 2u);
    EXPECT_EQ(std::string(scanner.Front().line, scanner.Front().length),
              std::string(" \"SM\",1+CDSI: x") + '\0' + "y");
    scanner.Pop();
    EXPECT_EQ(scanner.Front().length, Announcement::kLineMax);
    scanner.Pop();

    // Full: later announcements are dropped and counted; the queued ones stay in order.
    for (size_t i = 0; i < AnnouncementScanner::kCapacity + 3; ++i) {
        for (char c : "+CMTI: \"SM\"," + std::to_string(i) + "\r") scanner.FeedAnswer(c);
    }
    EXPECT_EQ(scanner.Count(), AnnouncementScanner::kCapacity);
    EXPECT_EQ(scanner.Dropped(), 3u);
    EXPECT_EQ(std::string(scanner.Front().line), " \"SM\",0");
}

// --- Against the simulated phone ---------------------------------------------------------

class AnnouncementTest : public PhoneTest {
  protected:
    void SetUp() override {
        PhoneTest::SetUp();
        Open();
    }
    // The texts (or "report <ref>") of the EventSms notifications in seen, in order.
    static std::vector<std::string> Messages(const std::vector<Notification> &seen) {
        std::vector<std::string> out;
        for (const Notification &n : seen) {
            if (n.event != EventSms) {
                out.push_back("event " + std::to_string(n.event));
            } else if (n.sms.type == 2) {
                out.push_back("report " + std::to_string(n.sms.messageRef));
            } else {
                out.push_back(n.sms.text);
            }
        }
        return out;
    }
};

TEST_F(AnnouncementTest, TwoAnnouncementsSplitAtEveryByteAreEachReadOnce) {
    ASSERT_EQ(phone->store("SR", kStatusReportPdu), 1);
    ASSERT_EQ(phone->store("SM", kDeliverPdu), 1);
    ASSERT_EQ(phone->store("SM", kDeliverPdu), 2);
    const std::string burst = "\r\n+CDSI: \"SR\",1\r\n\r\n+CMTI: \"SM\",2\r\n";
    for (size_t split = 1; split < burst.size(); ++split) {
        SCOPED_TRACE("split after byte " + std::to_string(split));
        // More than the monitor's 100 ms read apart, so the halves come in separate reads,
        // or the second inside the answer to the reading of the first.
        phone->unsolicited({burst.substr(0, split), burst.substr(split)}, 120ms);
        ASSERT_TRUE(recorder.WaitFor(2));
        EXPECT_EQ(Messages(recorder.Take()), (std::vector<std::string>{"report 42", "hello"}));
    }
    EXPECT_FALSE(recorder.WaitFor(1, 300ms)) << "nothing read twice";
}

struct ArrivalCase {
    const char *name;
    Announce second;
    Announce third;
};

class LongMessageTest : public AnnouncementTest,
                        public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(LongMessageTest, ThreePartsAnnouncedBackToBackAreAllRead) {
    // A long message arrives as three messages in quick succession; the later parts are
    // announced while the first is still being read, or all at once.
    EXPECT_EQ(phone->newMessage("+79001234567", "part one"), 1);
    EXPECT_EQ(phone->newMessage("+79001234567", "part two", {}, GetParam().second), 2);
    EXPECT_EQ(phone->newMessage("+79001234567", "part three", {}, GetParam().third), 3);
    ASSERT_TRUE(recorder.WaitFor(3));
    EXPECT_FALSE(recorder.WaitFor(4, 300ms));
    const auto seen = recorder.Take();
    EXPECT_EQ(Messages(seen), (std::vector<std::string>{"part one", "part two", "part three"}));
    for (const Notification &n : seen) EXPECT_STREQ(n.sms.number, "79001234567");
}

INSTANTIATE_TEST_SUITE_P(Arrivals, LongMessageTest,
                         ::testing::Values(ArrivalCase{"AllAtOnce", Announce::Now, Announce::Now},
                                           ArrivalCase{"WhileTheFirstIsRead",
                                                       Announce::InNextAnswer,
                                                       Announce::InNextAnswer}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(AnnouncementTest, RingAndCallerInsideAnExportsAnswerReachTheMonitor) {
    phone->interject("\r\nRING\r\n\r\n+CLIP: \"5551234\",129\r\n\r\n+CREG: 1\r\n");
    EXPECT_EQ(CellMute(cell, 1), 1) << "the export's own answer is unchanged";
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_FALSE(recorder.WaitFor(3, 300ms));
    const auto seen = recorder.Take();
    EXPECT_EQ(seen[0].event, EventRing);
    EXPECT_EQ(seen[1].event, EventCallerId);
    EXPECT_EQ(seen[1].text, "5551234");
    EXPECT_NE(seen[0].thread, std::this_thread::get_id()) << "raised by the monitor thread";
}

TEST_F(AnnouncementTest, MessageAnnouncedInsideAnExportsAnswerIsRead) {
    ASSERT_EQ(phone->store("SM", kDeliverPdu), 1);
    ASSERT_EQ(phone->newMessage("123", "arrived meanwhile", {}, Announce::InNextAnswer), 2);
    StorageInfo info{};
    ASSERT_EQ(CellSmsMemory(cell, 0, &info), 1);
    EXPECT_EQ(info.used, 2) << "the counts are still read from the answer";
    EXPECT_EQ(info.total, 30);
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_FALSE(recorder.WaitFor(2, 300ms));
    EXPECT_EQ(Messages(recorder.Take()), (std::vector<std::string>{"arrived meanwhile"}));
}

TEST_F(AnnouncementTest, CallsEndInsideTheMonitorsAnswerIsReported) {
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(recorder.WaitFor(1));
    ASSERT_EQ(recorder.Take().front().param, CallSuccess);
    // The monitor reads a message while the call is up; a "NO CARRIER" inside that answer is
    // the far end hanging up, not part of the message's answer.
    ASSERT_EQ(phone->store("SM", kDeliverPdu), 1);
    phone->answer("AT+CMGR=1", {"\r\nNO CARRIER\r\n\r\n+CMGR: 0,,20\r\n" +
                                std::string(kDeliverPdu) + "\r\n\r\nOK\r\n"});
    phone->send("\r\n+CMTI: \"SM\",1\r\n");
    ASSERT_TRUE(recorder.WaitFor(2));
    const auto seen = recorder.Take();
    ASSERT_EQ(Events(seen), (std::vector<int32_t>{EventSms, EventCallResult}));
    EXPECT_STREQ(seen[0].sms.text, "hello");
    EXPECT_EQ(seen[1].param, CallRemoteCancelled);
    EXPECT_EQ(ContextOf(cell)->callState.load(), kNoCall);
}

TEST_F(AnnouncementTest, CallsEndInsideAnExportsAnswerIsReportedAndLeftOutOfIt) {
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(recorder.WaitFor(1));
    ASSERT_EQ(recorder.Take().front().param, CallSuccess);
    phone->answer("AT+CLCC", {"\r\nBUSY\r\n\r\nOK\r\n"});
    char answer[64];
    ASSERT_EQ(CellCommand(cell, "AT+CLCC", answer, sizeof answer, 0), 1);
    EXPECT_STREQ(answer, "\r\n\r\nOK\r\n");
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.Take().front().param, CallBusy);
    EXPECT_EQ(ContextOf(cell)->callState.load(), kNoCall);
}

}  // namespace
}  // namespace tarvo::test
