// Sending messages and working on the phone's storages, through the exports.
#include <cstring>
#include <thread>

#include "cell_context.h"
#include "context_registry.h"
#include "phone_fixture.h"
#include "stored_pdus.h"

namespace tarvo::test {
namespace {

// Runs the exported SMS calls against a simulated phone and compares both the caller's results and
// the bytes the phone received. A test scripts replies with phone->answer, then calls an export or
// lets the phone send a line of its own. SetUp clears what opening sent, so received() holds just
// the test's traffic. Announced messages are read on the monitor thread and reach the test through
// recorder, so those tests wait with a time limit. The selected storage is context state that
// carries over from one call to the next.
constexpr char kOk[] = "\r\nOK\r\n";
constexpr char kError[] = "\r\nERROR\r\n";

// The header's length counts the octets after the service-centre part.
std::string CmgrAnswer(const char *pdu) {
    // The first octet gives the length of the service-centre part, and neither it nor that part is
    // counted. kDeliverPdu has 24 octets and begins with 03, so the header says 24 - 1 - 3 = 20;
    // kStatusReportPdu has 22 and begins with 00, which gives 21.
    const std::string text = pdu;
    const int serviceCentre = std::stoi(text.substr(0, 2), nullptr, 16);
    const int octets = static_cast<int>(text.size() / 2) - 1 - serviceCentre;
    return "\r\n+CMGR: 0,," + std::to_string(octets) + "\r\n" + text + "\r\n\r\nOK\r\n";
}

// Uses EXPECT rather than ASSERT, so one run reports every field that differs.
void ExpectRecord(const SmsRecord &record, const char *number, const char *text, int32_t type,
                  int32_t messageRef, int32_t status) {
    EXPECT_STREQ(record.number, number);
    EXPECT_STREQ(record.text, text);
    EXPECT_EQ(record.type, type);
    EXPECT_EQ(record.messageRef, messageRef);
    EXPECT_EQ(record.status, status);
}

class SmsTest : public PhoneTest {
  protected:
    void SetUp() override {
        PhoneTest::SetUp();
        Open();
        // Must follow Open(): the tests compare the whole of received(), and anything sent while
        // opening would spoil the match.
        phone->clearReceived();
    }
    CellContext &Context() { return *ContextOf(cell); }
    // Under the context's lock: the monitor thread writes it when it selects a storage.
    int32_t CurrentStorage() {
        std::lock_guard<tarvo::CellLock> guard(Context().lock);
        return Context().currentStorage;
    }
};

TEST_F(SmsTest, SendWritesCommandPduAndCtrlZAndReturnsTheReference) {
    // The prompt and the result come as separate chunks 300 ms apart, so the driver has to wait
    // for "> " before the PDU and then again for the reference.
    phone->answer("AT+CMGS=15", {"\r\n> ", "\r\n+CMGS: 123\r\n\r\nOK\r\n"}, 300ms);
    int32_t reference = -1;
    EXPECT_EQ(CellMessage(cell, "123", 1, 360, "hello", &reference), 1);
    EXPECT_EQ(reference, 123);
    // The 15 in the command leaves out the leading 00, the empty service-centre part; the other 15
    // octets run from 31 to 06. The report flag of 1 makes the first octet 31, where 0 gives 11.
    // The digits 123 are swapped in pairs and padded to 21F3, and 360 minutes become hex 47, since
    // (71 + 1) * 5 = 360.
    EXPECT_EQ(phone->received(),
              "AT+CMGS=15\r0031000381"
              "21F3"
              "0000"
              "47"
              "05E8329BFD06\x1A");
    const auto entries = LogEntries(log());
    // Has to stop the test on failure, because end() - 5 below is invalid with fewer than five
    // entries.
    ASSERT_GE(entries.size(), 5u);
    // Control bytes show as dots in the log, and the closing Ctrl-Z is an entry of its own, ">>
    // .".
    EXPECT_EQ(std::vector<std::string>(entries.end() - 5, entries.end()),
              (std::vector<std::string>{">> AT+CMGS=15.", "<< ..> ",
                                        ">> 003100038121F300004705E8329BFD06", ">> .",
                                        "<< ..+CMGS: 123....OK.."}));
}

// A missing number or text is the caller's mistake: refused, nothing written, never a message to
// an empty address. An empty text is a message without text.
TEST_F(SmsTest, NullNumberOrTextIsRefusedAndAnEmptyTextGoes) {
    int32_t reference = -1;
    int32_t references[CellLongPartsMax] = {};
    // Starts at -1 so that the 0 expected after a refusal proves that the call stored it; the
    // single-message reference, by contrast, has to keep its -1.
    int32_t sent = -1;
    EXPECT_EQ(CellMessage(cell, nullptr, 0, 360, "hello", &reference), 0);
    EXPECT_EQ(CellMessage(cell, "123", 0, 360, nullptr, &reference), 0);
    EXPECT_EQ(CellLongMessage(cell, nullptr, 0, 360, "hello", references, &sent), 0);
    EXPECT_EQ(sent, 0);
    sent = -1;
    EXPECT_EQ(CellLongMessage(cell, "123", 0, 360, nullptr, references, &sent), 0);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(reference, -1);
    // Bytes reach the phone asynchronously, so an immediate check could pass before a wrongly sent
    // command arrives.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(phone->received(), "");

    phone->answer("AT+CMGS=*", {"\r\n> ", "\r\n+CMGS: 5\r\n\r\nOK\r\n"}, 100ms);
    EXPECT_EQ(CellMessage(cell, "123", 0, 360, "", &reference), 1);
    EXPECT_EQ(reference, 5);
    // To 123, its user data length 0.
    EXPECT_NE(phone->received().find("\r001100038121F30000470"), std::string::npos)
        << phone->received();
}

// One scripted reply and what CellMessage must make of it. An answer with a single element means
// that the phone refused before giving the prompt, and the test body relies on that.
struct SendCase {
    const char *name;
    std::vector<std::string> answer;  // to "AT+CMGS=15", 300 ms apart
    int32_t result;
    int32_t reference;  // -1: untouched
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const SendCase &c, std::ostream *os) {
    *os << c.name;
}

class SendOutcomeTest : public SmsTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendOutcomeTest, ResultAndReference) {
    phone->answer("AT+CMGS=15", GetParam().answer, 300ms);
    int32_t reference = -1;
    EXPECT_EQ(CellMessage(cell, "123", 0, 360, "hello", &reference), GetParam().result);
    EXPECT_EQ(reference, GetParam().reference);
    // Without a prompt the PDU must stay unsent; the pause gives a stray one time to show up.
    if (GetParam().answer.size() == 1) {
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(phone->received(), "AT+CMGS=15\r") << "no PDU without the prompt";
    }
}

// An error at either stage gives 0 and leaves the reference at -1. A plain OK after the PDU still
// counts as sent, with reference 0. In the last case the OK comes 300 ms after the +CMGS line, so
// the number has to be kept until then.
INSTANTIATE_TEST_SUITE_P(
    Answers, SendOutcomeTest,
    ::testing::Values(SendCase{"RefusedCommand", {kError}, 0, -1},
                      SendCase{"RefusedPdu", {"\r\n> ", kError}, 0, -1},
                      SendCase{"OkWithoutReference", {"\r\n> ", kOk}, 1, 0},
                      SendCase{
                          "ReferenceAfterBlanks", {"\r\n> ", "\r\n+CMGS:   7\r\n", kOk}, 1, 7}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(SmsTest, ReadSelectsTheStorageOnlyWhenItChanges) {
    phone->answer("AT+CPMS=\"SM\"", {kOk});
    phone->answer("AT+CMGR=*", {CmgrAnswer(kDeliverPdu)});
    SmsRecord record{};
    ASSERT_EQ(CellReadSms(cell, 0, 3, &record), 1);
    ExpectRecord(record, "123", "hello", 0, 0, 0);
    EXPECT_EQ(CurrentStorage(), 0);
    // Storage 0 is already selected, so this second read adds AT+CMGR=4 alone, with no second
    // AT+CPMS.
    ASSERT_EQ(CellReadSms(cell, 0, 4, &record), 1);
    EXPECT_EQ(phone->received(), "AT+CPMS=\"SM\"\rAT+CMGR=3\rAT+CMGR=4\r");
}

TEST_F(SmsTest, ReadOfAStatusReportAndOfAnEmptyLocation) {
    phone->answer("AT+CPMS=*", {kOk});
    phone->answer("AT+CMGR=1", {CmgrAnswer(kStatusReportPdu)});
    SmsRecord record{};
    ASSERT_EQ(CellReadSms(cell, 1, 1, &record), 1);
    // A status report carries no text, so the record has an empty one; type 2 marks the report, 42
    // is the reference of the message it answers, and status 0 means delivered.
    ExpectRecord(record, "123", "", 2, 42, 0);

    // Some phones answer an empty location with the header and OK only: no message was read.
    phone->answer("AT+CMGR=2", {"\r\n+CMGR: 0,,0\r\n\r\nOK\r\n"});
    // Fills each int32_t with 0x55555555, a value no expected result has, so that any write to
    // type shows up.
    std::memset(&record, 0x55, sizeof record);
    EXPECT_EQ(CellReadSms(cell, 1, 2, &record), 0);
    EXPECT_EQ(record.type, 0x55555555) << "record untouched";
}

TEST_F(SmsTest, ReadOfAnEmptyLocationFailsAtTheRefusal) {
    // The phone model answers a location without a message with "+CMS ERROR: 321".
    SmsRecord record{};
    record.type = 77;
    // The refusal has to end the read itself; the 2 s limit tells that apart from waiting out the
    // 6 s time-out, which would return 0 as well.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CellReadSms(cell, 0, 5, &record), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "not after the 6 s read time-out";
    EXPECT_EQ(record.type, 77);
    EXPECT_EQ(phone->commands(), (std::vector<std::string>{"AT+CPMS=\"SM\"", "AT+CMGR=5"}));
    EXPECT_EQ(CurrentStorage(), 0) << "the selection stands";
}

TEST_F(SmsTest, ReadFailuresLeaveTheRecordUntouched) {
    SmsRecord record{};
    record.type = 77;
    phone->answer("AT+CPMS=*", {kError});
    EXPECT_EQ(CellReadSms(cell, 0, 1, &record), 0);
    EXPECT_EQ(phone->received(), "AT+CPMS=\"SM\"\r") << "no read after a failed switch";
    // A refused switch leaves no storage recorded, so the next read has to select again rather
    // than trust the index it asked for.
    EXPECT_EQ(CurrentStorage(), -1);

    phone->answer("AT+CPMS=*", {kOk});
    phone->answer("AT+CMGR=*", {kError});
    EXPECT_EQ(CellReadSms(cell, 0, 1, &record), 0);
    // An OK alone isn't success for a read: without the +CMGR: line there is no PDU to decode, and
    // the record keeps its 77.
    phone->answer("AT+CMGR=*", {"\r\nOK\r\n"});
    EXPECT_EQ(CellReadSms(cell, 0, 1, &record), 0) << "no +CMGR: line";
    EXPECT_EQ(record.type, 77);

    // The indexes just outside 0 to 2, on both sides.
    EXPECT_EQ(CellReadSms(cell, 3, 1, &record), 0);
    EXPECT_EQ(CellReadSms(cell, -1, 1, &record), 0);
}

TEST_F(SmsTest, MemoryReadsTheCountsAndSelectsForLaterDeletes) {
    // Three used/total pairs come back, and the first one, 5 of 30, is what the caller gets.
    phone->answer("AT+CPMS=\"ME\"", {"\r\n+CPMS: 5,30,2,20,2,20\r\n\r\nOK\r\n"});
    phone->answer("AT+CMGD=*", {kOk});
    StorageInfo info{};
    ASSERT_EQ(CellSmsMemory(cell, 1, &info), 1);
    EXPECT_STREQ(info.name, "ME");
    EXPECT_EQ(info.used, 5);
    EXPECT_EQ(info.total, 30);
    EXPECT_EQ(CurrentStorage(), 1);
    // Sends AT+CMGD alone, because the count query has already selected storage 1.
    EXPECT_EQ(CellDeleteSms(cell, 1, 2), 1);
    EXPECT_EQ(phone->received(), "AT+CPMS=\"ME\"\rAT+CMGD=2\r");
}

TEST_F(SmsTest, MemoryWithOkButNoCountsStillSelects) {
    phone->answer("AT+CPMS=\"MT\"", {kOk});
    StorageInfo info{};
    // A non-zero start shows that missing counts are stored as 0 rather than left as they were.
    info.used = 9;
    ASSERT_EQ(CellSmsMemory(cell, 2, &info), 1);
    EXPECT_STREQ(info.name, "MT");
    EXPECT_EQ(info.used, 0);
    EXPECT_EQ(info.total, 0);
    EXPECT_EQ(CurrentStorage(), 2);
}

// The two failures differ. A bad index returns 0, sends nothing and leaves the info alone, while a
// phone that answers ERROR gives 1 with the name and zero counts. The selection is then still -1,
// so the delete has to switch first, is refused again and returns 0.
TEST_F(SmsTest, MemoryRefusesBadIndexesAndReportsZeroCountsOnError) {
    StorageInfo info{};
    info.used = 99;
    EXPECT_EQ(CellSmsMemory(cell, 3, &info), 0);
    EXPECT_EQ(CellSmsMemory(cell, -1, &info), 0);
    EXPECT_EQ(info.used, 99);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(phone->received(), "");

    phone->answer("AT+CPMS=*", {kError});
    ASSERT_EQ(CellSmsMemory(cell, 2, &info), 1);
    EXPECT_STREQ(info.name, "MT");
    EXPECT_EQ(info.used, 0);
    EXPECT_EQ(info.total, 0);
    EXPECT_EQ(CurrentStorage(), -1);
    EXPECT_EQ(CellDeleteSms(cell, 2, 1), 0);
}

TEST_F(SmsTest, AnnouncedMessageAndReportAreReadAndRaised) {
    phone->answer("AT+CPMS=*", {kOk});
    phone->answer("AT+CMGR=3", {CmgrAnswer(kDeliverPdu)});
    phone->answer("AT+CMGR=1", {CmgrAnswer(kStatusReportPdu)});
    phone->send("\r\n+CMTI: \"sm\",3\r\n");
    ASSERT_TRUE(recorder.WaitFor(1));
    // The name goes back to the phone in the case it was announced in, although it is matched to
    // storage 0.
    EXPECT_EQ(phone->received(), "AT+CPMS=\"sm\"\rAT+CMGR=3\r");
    EXPECT_EQ(CurrentStorage(), 0) << "storage names compare in any case";
    Notification sms = recorder.Take()[0];
    EXPECT_EQ(sms.event, EventSms);
    EXPECT_STREQ(sms.sms.number, "123");
    EXPECT_STREQ(sms.sms.text, "hello");
    EXPECT_EQ(sms.sms.type, 0);

    phone->send("\r\n+CDSI: \"SR\",1\r\n");
    // Waits for one again, not two, since Take() above has emptied the recorder.
    ASSERT_TRUE(recorder.WaitFor(1));
    Notification report = recorder.Take()[0];
    EXPECT_EQ(report.event, EventSms);
    EXPECT_EQ(report.sms.type, 2);
    EXPECT_EQ(report.sms.messageRef, 42);
    EXPECT_EQ(CurrentStorage(), -1) << "SR is not among the storages listed";
}

TEST_F(SmsTest, AnnouncementSplitAcrossReadsIsReadOnce) {
    phone->answer("AT+CPMS=*", {kOk});
    phone->answer("AT+CMGR=3", {CmgrAnswer(kDeliverPdu)});
    phone->sendChunks({"\r\n+CM", "TI: \"SM\",3\r\n"}, 300ms);
    ASSERT_TRUE(recorder.WaitFor(1));
    // Waiting in vain for a second notification shows that the joined halves weren't handled
    // twice.
    EXPECT_FALSE(recorder.WaitFor(2, 400ms));
    EXPECT_EQ(phone->received(), "AT+CPMS=\"SM\"\rAT+CMGR=3\r");
    EXPECT_STREQ(recorder.Take()[0].sms.text, "hello");
}

// The host keeps the line busy with one command after another: the monitor still gets its
// turn in between, and reads the message while the commands go on.
TEST_F(SmsTest, MessageAnnouncedWhileCommandsRunBackToBackIsReadMeanwhile) {
    phone->answer("AT+CPMS=*", {kOk});
    phone->answer("AT+CMGR=3", {CmgrAnswer(kDeliverPdu)});
    const auto until = std::chrono::steady_clock::now() + 5s;
    int commands = 0;
    // The 5 s limit ends the loop if the monitor is starved, and the count check below then fails
    // instead of hanging.
    while (recorder.Count() == 0 && std::chrono::steady_clock::now() < until) {
        char answer[64];
        ASSERT_EQ(CellCommand(cell, "AT", answer, sizeof answer, 1000), 1) << answer;
        // Sent once, at the twentieth command, when the line is already busy.
        if (++commands == 20) phone->send("\r\n+CMTI: \"SM\",3\r\n");
    }
    ASSERT_EQ(recorder.Count(), 1u) << "after " << commands << " commands";
    EXPECT_STREQ(recorder.Take()[0].sms.text, "hello");
}

TEST_F(SmsTest, FailedAnnouncementReadsRaiseNothing) {
    phone->answer("AT+CPMS=*", {kError});
    phone->send("\r\n+CMTI: \"SM\",3\r\n");
    ASSERT_TRUE(phone->waitFor("AT+CPMS=\"SM\"\r", 2s));
    EXPECT_FALSE(recorder.WaitFor(1, 400ms));
    EXPECT_EQ(phone->received(), "AT+CPMS=\"SM\"\r") << "no read after a failed selection";

    phone->answer("AT+CPMS=*", {kOk});
    phone->answer("AT+CMGR=*", {kOk});  // no "+CMGR:" line
    phone->send("\r\n+CMTI: \"SM\",4\r\n");
    ASSERT_TRUE(phone->waitFor("AT+CMGR=4\r", 2s));
    phone->answer("AT+CMGR=*", {kError});
    phone->send("\r\n+CDSI: \"SR\",5\r\n");
    ASSERT_TRUE(phone->waitFor("AT+CMGR=5\r", 2s));
    // Covers both reads above, the one answered with a bare OK and the one refused.
    EXPECT_FALSE(recorder.WaitFor(1, 400ms));
}

// With a 120-digit index the read command can't be built, and the storage must not be switched for
// it either: received() stays empty and the selection stays -1.
TEST_F(SmsTest, AnnouncementWhoseReadWouldNotFitIsIgnoredWhole) {
    phone->send("\r\n+CMTI: \"SM\"," + std::string(120, '1') + "\r\n");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(phone->received(), "");
    EXPECT_EQ(CurrentStorage(), -1);
}

TEST_F(SmsTest, AnnouncementsWithoutQuotesOrIndexSendNothing) {
    // The first line has an index but no quotes around the name, the second has quotes but no
    // index.
    phone->send("\r\n+CMTI: SM,3\r\n\r\n+CMTI: \"SM\"\r\n");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(phone->received(), "");
    EXPECT_EQ(recorder.Count(), 0u);
}

}  // namespace
}  // namespace tarvo::test
