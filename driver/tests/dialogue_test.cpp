// The dialogue with a phone whose timing is not the ideal one: bytes left on the line before the
// open, final codes too many or too late, a message announced while a dial waits for its result,
// tones without end, callbacks that call back in, and handles used after their close.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "cell_context.h"
#include "context_registry.h"
#include "operations.h"
#include "phone_fixture.h"
#include "stored_pdus.h"

namespace tarvo::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr char kOk[] = "\r\nOK\r\n";

class DialogueTest : public PhoneTest {
  protected:
    CellContext &Context() { return *ContextOf(cell); }
    bool Sent(const std::string &text) { return phone->received().find(text) != std::string::npos; }
};

TEST_F(DialogueTest, BytesLeftBeforeTheOpenAnswerNoCommand) {
    // An earlier program's answers and a phone that talked while nobody listened.
    phone->send("\r\nOK\r\n\r\nERROR\r\n\r\n+CPMS: (\"XX\")\r\n\r\nOK\r\n\r\nRING\r\n");
    std::this_thread::sleep_for(50ms);
    Open();
    StorageInfo info{};
    ASSERT_EQ(CellSmsMemory(cell, 0, &info), 1);
    EXPECT_STREQ(info.name, "SM");
    EXPECT_EQ(info.total, 30);
    EXPECT_FALSE(recorder.WaitFor(1, 200ms)) << "the old ring is gone too";
}

TEST_F(DialogueTest, EveryLaterAnswerStaysInStep) {
    Open();
    ASSERT_EQ(phone->store("ME", kDeliverPdu), 1);
    // An empty location refused twice over; then an answer that comes after its time-out.
    phone->answer("AT+CMGR=5", {"\r\nERROR\r\n\r\nOK\r\n"});
    phone->answer("AT+CMUT=1", {"", kOk}, 2500ms);
    SmsRecord record{};
    EXPECT_EQ(CellReadSms(cell, 0, 5, &record), 0);
    StorageInfo info{};
    ASSERT_EQ(CellSmsMemory(cell, 1, &info), 1);
    EXPECT_EQ(info.used, 1) << "its own answer, not the extra OK";
    EXPECT_EQ(CellMute(cell, 1), 0) << "no answer within its time-out";
    phone->answer("AT+CLVL=*", {"\r\nERROR\r\n"});
    EXPECT_EQ(CellSpVolume(cell, 2), 0) << "its own ERROR, not the late OK";
    ASSERT_EQ(CellReadSms(cell, 1, 1, &record), 1);
    EXPECT_STREQ(record.text, "hello");
    EXPECT_EQ(CellMute(cell, 0), 1);
}

TEST_F(DialogueTest, MessageAnnouncedWhileADialWaitsIsReadAfterItsResult) {
    Open();
    phone->silence("ATD*");
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(phone->waitFor("ATD123;\r", 2s));
    ASSERT_EQ(phone->store("SM", kDeliverPdu), 1);
    phone->send("\r\nRING\r\n\r\n+CMTI: \"SM\",1\r\n");
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_FALSE(recorder.WaitFor(2, 600ms));
    EXPECT_EQ(phone->commands().back(), "ATD123;") << "nothing may reach a dialling phone";

    phone->send("\r\nBUSY\r\n");
    ASSERT_TRUE(recorder.WaitFor(3));
    EXPECT_FALSE(recorder.WaitFor(4, 300ms));
    const auto seen = recorder.Take();
    EXPECT_EQ(Events(seen), (std::vector<int32_t>{EventRing, EventCallResult, EventSms}));
    EXPECT_EQ(seen[1].param, CallBusy);
    EXPECT_STREQ(seen[2].sms.text, "hello");
    EXPECT_EQ(Context().callState.load(), kNoCall);
}

