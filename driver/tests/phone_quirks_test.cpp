// Phones that are stricter or noisier than the simulated one by default: storage names taken
// only in quotes, information lines ended by a line feed alone, zero bytes from a noisy line,
// unsolicited lines inside answers, hostile announcements, and storages outside the table.
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "cell_context.h"
#include "context_registry.h"
#include "phone_fixture.h"
#include "stored_pdus.h"

namespace tarvo::test {
namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

const std::string kZero(1, '\0');

class QuirksTest : public PhoneTest {
  protected:
    void OpenWith(tarvo::sim::Options options) {
        phone = std::make_unique<tarvo::sim::SimPhone>(options);
        Open();
    }
    CellContext &Context() { return *ContextOf(cell); }
    // Under the context's lock: the monitor thread writes it when it selects a storage.
    int32_t CurrentStorage() {
        std::lock_guard<tarvo::CellLock> guard(Context().lock);
        return Context().currentStorage;
    }

    // The first notification of this kind; the others seen on the way are kept in seen_.
    std::optional<Notification> WaitForEvent(int32_t event, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            for (auto it = seen_.begin(); it != seen_.end(); ++it) {
                if (it->event != event) continue;
                Notification found = *it;
                seen_.erase(it);
                return found;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !recorder.WaitFor(1, left)) return std::nullopt;
            for (Notification &n : recorder.Take()) seen_.push_back(std::move(n));
        }
    }

    // Dials and waits until the monitor has seen the call go up.
    void CallUp() {
        ASSERT_EQ(CellDial(cell, "123"), 1);
        auto result = WaitForEvent(EventCallResult, 5s);
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->param, CallSuccess);
    }

    std::vector<Notification> seen_;
};

TEST_F(QuirksTest, StrictPhoneGetsQuotedStorageNamesFromExportsAndMonitor) {
    OpenWith({.quotedStorageNames = true});
    ASSERT_EQ(phone->store("SM", kDeliverPdu), 1);
    StorageInfo info{};
    ASSERT_EQ(CellSmsMemory(cell, 0, &info), 1);
    EXPECT_EQ(info.used, 1);
    EXPECT_EQ(info.total, 30);
    SmsRecord record{};
    ASSERT_EQ(CellReadSms(cell, 0, 1, &record), 1);
    EXPECT_STREQ(record.text, "hello");

    // A report lands in SR, which the monitor has to select before it can read it.
    phone->clearReceived();
    const int index = phone->statusReport(42, "123");
    auto report = WaitForEvent(EventSms, 5s);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->sms.type, 2);
    EXPECT_EQ(report->sms.messageRef, 42);
    EXPECT_EQ(phone->received(), "AT+CPMS=\"SR\"\rAT+CMGR=" + std::to_string(index) + "\r");
}

TEST_F(QuirksTest, DeleteAfterAnAnnouncedReportHitsTheStorageItNames) {
    Open();
    ASSERT_EQ(phone->store("SM", kDeliverPdu), 1);
    SmsRecord record{};
    ASSERT_EQ(CellReadSms(cell, 0, 1, &record), 1);
    ASSERT_EQ(CurrentStorage(), 0);

    // The report is announced in SR, which is not among the three storages kept (SM, ME, MT):
    // the monitor's selection leaves the driver believing in no storage.
    ASSERT_EQ(phone->statusReport(42, "123"), 1);
    ASSERT_TRUE(WaitForEvent(EventSms, 5s).has_value());
    EXPECT_EQ(CurrentStorage(), -1);

    phone->clearReceived();
    ASSERT_EQ(CellDeleteSms(cell, 0, 1), 1);
    EXPECT_EQ(phone->received(), "AT+CPMS=\"SM\"\rAT+CMGD=1\r");
    EXPECT_EQ(phone->used("SM"), 0) << "the message deleted";
    EXPECT_EQ(phone->used("SR"), 1) << "the report kept";
}

