// Long messages against the simulated phone: sent as concatenated parts that the phone joins
// back, received parts joined for a host that asks for it, and a stored part read with its
// header. The codec and the joining rules have tests of their own.
#include <string>
#include <vector>

#include "cell_context.h"
#include "context_registry.h"
#include "phone_fixture.h"
#include "tarvo_text/cp1251.h"

namespace tarvo::test {
namespace {

// 400 characters of Russian: six parts of 67 in UCS2.
std::string RussianText() {
    const std::string sentence = "Съешь же ещё этих мягких французских булок, да выпей чаю. ";
    std::string text;
    while (text::ToCp1251(text).bytes.size() < 400) text += sentence;
    std::string bytes = text::ToCp1251(text).bytes.substr(0, 400);
    return text::FromCp1251(bytes.c_str(), bytes.size());
}

class LongMessageTest : public PhoneTest {
  protected:
    CellContext &Context() { return *ContextOf(cell); }
};

TEST_F(LongMessageTest, RussianTextGoesInSixPartsThatThePhoneJoinsBack) {
    Open();
    const std::string utf8 = RussianText();
    const std::string cp1251 = text::ToCp1251(utf8).bytes;
    ASSERT_EQ(cp1251.size(), 400u);
    int32_t references[CellLongPartsMax] = {};
    int32_t sent = -1;
    ASSERT_EQ(CellLongMessage(cell, "+79001234567", 1, 0, cp1251.c_str(), references, &sent), 1);
    EXPECT_EQ(sent, 6);
    for (int n = 0; n < 6; ++n) EXPECT_GT(references[n], 0) << "part " << n + 1;
    EXPECT_EQ(references[6], 0);
    const auto messages = phone->sentMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].parts, 6);
    EXPECT_EQ(messages[0].text, utf8);
    EXPECT_EQ(messages[0].to, "+79001234567");
    // Every part asked for its report, and each comes.
    ASSERT_TRUE(recorder.WaitFor(6, 10s));
    for (const Notification &n : recorder.Take()) {
        EXPECT_EQ(n.event, EventSms);
        EXPECT_EQ(n.sms.type, 2);
    }
}

TEST_F(LongMessageTest, SuccessiveMessagesHaveReferencesOfTheirOwn) {
    Open();
    const std::string text(200, 'a');
    ASSERT_EQ(CellLongMessage(cell, "123", 0, 0, text.c_str(), nullptr, nullptr), 1);
    ASSERT_EQ(CellLongMessage(cell, "123", 0, 0, text.c_str(), nullptr, nullptr), 1);
    // The concatenation element (00 03 <reference> ...) sits at the start of each part's user
    // data; the parts of one message share it, the two messages do not.
    std::vector<std::string> elements;
    for (const std::string &pdu : phone->sentPdus()) {
        const size_t at = pdu.find("050003");
        ASSERT_NE(at, std::string::npos) << pdu;
        elements.push_back(pdu.substr(at + 6, 2));
    }
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0], elements[1]);
    EXPECT_EQ(elements[2], elements[3]);
    EXPECT_NE(elements[0], elements[2]);
}

TEST_F(LongMessageTest, TextOfMoreThanEightPartsIsRefusedUnsent) {
    Open();
    phone->clearReceived();
    const std::string text(8 * 153 + 1, 'a');
    int32_t sent = -1;
    EXPECT_EQ(CellLongMessage(cell, "123", 0, 0, text.c_str(), nullptr, &sent), 0);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(phone->received(), "");
    const std::string fits(8 * 153, 'a');
    EXPECT_EQ(CellLongMessage(cell, "123", 0, 0, fits.c_str(), nullptr, &sent), 1);
    EXPECT_EQ(sent, 8);
}

