// Command transactions against a simulated phone: the matcher, the buffers, the log.
#include <chrono>
#include <string>
#include <thread>

#include "announcements.h"
#include "command_engine.h"
#include "dialogue.h"
#include "phone_fixture.h"

namespace tarvo::test {
namespace {

using Clock = std::chrono::steady_clock;

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        link = OpenLink(phone.devicePath().c_str(), log().c_str());
        ASSERT_NE(link, nullptr);
        ConfigurePort(*link, 115200);
    }
    std::string log() const { return dir.file("t.log"); }
    int32_t Exec(const char *command, char *response, size_t size, int32_t accepted,
                 int32_t readMs = 1000) {
        return ExecCommand(*link, command, response, size, accepted, readMs, 1000);
    }

    TempDir dir;
    tarvo::sim::SimPhone phone;
    std::unique_ptr<SerialLink> link;
};

struct MatchCase {
    const char *name;
    std::vector<std::string> answer;  // chunks the phone writes
    int32_t accepted;
    int32_t result;
    const char *kept = nullptr;  // what the buffer holds when not all of the answer
    const char *command = "AT+TEST";
};

void PrintTo(const MatchCase &c, std::ostream *os) {
    *os << c.name;
}

class MatcherTest : public EngineTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MatcherTest, EndsOnTheFirstAcceptedCode) {
    const MatchCase &c = GetParam();
    phone.answer(c.command, c.answer, std::chrono::milliseconds(20));
    char response[256];
    EXPECT_EQ(Exec((std::string(c.command) + "\r").c_str(), response, sizeof response, c.accepted),
              c.result);
    std::string all;
    for (const auto &chunk : c.answer) all += chunk;
    if (c.result > 0) {
        EXPECT_EQ(std::string(response), c.kept != nullptr ? c.kept : all)
            << "the buffer holds the command's answer";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MatcherTest,
    ::testing::Values(
        MatchCase{"Ok", {"\r\n", "OK\r\n"}, kOkOrError, ResultOk},
        MatchCase{"Error", {"\r\n", "ERROR\r\n"}, kOkOrError, ResultError},
        // A call's end inside another command's answer is the monitor's, not the answer's.
        MatchCase{"BusyIgnoredOutsideTheSet",
                  {"\r\n", "BUSY\r\n", "\r\n", "OK\r\n"},
                  kOkOrError,
                  ResultOk,
                  "\r\n\r\nOK\r\n"},
        MatchCase{"Prompt", {"\r\n> "}, kPromptOrError, ResultPrompt},
        MatchCase{"TableOrderOnTheSameByte", {"OK\r\n"}, ResultLineEnd | ResultOk, ResultOk},
        MatchCase{"NoDialToneWithBlank",
                  {"NO DIAL TONE\r\n"},
                  ResultNoDialTone,
                  ResultNoDialTone,
                  nullptr,
                  "ATD123;"},
        // The command's own final code ends its transaction, accepted or not.
        MatchCase{"OwnCodeOutsideTheSet", {"\r\nERROR\r\n"}, ResultOk, ExecNoResult},
        // At the O after NO DIALTON the position falls to 0; the N that starts the real code
        // lies inside the failed match, so the code never completes.
        MatchCase{
            "NoDialtonoDialtone", {"NO DIALTONO DIALTONE\r\n"}, ResultNoDialtone, ExecNoResult}),
    [](const auto &param) { return std::string(param.param.name); });

// Extended error reports end a transaction that accepts ERROR at the report's line end; else
// they pass unnoticed, and the answer goes on to its OK. Each case ends one way or the other
// long before the read time-out would end it as no result.
class ErrorReportTest : public MatcherTest {};

TEST_P(ErrorReportTest, EndsAtOnceAsErrorOrPassesUnnoticed) {
    const MatchCase &c = GetParam();
    phone.answer("AT+TEST", c.answer, std::chrono::milliseconds(20));
    char response[256];
    const auto start = Clock::now();
    EXPECT_EQ(Exec("AT+TEST\r", response, sizeof response, c.accepted, 4000), c.result);
    EXPECT_LT(Clock::now() - start, 2s) << "not ended by the read time-out";
    std::string all;
    for (const auto &chunk : c.answer) all += chunk;
    EXPECT_EQ(std::string(response), all) << "the buffer holds the whole answer";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ErrorReportTest,
    ::testing::Values(
        MatchCase{"CmsError", {"\r\n+CMS ERROR: 321\r\n"}, kOkOrError, ResultError},
        MatchCase{"CmeError", {"\r\n+CME ERROR: 10\r\n"}, kOkOrError, ResultError},
        MatchCase{
            "WithoutBlankAsText", {"\r\n+CME ERROR:SIM not inserted\r\n"}, kOkOrError, ResultError},
        MatchCase{"SplitAcrossReads",
                  {"\r\n+CM", "S ERR", "OR:", " 32", "1\r", "\n"},
                  kOkOrError,
                  ResultError},
        MatchCase{"FirstByteOfTheAnswer", {"+CMS ERROR: 500\r\n"}, kOkOrError, ResultError},
        MatchCase{"AfterTheEcho", {"AT+TEST\r\r\n+CMS ERROR: 500\r\n"}, kOkOrError, ResultError},
        MatchCase{"AfterInformationText",
                  {"\r\n+CPMS: 1,30\r\n+CMS ERROR: 302\r\n"},
                  kOkOrError,
                  ResultError},
        MatchCase{"RefusedSubmission", {"\r\n+CMS ERROR: 304\r\n"}, kPromptOrError, ResultError},
        // The line as a whole is the refusal, even where its text completes "OK\r\n".
        MatchCase{"TextEndingInOk", {"\r\n+CME ERROR: NOT OK\r\n"}, kOkOrError, ResultError},
        MatchCase{"ErrorNotAccepted", {"\r\n+CMS ERROR: 321\r\n"}, ResultOk, ExecNoResult},
        MatchCase{"InsideALine", {"\r\nX+CMS ERROR: 1\r\n", "\r\nOK\r\n"}, kOkOrError, ResultOk},
        MatchCase{"NoColon", {"\r\n+CMS ERRORS: 1\r\n", "\r\nOK\r\n"}, kOkOrError, ResultOk},
        MatchCase{"LowerCase", {"\r\n+cms error: 1\r\n", "\r\nOK\r\n"}, kOkOrError, ResultOk},
        // Result codes end in carriage return and line feed; a bare line feed ends the line
        // but not the transaction.
        MatchCase{"BareLineFeed", {"\r\n+CMS ERROR: 1\n", "\r\nOK\r\n"}, kOkOrError, ResultOk}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(EngineTest, ErrorReportLeavesWhatFollowsAndAnnouncementsGoToTheMonitor) {
    AnnouncementScanner announcements;
    link->announcements = &announcements;
    phone.answer("AT+CMGR=1", {"\r\n+CMTI: \"SM\",2\r\n\r\n+CMS ERROR: 321\r\nX"});
    char response[64];
    size_t received = 0;
    EXPECT_EQ(ExecCommand(*link, "AT+CMGR=1\r", response, sizeof response, kOkOrError, 4000, 1000,
                          &received),
              ResultError);
    link->announcements = nullptr;
    // The announcement is the monitor's, not part of the answer.
    const std::string answer = "\r\n\r\n+CMS ERROR: 321\r\n";
    EXPECT_EQ(received, answer.size());
    EXPECT_EQ(std::string(response, received), answer);
    EXPECT_EQ(
        LogEntries(log()),
        (std::vector<std::string>{">> AT+CMGR=1.", "<< ..+CMTI: \"SM\",2....+CMS ERROR: 321.."}));
    ASSERT_EQ(announcements.Count(), 1u);
    EXPECT_EQ(std::string(announcements.Front().line, announcements.Front().length), " \"SM\",2");
    char rest[2] = {};
    EXPECT_EQ(LinkRead(*link, rest, 1, 500), 1);
    EXPECT_EQ(rest[0], 'X') << "left on the port";
}

TEST_F(EngineTest, LogsCommandAndAnswerOnceEach) {
    phone.answer("AT", {"\r\n", "OK\r\n"});
    EXPECT_EQ(Exec("AT\r", nullptr, 0, kOkOrError), ResultOk);
    EXPECT_EQ(LogEntries(log()), (std::vector<std::string>{">> AT.", "<< ..OK.."}));
}

TEST_F(EngineTest, BytesAfterTheFinalCodeStayOnThePort) {
    phone.answer("AT+CMGS=15", {"\r\n> X"});
    EXPECT_EQ(Exec("AT+CMGS=15\r", nullptr, 0, kPromptOrError), ResultPrompt);
    char rest[2] = {};
    EXPECT_EQ(LinkRead(*link, rest, 1, 500), 1);
    EXPECT_EQ(rest[0], 'X');
}

TEST_F(EngineTest, LongAnswerIsCutInTheBufferAndInTheLog) {
    const std::string body(600, 'x');
    phone.answer("AT+LONG", {body + "\r\nOK\r\n"});
    char response[128];
    EXPECT_EQ(Exec("AT+LONG\r", response, sizeof response, kOkOrError), ResultOk);
    EXPECT_EQ(std::string(response), body.substr(0, 127));
    const auto entries = LogEntries(log());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1], "<< " + body.substr(0, 512));
}

// The monitor's handling as the link sees it: what it is given, in order.
class Collected final : public Unsolicited {
  public:
    void Absorb(const char *bytes, size_t count, const CodesFound &) override {
        text.append(bytes, count);
    }
    bool Busy() const override { return false; }
    std::string text;
};

TEST_F(EngineTest, BytesWaitingBeforeTheCommandAreHandedOverAndAreNoAnswer) {
    Collected unsolicited;
    link->unsolicited = &unsolicited;
    // A ring left on the line, its last byte a moment late.
    phone.sendChunks({"\r\nRING\r", "\n"}, 5ms);
    std::this_thread::sleep_for(2ms);
    phone.answer("AT", {"\r\nERROR\r\n"});
    char response[64];
    EXPECT_EQ(Exec("AT\r", response, sizeof response, kOkOrError), ResultError);
    EXPECT_EQ(std::string(response), "\r\nERROR\r\n");
    EXPECT_EQ(unsolicited.text, "\r\nRING\r\n");
    EXPECT_EQ(phone.received(), "AT\r") << "no check: nothing was owed";
    // A final code that no command owes proves the count wrong: the next command waits for the
    // check's value, and the bytes before it (the check's answer too) are the monitor's.
    phone.send("\r\nOK\r\n");
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Exec("AT\r", response, sizeof response, kOkOrError), ResultError);
    EXPECT_EQ(std::string(response), "\r\nERROR\r\n");
    link->unsolicited = nullptr;
    EXPECT_EQ(unsolicited.text, "\r\nRING\r\n\r\nOK\r\n\r\n013\r\n\r\nOK\r\n");
    EXPECT_EQ(phone.received(), std::string("AT\r") + Dialogue::kCheckS3 + "AT\r");
    const auto entries = LogEntries(log());
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[entries.size() - 2], ">> AT.");
    EXPECT_EQ(entries.back(), "<< ..ERROR..");
}