// More messages than the announcement queue holds, announced while a dial waits: every one is
// read once the result is in, and the result is reported once.
TEST_F(DialogueTest, EveryMessageAnnouncedDuringADialIsReadAfterItsResult) {
    phone = std::make_unique<tarvo::sim::SimPhone>(tarvo::sim::Options{.storageCapacity = 50});
    Open();
    phone->silence("ATD*");
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(phone->waitFor("ATD123;\r", 2s));
    constexpr int kMessages = 40;
    std::string announcements;
    for (int i = 1; i <= kMessages; ++i) {
        ASSERT_EQ(phone->store("SM", kDeliverPdu), i);
        announcements += "\r\n+CMTI: \"SM\"," + std::to_string(i) + "\r\n";
    }
    phone->send(announcements);
    phone->send("\r\n+CMTI: \"SM\",1\r\n");  // announced twice, read once
    std::this_thread::sleep_for(300ms);
    phone->send("\r\nBUSY\r\n");
    ASSERT_TRUE(recorder.WaitFor(1 + kMessages, 20s));
    EXPECT_FALSE(recorder.WaitFor(2 + kMessages, 500ms));
    const auto seen = recorder.Take();
    EXPECT_EQ(seen.front().event, EventCallResult);
    EXPECT_EQ(seen.front().param, CallBusy);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i].event, EventSms);
    Close();
    EXPECT_EQ(ReadFile(log()).find("dropped"), std::string::npos);
}

TEST_F(DialogueTest, MessageWaitsForADialResultOnlySoLong) {
    Open();
    {
        std::lock_guard<CellLock> guard(Context().lock);
        Context().dialResultWait = 400ms;
    }
    phone->silence("ATD*");
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_EQ(phone->store("SM", kDeliverPdu), 1);
    phone->send("\r\n+CMTI: \"SM\",1\r\n");
    ASSERT_TRUE(recorder.WaitFor(1, 3s));
    const auto seen = recorder.Take();
    EXPECT_EQ(seen.front().event, EventSms);
    EXPECT_EQ(Context().callState.load(), kDialling);
}

// How a phone answers the dialogue's check, and what goes wrong before it is needed.
enum class CheckAnswer { Value, BareOk, Error, CmeError, None };
enum class Trouble {
    Ignored,   // a command the phone never answers
    Stalled,   // a command the phone answers a second after its time-out
    Prompted,  // a message whose prompt comes after its time-out: the phone then waits for text
};

struct InStepCase {
    CheckAnswer check;
    Trouble trouble;
};

std::string InStepName(const ::testing::TestParamInfo<InStepCase> &info) {
    static const char *const kChecks[] = {"Value", "BareOk", "Error", "CmeError", "NoAnswer"};
    static const char *const kTroubles[] = {"Ignored", "Stalled", "Prompted"};
    return std::string(kTroubles[static_cast<int>(info.param.trouble)]) + "CheckAnswered" +
           kChecks[static_cast<int>(info.param.check)];
}

class InStepTest : public DialogueTest, public ::testing::WithParamInterface<InStepCase> {
  protected:
    void AnswerTheCheck(CheckAnswer how) {
        switch (how) {
            case CheckAnswer::Value:
                return;  // the phone model's own: 013 and OK
            case CheckAnswer::BareOk:
                return phone->answer("ATS3?", {kOk});
            case CheckAnswer::Error:
                return phone->answer("ATS3?", {"\r\nERROR\r\n"});
            case CheckAnswer::CmeError:
                return phone->answer("ATS3?", {"\r\n+CME ERROR: 4\r\n"});
            case CheckAnswer::None:
                return phone->silence("ATS3?");
        }
    }
};