TEST_F(LongMessageTest, RefusalMidwayStopsThereAndSaysWhatWent) {
    Open();
    const std::string text(2 * 153 + 50, 'b');  // the third part is shorter than the others
    ASSERT_EQ(CellLongMessage(cell, "123", 0, 0, text.c_str(), nullptr, nullptr), 1);
    std::vector<std::string> submissions;
    for (const std::string &command : phone->commands()) {
        if (command.rfind("AT+CMGS=", 0) == 0) submissions.push_back(command);
    }
    ASSERT_EQ(submissions.size(), 3u);
    ASSERT_NE(submissions[2], submissions[0]);
    phone->answer(submissions[2], {"\r\n+CMS ERROR: 38\r\n"});
    int32_t references[CellLongPartsMax] = {};
    int32_t sent = -1;
    EXPECT_EQ(CellLongMessage(cell, "123", 0, 0, text.c_str(), references, &sent), 0);
    EXPECT_EQ(sent, 2);
    EXPECT_GT(references[1], 0);
    EXPECT_EQ(references[2], 0);
}

TEST_F(LongMessageTest, PartsOutOfOrderAreReportedOnceJoinedToAHostThatAsks) {
    Open();
    ASSERT_EQ(CellJoinMessages(cell, 1), 1);
    const std::string utf8 = RussianText();
    sim::LongMessage how;
    how.order = {3, 1, 6, 2, 5, 4};
    ASSERT_EQ(phone->newLongMessage("+79001234567", utf8, how).size(), 6u);
    ASSERT_EQ(phone->newMessage("555", "short one"), 7);
    ASSERT_TRUE(recorder.WaitFor(2, 10s));
    EXPECT_FALSE(recorder.WaitFor(3, 500ms));
    const auto seen = recorder.Take();
    ASSERT_EQ(Events(seen), (std::vector<int32_t>{EventLongSms, EventSms}));
    EXPECT_EQ(seen[0].longSms.complete, 1);
    EXPECT_EQ(seen[0].longSms.parts, 6);
    EXPECT_EQ(seen[0].longSms.received, 6);
    EXPECT_STREQ(seen[0].longSms.number, "79001234567");
    EXPECT_EQ(text::FromCp1251(seen[0].longSms.text, sizeof seen[0].longSms.text), utf8);
    // Where each part was read: the order of storing is the order of arrival.
    const int stored[6] = {2, 4, 1, 6, 5, 3};  // part n was the stored[n - 1]-th to come
    for (int n = 0; n < 6; ++n) {
        EXPECT_STREQ(seen[0].longSms.locations[n].storage, "SM");
        EXPECT_EQ(seen[0].longSms.locations[n].index, stored[n]) << "part " << n + 1;
    }
    EXPECT_STREQ(seen[1].sms.text, "short one");
}

// Two long messages from one sender whose references have the same number, one in 8 bits and
// one in 16, their parts mixed: two messages, each with its own parts.
TEST_F(LongMessageTest, ReferencesOfTheSameNumberInTwoWidthsAreTwoMessages) {
    Open();
    ASSERT_EQ(CellJoinMessages(cell, 1), 1);
    sim::LongMessage eight;
    eight.reference = 0x34;
    eight.order = {1};
    sim::LongMessage sixteen = eight;
    sixteen.sixteenBitReference = true;
    const std::string first = std::string(153, 'a') + std::string(20, 'b');
    const std::string second = std::string(153, 'x') + std::string(20, 'y');
    ASSERT_EQ(phone->newLongMessage("123", first, eight).size(), 1u);
    ASSERT_EQ(phone->newLongMessage("123", second, sixteen).size(), 1u);
    eight.order = {2};
    sixteen.order = {2};
    ASSERT_EQ(phone->newLongMessage("123", second, sixteen).size(), 1u);
    ASSERT_EQ(phone->newLongMessage("123", first, eight).size(), 1u);
    ASSERT_TRUE(recorder.WaitFor(2, 10s));
    EXPECT_FALSE(recorder.WaitFor(3, 500ms));
    const auto seen = recorder.Take();
    ASSERT_EQ(Events(seen), (std::vector<int32_t>{EventLongSms, EventLongSms}));
    for (const Notification &n : seen) {
        EXPECT_EQ(n.longSms.complete, 1);
        EXPECT_EQ(n.longSms.reference, 0x34);
    }
    EXPECT_EQ(std::string(seen[0].longSms.text), second);
    EXPECT_EQ(std::string(seen[1].longSms.text), first);
}