// Phones that break the one-answer-per-command rhythm; each case is followed by a command that
// must get its own answer.
struct StepCase {
    const char *name;
    std::vector<std::string> answer;  // to "AT+FIRST", one chunk per gap
    std::chrono::milliseconds gap;
    int32_t firstResult;
    bool checked;  // the dialogue had to be brought back in step
};

void PrintTo(const StepCase &c, std::ostream *os) {
    *os << c.name;
}

class InStepTest : public EngineTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(InStepTest, NextCommandGetsItsOwnAnswer) {
    const StepCase &c = GetParam();
    Collected unsolicited;
    link->unsolicited = &unsolicited;
    phone.answer("AT+FIRST", c.answer, c.gap);
    phone.answer("AT+NEXT", {"\r\n+NEXT: 1\r\n\r\nOK\r\n"});
    EXPECT_EQ(Exec("AT+FIRST\r", nullptr, 0, kOkOrError, 300), c.firstResult);
    char response[64];
    EXPECT_EQ(Exec("AT+NEXT\r", response, sizeof response, kOkOrError, 1000), ResultOk);
    EXPECT_EQ(std::string(response), "\r\n+NEXT: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(phone.received().find(Dialogue::kCheckS3) != std::string::npos, c.checked);
    EXPECT_TRUE(link->dialogue.InStep());
    // Later commands keep to the rhythm, without a check.
    phone.clearReceived();
    EXPECT_EQ(Exec("AT+NEXT\r", nullptr, 0, kOkOrError, 1000), ResultOk);
    EXPECT_EQ(phone.received(), "AT+NEXT\r");
    link->unsolicited = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Phones, InStepTest,
    ::testing::Values(
        // An empty location: ERROR, and OK as well, in one write. The OK proves the count wrong:
        // only the check's value sets it right.
        StepCase{"OneFinalCodeTooMany", {"\r\nERROR\r\n\r\nOK\r\n"}, 0ms, ResultError, true},
        // The answer comes after the transaction gave up, before the check's.
        StepCase{"LateAnswerWhileTheCheckWaits",
                 {"", "\r\n+FIRST: 1\r\n\r\nOK\r\n"},
                 650ms,
                 ExecNoResult,
                 true},
        StepCase{"LateAnswerLaterStill",
                 {"", "\r\n+FIRST: 1\r\n\r\nOK\r\n"},
                 1100ms,
                 ExecNoResult,
                 true},
        // Half an answer, the rest after the time-out.
        StepCase{"AnswerCutByTheTimeOut",
                 {"\r\n+FIRST:", "", " 1\r\n\r\nOK\r\n"},
                 350ms,
                 ExecNoResult,
                 true},
        // No answer ever: the check's answer tells the phone dropped the command.
        StepCase{"NoAnswerAtAll", {}, 0ms, ExecNoResult, true}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(EngineTest, SilentPhoneGetsNoCommandUntilItAnswersACheck) {
    phone.setSilent(true);
    EXPECT_EQ(Exec("AT+FIRST\r", nullptr, 0, kOkOrError, 200), ExecNoResult);
    // The check is given the owed command's time twice over, at least a second; then the answer
    // is given up and the command does not go out.
    auto start = Clock::now();
    EXPECT_EQ(Exec("AT+NEXT\r", nullptr, 0, kOkOrError, 200), ExecOutOfStep);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(Dialogue::kPatienceMinMs));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(Dialogue::kPatienceMinMs + 700));
    EXPECT_EQ(link->dialogue.Now(), Dialogue::State::Uncertain);
    // A phone that said nothing at all is not waited for long again.
    start = Clock::now();
    EXPECT_EQ(Exec("AT+THIRD\r", nullptr, 0, kOkOrError, 200), ExecOutOfStep);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(Dialogue::kSilentPatienceMs + 400));
    EXPECT_EQ(phone.received().find("AT+NEXT"), std::string::npos);
    EXPECT_EQ(phone.received().find("AT+THIRD"), std::string::npos);
    // Once it answers a check with its value, commands go out again, without a check.
    phone.setSilent(false);
    phone.clearReceived();
    EXPECT_EQ(Exec("AT\r", nullptr, 0, kOkOrError), ResultOk);
    EXPECT_EQ(phone.received(), std::string(Dialogue::kCheckS3) + "AT\r");
    EXPECT_TRUE(link->dialogue.InStep());
    phone.clearReceived();
    EXPECT_EQ(Exec("AT\r", nullptr, 0, kOkOrError), ResultOk);
    EXPECT_EQ(phone.received(), "AT\r");
    EXPECT_EQ(LogEntries(log()).back(), "<< ..OK..");
}