// Whatever the phone makes of the check, every command after the trouble gets its own answer
// (each asks something that only its own answer holds), an announced message is read, and a
// dial goes out and gets its own result.
TEST_P(InStepTest, EveryCommandAfterTheTroubleGetsItsOwnAnswer) {
    const InStepCase &c = GetParam();
    AnswerTheCheck(c.check);
    Open();
    int32_t reference = 0;
    switch (c.trouble) {
        case Trouble::Ignored:
            phone->silence("AT+CMUT=1");
            EXPECT_EQ(CellMute(cell, 1), 0);
            break;
        case Trouble::Stalled:
            phone->stall("AT+CMUT=1", 3s);
            EXPECT_EQ(CellMute(cell, 1), 0);
            break;
        case Trouble::Prompted:
            phone->stall("AT+CMGS=*", 3s);
            EXPECT_EQ(CellMessage(cell, "123", 0, 0, "hello", &reference), 0);
            break;
    }
    const auto start = Clock::now();
    char answer[256];
    ASSERT_EQ(CellCommand(cell, "AT+CGMI", answer, sizeof answer, 0), 1) << answer;
    EXPECT_NE(std::string(answer).find("Tarvo"), std::string::npos) << answer;
    // Back in step within the documented bound: the check and twice the trouble's time-out.
    EXPECT_LT(Clock::now() - start, 6500ms);
    ASSERT_EQ(CellCommand(cell, "AT+CGMM", answer, sizeof answer, 0), 1) << answer;
    EXPECT_NE(std::string(answer).find("Simulated phone"), std::string::npos) << answer;
    PhoneStatus status{};
    status.size = sizeof status;
    ASSERT_EQ(CellPhoneStatus(cell, &status), 1);
    EXPECT_STREQ(status.manufacturer, "Tarvo");
    EXPECT_STREQ(status.model, "Simulated phone");
    EXPECT_STREQ(status.imei, "490154203237518");
    EXPECT_EQ(status.registration, RegistrationHome);
    EXPECT_EQ(status.batteryLevel, 80);

    ASSERT_EQ(phone->newMessage("+7900", "after the trouble"), 1);
    ASSERT_TRUE(recorder.WaitFor(1, 5s));
    auto seen = recorder.Take();
    ASSERT_EQ(seen.front().event, EventSms);
    EXPECT_STREQ(seen.front().sms.text, "after the trouble");

    phone->setDialAnswer(tarvo::sim::DialAnswer::Busy);
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(recorder.WaitFor(1, 5s));
    seen = recorder.Take();
    EXPECT_EQ(seen.front().event, EventCallResult);
    EXPECT_EQ(seen.front().param, CallBusy) << "the dial's own result";
    EXPECT_TRUE(phone->sentPdus().empty()) << "no command was taken for a message's text";
}