TEST_F(QuirksTest, RefusedSelectionForgetsTheCurrentStorage) {
    Open();
    phone->answer("AT+CPMS=\"SM\"", {"\r\nOK\r\n"});
    phone->answer("AT+CMGD=*", {"\r\nOK\r\n"});
    ASSERT_EQ(CellDeleteSms(cell, 0, 1), 1);
    ASSERT_EQ(CurrentStorage(), 0);
    phone->answer("AT+CPMS=\"ME\"", {"\r\nERROR\r\n"});
    StorageInfo info{};
    ASSERT_EQ(CellSmsMemory(cell, 1, &info), 1);
    EXPECT_EQ(CurrentStorage(), -1);
    phone->clearReceived();
    ASSERT_EQ(CellDeleteSms(cell, 0, 1), 1);
    // The line after a refusal is a check, and within a while after it a bare OK is confirmed
    // by one: either could show a second final code of the refused command.
    EXPECT_EQ(phone->received(), "ATS3?\rAT+CPMS=\"SM\"\rATS3?\rAT+CMGD=1\rATS3?\r");
}

TEST_F(QuirksTest, CallStateComesFromTheClccLineNotFromAnUnsolicitedOne) {
    Open();
    ASSERT_EQ(phone->store("SM", kDeliverPdu), 1);
    CallUp();
    phone->setCallState(3);  // alerting
    // The phone announces a message just as it answers the poll.
    phone->interject("AT+CLCC", "\r\n+CMTI: \"SM\",1\r\n");
    auto status = WaitForEvent(EventCallStatus, 5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->param, StatusProcessing);
    EXPECT_EQ(Context().callState.load(), kCallUp);
}

TEST_F(QuirksTest, ListWithOnlyAnUnsolicitedLineMeansTheCallHasEnded) {
    Open();
    CallUp();
    phone->answer("AT+CLCC", {"\r\n+CREG: 1,\"00C3\",\"1A2B\"\r\n\r\nOK\r\n"});
    auto end = WaitForEvent(EventCallResult, 5s);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->param, CallRemoteCancelled);
    EXPECT_TRUE(phone->waitFor("AT+CHUP\r", 2s));
    EXPECT_EQ(Context().callState.load(), kNoCall);
    EXPECT_EQ(CellMute(cell, 1), 1) << "the exports work again";
}

TEST_F(QuirksTest, StateThatDoesNotFitIsNotReportedAndTheCallGoesOn) {
    Open();
    CallUp();
    // 4294967299 wrapped to 32 bits would read as 3, a valid-looking "alerting".
    phone->answer("AT+CLCC", {"\r\n+CLCC: 1,0,4294967299,0,0,\"123\",129\r\n\r\nOK\r\n"});
    phone->clearReceived();
    ASSERT_TRUE(phone->waitFor("AT+CLCC\r", 5s));
    ASSERT_TRUE(phone->waitFor("AT+CLCC\rAT+CLCC\r", 5s));
    EXPECT_FALSE(WaitForEvent(EventCallStatus, 100ms).has_value());
    EXPECT_EQ(Context().callState.load(), kCallUp);
    EXPECT_EQ(phone->received().find("AT+CHUP"), std::string::npos);
}

TEST_F(QuirksTest, SignedOrWrappingCountsAndReferenceReadAsAbsent) {
    Open();
    phone->answer("AT+CPMS=\"SM\"", {"\r\n+CPMS: -1,4294967326,0,30,0,30\r\n\r\nOK\r\n"});
    StorageInfo info{};
    ASSERT_EQ(CellSmsMemory(cell, 0, &info), 1);
    EXPECT_EQ(info.used, 0);
    EXPECT_EQ(info.total, 0);

    phone->answer("AT+CMGS=*", {"\r\n> ", "\r\n+CMGS: 4294967299\r\n\r\nOK\r\n"}, 100ms);
    int32_t reference = -1;
    ASSERT_EQ(CellMessage(cell, "123", 0, 360, "hello", &reference), 1);
    EXPECT_EQ(reference, 0);
}