// After a prompt and its text, the rest of the command's answer is read without a command.
TEST_F(EngineTest, NoCommandOrAnEmptyOneOnlyReadsOn) {
    phone.answer("AT+CMGS=5", {"\r\n> "});
    EXPECT_EQ(Exec("AT+CMGS=5\r", nullptr, 0, kPromptOrError), ResultPrompt);
    phone.send("\r\n+CMGS: 7\r\n\r\nOK\r\n");
    char response[64];
    EXPECT_EQ(Exec("", response, sizeof response, kOkOrError), ResultOk);
    EXPECT_EQ(std::string(response), "\r\n+CMGS: 7\r\n\r\nOK\r\n");
    EXPECT_EQ(phone.received(), "AT+CMGS=5\r");
    EXPECT_TRUE(link->dialogue.InStep());
}

TEST_F(EngineTest, SilentPhoneTimesOutAfterTheReadTimeOut) {
    phone.setSilent(true);
    char response[16] = {'x'};
    const auto start = Clock::now();
    EXPECT_EQ(Exec("AT\r", response, sizeof response, kOkOrError, 300), ExecNoResult);
    EXPECT_GE(Clock::now() - start, 290ms);
    EXPECT_EQ(response[0], '\0') << "zeroed";
    EXPECT_EQ(LogEntries(log()), std::vector<std::string>{">> AT."});
}