std::vector<InStepCase> AllInStepCases() {
    std::vector<InStepCase> cases;
    for (Trouble trouble : {Trouble::Ignored, Trouble::Stalled, Trouble::Prompted}) {
        for (CheckAnswer check : {CheckAnswer::Value, CheckAnswer::BareOk, CheckAnswer::Error,
                                  CheckAnswer::CmeError, CheckAnswer::None}) {
            cases.push_back({check, trouble});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Phones, InStepTest, ::testing::ValuesIn(AllInStepCases()), InStepName);

// A check given up (the phone ignores it once) costs nothing once a later check is answered; a
// command that asks for the check's value itself gets its own answer; and an answer that is only
// a check's value, to a command that does not ask for it, cannot be told from a late check's
// answer: that command fails, the next is in step again.
TEST_F(DialogueTest, ChecksAnswerIsNeverAnotherCommandsAnswer) {
    Open();
    phone->silence("AT+CMUT=1");
    char answer[64];
    EXPECT_EQ(CellCommand(cell, "AT+CMUT=1", answer, sizeof answer, 300), 0) << answer;
    phone->silence("ATS3?");
    EXPECT_EQ(CellCommand(cell, "AT+CGMI", answer, sizeof answer, 0), 0) << answer;
    phone->forget("ATS3?");
    ASSERT_EQ(CellCommand(cell, "AT+CGMM", answer, sizeof answer, 0), 1) << answer;
    EXPECT_NE(std::string(answer).find("Simulated phone"), std::string::npos) << answer;
    ASSERT_EQ(CellCommand(cell, "ATS3?", answer, sizeof answer, 0), 1) << answer;
    EXPECT_STREQ(answer, "\r\n013\r\n\r\nOK\r\n");
    phone->answer("AT+CSCB?", {"\r\n13\r\n\r\nOK\r\n"});
    EXPECT_EQ(CellCommand(cell, "AT+CSCB?", answer, sizeof answer, 0), 0) << answer;
    ASSERT_EQ(CellCommand(cell, "AT+CGMI", answer, sizeof answer, 0), 1) << answer;
    EXPECT_NE(std::string(answer).find("Tarvo"), std::string::npos) << answer;
}

// A phone that answers every command after its time-out: each transaction fails, but none ever
// takes another's answer, and once the phone answers in time again everything works.
TEST_F(DialogueTest, PhoneThatAnswersEverythingLateNeverMixesUpAnswers) {
    Open();
    phone->setAnswerDelay(2300ms);
    char answer[256];
    for (const char *command : {"AT+CGMI", "AT+CGMM", "AT+CGSN"}) {
        const int32_t result = CellCommand(cell, command, answer, sizeof answer, 1000);
        EXPECT_EQ(result, 0) << command << " answered in time?";
        EXPECT_EQ(std::string(answer).find("OK"), std::string::npos)
            << command << " got an answer: " << answer;
    }
    phone->setDialAnswer(tarvo::sim::DialAnswer::Busy);
    phone->setAnswerDelay(0ms);
    ASSERT_EQ(CellCommand(cell, "AT+CGMM", answer, sizeof answer, 0), 1);
    EXPECT_NE(std::string(answer).find("Simulated phone"), std::string::npos) << answer;
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(recorder.WaitFor(1, 5s));
    const auto seen = recorder.Take();
    EXPECT_EQ(seen.front().param, CallBusy) << "not a stale OK";
}

TEST_F(DialogueTest, DialFollowingAnUnansweredCommandWaitsForTheDialogue) {
    Open();
    phone->silence("AT+CMUT=1");
    EXPECT_EQ(CellMute(cell, 1), 0);
    phone->setSilent(true);
    EXPECT_EQ(CellDial(cell, "123"), 0) << "its result could not be told from a late answer";
    EXPECT_FALSE(Sent("ATD"));
    phone->setSilent(false);
    EXPECT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.Take().front().param, CallSuccess);
}

// Each field of the status is its own command's answer or unknown, never another's.
void ExpectOwnOrUnknown(const PhoneStatus &status) {
    const auto known = [&](PhoneStatusField field) { return (status.known >> field) & 1u; };
    if (known(StatusFieldManufacturer)) {
        EXPECT_STREQ(status.manufacturer, "Tarvo");
    }
    if (known(StatusFieldModel)) {
        EXPECT_STREQ(status.model, "Simulated phone");
    }
    if (known(StatusFieldRevision)) {
        EXPECT_STREQ(status.revision, "1.0");
    }
    if (known(StatusFieldImei)) {
        EXPECT_STREQ(status.imei, "490154203237518");
    }
    if (known(StatusFieldImsi)) {
        EXPECT_STREQ(status.imsi, "250991234567890");
    }
    if (known(StatusFieldOwnNumber)) {
        EXPECT_STREQ(status.ownNumber, "+79001234567");
    }
    if (known(StatusFieldRegistration)) {
        EXPECT_EQ(status.registration, RegistrationHome);
    }
    if (known(StatusFieldBattery)) {
        EXPECT_EQ(status.batteryLevel, 80);
    }
}

// A network scan that takes longer than the caller waited: its answer comes in the middle of
// what follows, and is nobody's.
TEST_F(DialogueTest, SlowScanGivesNoLaterCommandItsAnswer) {
    Open();
    phone->answer("AT+COPS=?", {"", "\r\n+COPS: (2,\"Scan\",\"Scan\",\"25001\")\r\n\r\nOK\r\n"},
                  2000ms);
    char answer[256];
    EXPECT_EQ(CellCommand(cell, "AT+COPS=?", answer, sizeof answer, 500), 0);
    PhoneStatus status{};
    status.size = sizeof status;
    ASSERT_EQ(CellPhoneStatus(cell, &status), 1);
    ExpectOwnOrUnknown(status);
    EXPECT_TRUE((status.known >> StatusFieldBattery) & 1u) << "back in step within the status";
    ASSERT_EQ(CellCommand(cell, "AT+CGMM", answer, sizeof answer, 0), 1);
    EXPECT_NE(std::string(answer).find("Simulated phone"), std::string::npos) << answer;
    phone->setDialAnswer(tarvo::sim::DialAnswer::Busy);
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_FALSE(recorder.WaitFor(2, 300ms)) << "one result";
    const auto seen = recorder.Take();
    EXPECT_EQ(seen.front().param, CallBusy);
    const std::string log = ReadFile(this->log());
    EXPECT_NE(log.find("!! 1 answer given up after"), std::string::npos) << log;
    EXPECT_NE(log.find("!! back in step"), std::string::npos) << log;
}

// A refusal followed by a second final code a moment later, after the next command went out:
// that command fails rather than take it, and so does no dial.
TEST_F(DialogueTest, SecondFinalCodeOfARefusalIsNoOnesAnswer) {
    Open();
    phone->answer("AT+CMGR=5", {"\r\nERROR\r\n", "\r\nOK\r\n"}, 300ms);
    SmsRecord record{};
    EXPECT_EQ(CellReadSms(cell, 0, 5, &record), 0);
    char answer[64];
    // Its answer comes after the second code: the bare OK first is not proven its own.
    const int32_t result = CellCommand(cell, "AT+CGMI", answer, sizeof answer, 0);
    if (result == 1) {
        EXPECT_NE(std::string(answer).find("Tarvo"), std::string::npos) << answer;
    }
    ASSERT_EQ(CellCommand(cell, "AT+CGMM", answer, sizeof answer, 0), 1);
    EXPECT_NE(std::string(answer).find("Simulated phone"), std::string::npos) << answer;
    // Now the driver knows the phone: a dial right after the next refusal waits for the code.
    EXPECT_EQ(CellReadSms(cell, 0, 5, &record), 0);
    phone->setDialAnswer(tarvo::sim::DialAnswer::Busy);
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_FALSE(recorder.WaitFor(2, 300ms)) << "one result";
    EXPECT_EQ(recorder.Take().front().param, CallBusy);
    const std::string log = ReadFile(this->log());
    EXPECT_NE(log.find("final result no command waited for"), std::string::npos) << log;
}

// Lines the phone sends by itself inside an answer are the monitor's, never the answer's.
TEST_F(DialogueTest, RingAndAnnouncementInsideAnAnswerAreNotItsText) {
    Open();
    ASSERT_EQ(phone->store("SM", kDeliverPdu), 1);
    phone->interject("AT+CGMR", "\r\nRING\r\n");
    phone->interject("AT+CGMM", "\r\n+CMTI: \"SM\",1\r\n");
    PhoneStatus status{};
    status.size = sizeof status;
    ASSERT_EQ(CellPhoneStatus(cell, &status), 1);
    EXPECT_STREQ(status.revision, "1.0");
    EXPECT_STREQ(status.model, "Simulated phone");
    ASSERT_TRUE(recorder.WaitFor(2));
    // In the order the phone sent them: the announcement came in the model's answer, before the
    // revision's.
    EXPECT_EQ(Events(recorder.Take()), (std::vector<int32_t>{EventSms, EventRing}));
}

// A command that timed out gets no ESC after it unless it may have shown a prompt: some phones
// keep the ESC as the start of the next line and drop that line.
TEST_F(DialogueTest, EscapeOnlyWhereAPromptMayBeOpen) {
    Open();
    phone->silence("AT+COPS=?");
    char answer[64];
    EXPECT_EQ(CellCommand(cell, "AT+COPS=?", answer, sizeof answer, 300), 0);
    ASSERT_EQ(CellCommand(cell, "AT+CGMI", answer, sizeof answer, 0), 1);
    EXPECT_EQ(phone->received().find('\x1B'), std::string::npos);
    phone->stall("AT+CMGS=*", 3s);
    int32_t reference = 0;
    EXPECT_EQ(CellMessage(cell, "123", 0, 0, "hello", &reference), 0);
    ASSERT_EQ(CellCommand(cell, "AT+CGMI", answer, sizeof answer, 0), 1);
    EXPECT_NE(phone->received().find("\x1B\r"), std::string::npos);
    EXPECT_TRUE(phone->sentPdus().empty());
}

// A phone busy for seconds with one command (a network scan) answers nothing else meanwhile:
// every command fails or gets its own answer, and the context is back in step soon after.
TEST_F(DialogueTest, PhoneStallingOnOneCommandIsBackInStepSoonAfter) {
    Open();
    constexpr auto kStall = 6s;
    phone->stall("AT+COPS=?", kStall);
    char answer[256];
    const auto start = Clock::now();
    EXPECT_EQ(CellCommand(cell, "AT+COPS=?", answer, sizeof answer, 1000), 0);
    std::optional<Clock::duration> backInStep;
    int failed = 0;
    while (Clock::now() - start < kStall + 8s) {
        const int32_t result = CellCommand(cell, "AT+CGMI", answer, sizeof answer, 0);
        if (result == 1) {
            EXPECT_EQ(std::string(answer), "\r\nTarvo\r\n\r\nOK\r\n");
            if (!backInStep) backInStep = Clock::now() - start;
        } else {
            EXPECT_EQ(std::string(answer).find("OK"), std::string::npos) << answer;
            ++failed;
            if (backInStep) ADD_FAILURE() << "out of step again";
        }
        PhoneStatus status{};
        status.size = sizeof status;
        ASSERT_EQ(CellPhoneStatus(cell, &status), 1);
        ExpectOwnOrUnknown(status);
    }
    EXPECT_GT(failed, 0);
    ASSERT_TRUE(backInStep);
    // The stall's end, then at most a check's longest wait and a status's commands.
    EXPECT_LT(*backInStep, kStall + 6s + 3s);
    phone->setDialAnswer(tarvo::sim::DialAnswer::Busy);
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.Take().front().param, CallBusy);
}