TEST_F(LongMessageTest, IncompleteSetIsReportedOnceAfterItsTimeAndPartsGoAloneWithoutAsking) {
    Open();
    {
        std::lock_guard<CellLock> guard(Context().lock);
        Context().joiner = MessageJoiner(600);
    }
    ASSERT_EQ(CellJoinMessages(cell, 1), 1);
    sim::LongMessage how;
    how.order = {1, 3};  // part 2 never comes
    ASSERT_EQ(phone->newLongMessage("123", std::string(400, 'x'), how).size(), 2u);
    ASSERT_TRUE(recorder.WaitFor(1, 5s));
    EXPECT_FALSE(recorder.WaitFor(2, 1500ms)) << "reported once";
    auto seen = recorder.Take();
    ASSERT_EQ(seen[0].event, EventLongSms);
    EXPECT_EQ(seen[0].longSms.complete, 0);
    EXPECT_EQ(seen[0].longSms.parts, 3);
    EXPECT_EQ(seen[0].longSms.received, 2);
    EXPECT_EQ(std::string(seen[0].longSms.text), std::string(153, 'x') + std::string(94, 'x'));
    EXPECT_STREQ(seen[0].longSms.locations[1].storage, "");

    // Switching the joining off hands out what is held at once, on the caller's thread.
    how.order = {2};
    ASSERT_EQ(phone->newLongMessage("456", std::string(200, 'w'), how).size(), 1u);
    ASSERT_TRUE(phone->waitFor("AT+CMGR=", 2s));
    std::this_thread::sleep_for(300ms);  // read and held
    ASSERT_EQ(recorder.Count(), 0u);
    ASSERT_EQ(CellJoinMessages(cell, 0), 1);
    seen = recorder.Take();
    ASSERT_EQ(seen.size(), 1u) << "before CellJoinMessages returned";
    EXPECT_EQ(seen[0].event, EventLongSms);
    EXPECT_EQ(seen[0].thread, std::this_thread::get_id());
    EXPECT_EQ(seen[0].longSms.complete, 0);
    EXPECT_EQ(std::string(seen[0].longSms.text), std::string(47, 'w'));

    // A host that has not asked (or no longer asks) gets every part as a message of its own.
    ASSERT_EQ(phone->newLongMessage("123", std::string(400, 'y'), {}).size(), 3u);
    ASSERT_TRUE(recorder.WaitFor(3, 5s));
    seen = recorder.Take();
    EXPECT_EQ(Events(seen), (std::vector<int32_t>{EventSms, EventSms, EventSms}));
    EXPECT_EQ(std::string(seen[0].sms.text), std::string(153, 'y'));
}

TEST_F(LongMessageTest, StoredPartIsReadWithItsHeader) {
    Open();
    const std::vector<int> indexes =
        phone->newLongMessage("123", std::string(200, 'z'), sim::LongMessage{});
    ASSERT_EQ(indexes.size(), 2u);
    ASSERT_TRUE(recorder.WaitFor(2, 5s));
    SmsRecord record{};
    SmsPartInfo part{};
    ASSERT_EQ(CellReadSmsPart(cell, 0, indexes[1], &record, &part), 1);
    EXPECT_EQ(part.parts, 2);
    EXPECT_EQ(part.part, 2);
    EXPECT_GT(part.reference, 0);
    EXPECT_EQ(std::string(record.text), std::string(47, 'z'));
    ASSERT_EQ(phone->newMessage("123", "plain"), 3);
    ASSERT_EQ(CellReadSmsPart(cell, 0, 3, &record, &part), 1);
    EXPECT_EQ(part.parts, 0);
    EXPECT_EQ(part.part, 0);
    EXPECT_EQ(part.reference, 0);
}

}  // namespace
}  // namespace tarvo::test