TEST_F(QuirksTest, HostileAnnouncementsAreIgnoredWholeAndSendNothing) {
    Open();
    ASSERT_EQ(phone->store("SM", kDeliverPdu), 1);
    ASSERT_EQ(phone->store("SM", kDeliverPdu), 2);
    phone->clearReceived();
    phone->send(
        "\r\n+CMTI: \"SM\",3;+CMGD=1,4\r\n"
        "\r\n+CMTI: \"SM;+CMGD=1,4\",1\r\n"
        "\r\n+CDSI: \"SM\",1,2\r\n"
        "\r\n+CMTI: \"SM\",-1\r\n"
        "\r\n+CMTI: \"SM\",4294967297\r\n"
        "\r\n+CMTI: \"SMSM\",1\r\n" +
        "\r\n+CMTI: \"SM\",1\0\r\n"s);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(phone->received(), "");
    EXPECT_EQ(phone->used("SM"), 2);

    // A plain one after them is read as usual.
    phone->send("\r\n+CMTI: \"SM\",2\r\n");
    auto sms = WaitForEvent(EventSms, 5s);
    ASSERT_TRUE(sms.has_value());
    EXPECT_STREQ(sms->sms.text, "hello");
    EXPECT_EQ(phone->received(), "AT+CPMS=\"SM\"\rAT+CMGR=2\r");
    EXPECT_TRUE(seen_.empty());
}

TEST_F(QuirksTest, ZeroBytesInAnswersEndNoSearch) {
    // Line noise before the storage list, the read and the submit's answer, and inside the
    // caller line.
    phone->interject("AT+CPMS=?", kZero);
    Open();
    EXPECT_EQ(Context().storageCount, 3);

    ASSERT_EQ(phone->store("SM", kDeliverPdu), 1);
    phone->interject("AT+CMGR=*", kZero);
    SmsRecord record{};
    ASSERT_EQ(CellReadSms(cell, 0, 1, &record), 1);
    EXPECT_STREQ(record.text, "hello");

    phone->interject("0011*", kZero);  // the PDU text of the message below
    int32_t reference = -1;
    ASSERT_EQ(CellMessage(cell, "123", 0, 360, "hello", &reference), 1);
    EXPECT_EQ(reference, 1);

    phone->send("\r\nRING\r\n\r\n+CLIP: \0\"+79001234567\",145\r\n"s);
    auto caller = WaitForEvent(EventCallerId, 5s);
    ASSERT_TRUE(caller.has_value());
    EXPECT_EQ(caller->text, "+79001234567");
}

TEST_F(QuirksTest, LineFeedOnlyPhoneIsReadWhole) {
    OpenWith({.lineFeedOnly = true});
    EXPECT_EQ(Context().storageCount, 3);
    ASSERT_EQ(phone->store("SM", kDeliverPdu), 1);
    SmsRecord record{};
    ASSERT_EQ(CellReadSms(cell, 0, 1, &record), 1);
    EXPECT_STREQ(record.number, "123");
    EXPECT_STREQ(record.text, "hello");

    phone->newMessage("+79001234567", "hi");
    auto sms = WaitForEvent(EventSms, 5s);
    ASSERT_TRUE(sms.has_value());
    EXPECT_STREQ(sms->sms.number, "79001234567");
    EXPECT_STREQ(sms->sms.text, "hi");
}

TEST_F(QuirksTest, RingBetweenTheHeaderAndThePduOfARead) {
    Open();
    phone->answer("AT+CMGR=1", {"\r\n+CMGR: 0,,20\r\n\r\nRING\r\n" + std::string(kDeliverPdu) +
                                "\r\n\r\nOK\r\n"});
    SmsRecord record{};
    ASSERT_EQ(CellReadSms(cell, 0, 1, &record), 1);
    EXPECT_STREQ(record.text, "hello");
    EXPECT_TRUE(WaitForEvent(EventRing, 2s).has_value()) << "the ring reaches the monitor";

    // The monitor's own read of an announced message alike.
    phone->send("\r\n+CMTI: \"SM\",1\r\n");
    auto sms = WaitForEvent(EventSms, 5s);
    ASSERT_TRUE(sms.has_value());
    EXPECT_STREQ(sms->sms.text, "hello");
}

}  // namespace
}  // namespace tarvo::test