// Makes the dialogue uncertain: a command the phone ignores, and checks it ignores too.
class UncertainTest : public DialogueTest {
  protected:
    void MakeUncertain() {
        phone->silence("AT+CSCS?");
        phone->silence("ATS3?");
        char answer[64];
        EXPECT_EQ(CellCommand(cell, "AT+CSCS?", answer, sizeof answer, 200), 0);
        EXPECT_EQ(CellCommand(cell, "AT+CGMI", answer, sizeof answer, 200), 0);
        EXPECT_FALSE(Sent("AT+CGMI")) << "not written while an answer may come";
    }
};

TEST_F(UncertainTest, MonitorHoldsMessageReadsUntilACheckIsAnswered) {
    Open();
    MakeUncertain();
    ASSERT_EQ(phone->store("SM", kDeliverPdu), 1);
    phone->send("\r\n+CMTI: \"SM\",1\r\n");
    EXPECT_FALSE(recorder.WaitFor(1, 1500ms));
    EXPECT_FALSE(Sent("AT+CMGR")) << "its answer could be another's";
    EXPECT_TRUE(Sent("ATS3?\rATS3?\r")) << "the monitor asks for the check itself";
    phone->forget("ATS3?");
    ASSERT_TRUE(recorder.WaitFor(1, 5s));
    const auto seen = recorder.Take();
    ASSERT_EQ(seen.front().event, EventSms);
    EXPECT_STREQ(seen.front().sms.text, "hello");
    char answer[64];
    ASSERT_EQ(CellCommand(cell, "AT+CGMI", answer, sizeof answer, 0), 1);
    EXPECT_NE(std::string(answer).find("Tarvo"), std::string::npos) << answer;
}