TEST_F(EngineTest, FarEndGoneFailsTheWriteAtOnce) {
    phone.hangUp();
    EXPECT_EQ(Exec("AT\r", nullptr, 0, kOkOrError), ExecWriteFailed);
    EXPECT_EQ(LogEntries(log()), std::vector<std::string>{">> AT."});
}

TEST_F(EngineTest, AnswerThatNeverEndsFailsAfterTwiceTheReadTimeOut) {
    // Bytes at shorter intervals than the read time-out, never a final code.
    phone.trickle("AT+SLOW", std::string(100, 'x'), 50ms);
    const auto start = Clock::now();
    EXPECT_EQ(Exec("AT+SLOW\r", nullptr, 0, kOkOrError, 300), ExecNoResult);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 550ms);
    EXPECT_LT(took, 3s);
    EXPECT_EQ(AnswerDeadlineMs(300), 600);
    EXPECT_EQ(AnswerDeadlineMs(0), 2 * kZeroTimeoutBoundMs);
}

TEST_F(EngineTest, LateButWholeAnswerIsNotCutByTheDeadline) {
    // The answer starts at once, then pauses for most of the read time-out, then comes whole
    // at line speed.
    const std::string info = "\r\n+INFO: " + std::string(2000, 'y') + "\r\n";
    phone.answer("AT+LATE", {info.substr(0, 1), info.substr(1) + "\r\nOK\r\n"}, 600ms);
    EXPECT_EQ(Exec("AT+LATE\r", nullptr, 0, kOkOrError, 1000), ResultOk);
}

}  // namespace
}  // namespace tarvo::test