TEST_F(UncertainTest, DialIsRefusedAndHangUpGoesOut) {
    Open();
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(recorder.WaitFor(1));
    recorder.Take();
    MakeUncertain();
    phone->clearReceived();
    CellHup(cell);
    EXPECT_TRUE(Sent("AT+CHUP\r")) << "a call ends when the operator says so";
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.Take().front().param, CallCancelled);
    EXPECT_EQ(CellDial(cell, "123"), 0);
    EXPECT_FALSE(Sent("ATD"));
}

TEST_F(DialogueTest, TonesOutsideTheDurationRangeAreRefusedUnsent) {
    Open();
    phone->clearReceived();
    EXPECT_EQ(CellDtmf(cell, '1', kMaxDtmfDuration + 1), 0);
    EXPECT_EQ(CellDtmf(cell, '1', -1), 0);
    EXPECT_EQ(CellDtmf(cell, '1', 1000000), 0);
    EXPECT_EQ(phone->received(), "");
    EXPECT_EQ(CellDtmf(cell, '1', kMaxDtmfDuration), 1);
}

TEST_F(DialogueTest, CloseEndsALongToneAtOnce) {
    Open();
    phone->silence("AT+VTS=*");
    std::atomic<int32_t> result{-1};
    std::thread tone([&] { result = CellDtmf(cell, '1', kMaxDtmfDuration); });
    ASSERT_TRUE(phone->waitFor("AT+VTS=1,255\r", 2s));
    const auto start = Clock::now();
    Close();
    EXPECT_LT(Clock::now() - start, 1s);
    tone.join();
    EXPECT_EQ(result.load(), 0);
}

// A callback that closes its context at the first ring, as an error handler might.
struct Closer {
    std::atomic<CellHandle> handle{nullptr};
    std::atomic<bool> closed{false};
    static void Callback(int32_t event, intptr_t, void *userData) {
        auto *self = static_cast<Closer *>(userData);
        if (event != EventRing || self->closed.exchange(true)) return;
        InvalidateCell(self->handle.load());
        InvalidateCell(self->handle.load());  // a second close from inside does nothing
    }
};

TEST_F(DialogueTest, ClosedHandleIsHarmlessForEveryExport) {
    Closer closer;
    CellHandle own =
        InitializeCell(phone->devicePath().c_str(), log().c_str(), &Closer::Callback, &closer);
    ASSERT_NE(own, nullptr);
    closer.handle = own;
    phone->send("\r\nRING\r\n");
    while (!closer.closed.load()) std::this_thread::sleep_for(1ms);
    // The host's own shutdown races the handler's close: it waits for it, then finds the
    // monitor's thread gone and the port free.
    InvalidateCell(own);
    CellHandle again = InitializeCell(phone->devicePath().c_str(), nullptr, nullptr, nullptr);
    EXPECT_NE(again, nullptr);
    EXPECT_NE(again, own) << "a handle names one context for ever";
    InvalidateCell(again);

    SmsRecord record{};
    StorageInfo info{};
    int32_t reference = 0;
    for (CellHandle dead : {own, again, reinterpret_cast<CellHandle>(uintptr_t{0x1234})}) {
        EXPECT_EQ(CellDial(dead, "1"), 0);
        EXPECT_EQ(CellDtmf(dead, '1', 1), 0);
        EXPECT_EQ(CellHup(dead), 0);
        EXPECT_EQ(CellMute(dead, 1), 0);
        EXPECT_EQ(CellSpVolume(dead, 1), 0);
        EXPECT_EQ(CellMessage(dead, "1", 0, 0, "x", &reference), 0);
        EXPECT_EQ(CellSmsMemory(dead, 0, &info), 0);
        EXPECT_EQ(CellReadSms(dead, 0, 1, &record), 0);
        EXPECT_EQ(CellDeleteSms(dead, 0, 1), 0);
        InvalidateCell(dead);
    }
}

// Hangs up from the ring handler, as the header allows; the read that brought the ring goes on
// with the start of an announcement whose end the hang-up's answer brings.
struct HangUpOnRing {
    std::atomic<CellHandle> handle{nullptr};
    Recorder *recorder = nullptr;
    static void Callback(int32_t event, intptr_t param, void *userData) {
        auto *self = static_cast<HangUpOnRing *>(userData);
        Recorder::Callback(event, param, self->recorder);
        if (event == EventRing) CellHup(self->handle.load());
    }
};

TEST_F(DialogueTest, AnnouncementSplitAroundACallbacksExportIsReadOnce) {
    HangUpOnRing hangUp;
    hangUp.recorder = &recorder;
    CellHandle own = InitializeCell(phone->devicePath().c_str(), log().c_str(),
                                    &HangUpOnRing::Callback, &hangUp);
    ASSERT_NE(own, nullptr);
    hangUp.handle = own;
    ASSERT_EQ(phone->store("SM", kDeliverPdu), 1);
    phone->answer("AT+CHUP", {kOk});
    phone->unsolicited({"\r\nRING\r\n\r\n+CMTI: \"S", "M\",1\r\n"}, 300ms);
    ASSERT_TRUE(recorder.WaitFor(2, 5s));
    const auto seen = recorder.Take();
    EXPECT_EQ(Events(seen), (std::vector<int32_t>{EventRing, EventSms}));
    InvalidateCell(own);
}

// Dials again from the handler of a call's result, once, before the result is recorded.
struct RedialOnResult {
    std::atomic<CellHandle> handle{nullptr};
    std::atomic<int32_t> redialled{-1};
    Recorder *recorder = nullptr;
    static void Callback(int32_t event, intptr_t param, void *userData) {
        auto *self = static_cast<RedialOnResult *>(userData);
        if (event == EventCallResult && self->redialled.load() == -1) {
            self->redialled = CellDial(self->handle.load(), "456");
        }
        Recorder::Callback(event, param, self->recorder);
    }
};

TEST_F(DialogueTest, DialFromAResultHandlerWaitsForOwedAnswers) {
    RedialOnResult redial;
    redial.recorder = &recorder;
    cell = InitializeCell(phone->devicePath().c_str(), log().c_str(), &RedialOnResult::Callback,
                          &redial);
    ASSERT_NE(cell, nullptr);
    redial.handle = cell;
    phone->answer("ATD*", {kOk});
    redial.redialled = 0;  // not on the first call's result
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(recorder.WaitFor(1));
    recorder.Take();
    redial.redialled = -1;
    // The phone drops a command while the call is up: its answer stays owed.
    phone->silence("AT+CMUT=1");
    char answer[64];
    EXPECT_EQ(CellCommand(cell, "AT+CMUT=1", answer, sizeof answer, 200), 0);
    phone->send("\r\nNO CARRIER\r\n");
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.Take().front().param, CallRemoteCancelled);
    EXPECT_EQ(redial.redialled.load(), 0) << "its result could be taken for the owed answer";
    EXPECT_FALSE(Sent("ATD456")) << phone->received();
    EXPECT_EQ(Context().callState.load(), kNoCall);
}

TEST_F(DialogueTest, AnnouncementsWithoutRoomAreToldInTheTrafficLog) {
    Open();
    std::string flood;
    for (int i = 1; i <= 40; ++i) flood += "\r\n+CMTI: \"SM\"," + std::to_string(i) + "\r\n";
    phone->silence("AT+CMGR=*");
    phone->answer("AT+CLVL=1", {flood + kOk});
    EXPECT_EQ(CellSpVolume(cell, 1), 1);
    Close();
    const std::string log = ReadFile(this->log());
    EXPECT_NE(log.find("!! 8 announcements dropped, 32 waiting; the last: +CMTI: \"SM\",40"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace tarvo::test
