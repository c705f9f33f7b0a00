// Opening and closing a context: the initialisation dialogue, the storage list, the close.
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "cell_context.h"
#include "phone_fixture.h"

namespace tarvo::test {
namespace {

using Clock = std::chrono::steady_clock;

class ContextTest : public PhoneTest {};

TEST_F(ContextTest, InitialisationDialogueAndStoragesOnTheWireAndInTheLog) {
    Open();
    auto *context = static_cast<CellContext *>(cell);
    ASSERT_EQ(context->storageCount, 3);
    EXPECT_STREQ(context->storages[0].name, "SM");
    EXPECT_STREQ(context->storages[1].name, "ME");
    EXPECT_STREQ(context->storages[2].name, "MT");
    EXPECT_EQ(context->currentStorage, -1);
    EXPECT_EQ(phone->received(),
              "ATZ\rATE0+CLIP=1\rAT+CMGF=0\rAT+CSMS=0\rAT+CNMI=1,1,0,2\rAT+CPMS=?\r");
    Close();
    EXPECT_EQ(
        LogEntries(log()),
        (std::vector<std::string>{
            ">> ATZ.", "<< ..OK..", ">> ATE0+CLIP=1.", "<< ..OK..", ">> AT+CMGF=0.", "<< ..OK..",
            ">> AT+CSMS=0.", "<< ..OK..", ">> AT+CNMI=1,1,0,2.", "<< ..OK..", ">> AT+CPMS=?.",
            "<< ..+CPMS: (\"SM\",\"ME\",\"MT\",\"SR\"),(\"SM\",\"ME\",\"MT\"),(\"SM\",\"ME\","
            "\"MT\")....OK.."}));
}

TEST_F(ContextTest, RefusingPhoneStillGivesAContextWithoutStorages) {
    phone->answer("AT*", {"\r\nERROR\r\n"});
    Open();
    EXPECT_EQ(static_cast<CellContext *>(cell)->storageCount, 0);
    StorageInfo info{};
    EXPECT_EQ(CellSmsMemory(cell, 0, &info), 0);
}

TEST_F(ContextTest, SilentPhoneTakesAboutSevenSecondsAndLogsOnlyTheCommands) {
    phone->setSilent(true);
    const auto start = Clock::now();
    Open();
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 6900ms);
    EXPECT_LT(took, 9s);
    EXPECT_EQ(static_cast<CellContext *>(cell)->storageCount, 0);
    // Closing an idle context takes at most one empty pass.
    const auto closing = Clock::now();
    Close();
    EXPECT_LT(Clock::now() - closing, 300ms);
    EXPECT_EQ(LogEntries(log()),
              (std::vector<std::string>{">> ATZ.", ">> ATE0+CLIP=1.", ">> AT+CMGF=0.",
                                        ">> AT+CSMS=0.", ">> AT+CNMI=1,1,0,2.", ">> AT+CPMS=?."}));
}

TEST_F(ContextTest, SecondContextOnTheSamePortIsRefused) {
    Open();
    EXPECT_EQ(InitializeCell(phone->devicePath().c_str(), nullptr, nullptr, nullptr), nullptr);
}

TEST_F(ContextTest, MissingPortGivesNoneAndNoLogFile) {
    EXPECT_EQ(InitializeCell("/dev/no-such-modem", log().c_str(), &Recorder::Callback, &recorder),
              nullptr);
    EXPECT_FALSE(std::ifstream(log()).good());
}

TEST_F(ContextTest, NullCallbackMeansNoNotifications) {
    cell = InitializeCell(phone->devicePath().c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(cell, nullptr);
    phone->send("\r\nRING\r\n\r\n+CLIP: \"123\",129\r\n");
    phone->answer("AT+CHUP", {"\r\nOK\r\n"});
    phone->silence("ATD*");
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(phone->waitFor("ATD123;\r", 2s));
    EXPECT_EQ(CellHup(cell), 1);  // would raise CallCancelled
}

TEST_F(ContextTest, CloseWaitsForTheMonitorsRunningTransaction) {
    Open();
    // The monitor reads an announced message; the phone answers the read late.
    phone->answer("AT+CPMS=\"SM\"", {"\r\nOK\r\n"});
    phone->answer("AT+CMGR=1", {"\r\n", "ERROR\r\n"}, 800ms);
    phone->send("\r\n+CMTI: \"SM\",1\r\n");
    ASSERT_TRUE(phone->waitFor("AT+CMGR=1\r", 3s));
    const auto start = Clock::now();
    Close();
    EXPECT_GE(Clock::now() - start, 600ms);
    EXPECT_EQ(LogEntries(log()).back(), "<< ..ERROR..");
}

// Processor time of the whole test process, to tell a wait from a spin.
std::chrono::milliseconds CpuTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) {
        return std::chrono::milliseconds(t.tv_sec * 1000 + t.tv_usec / 1000);
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

TEST_F(ContextTest, FarEndGoneWhileATransactionWaitsEndsWithinTheTimeOutWithoutSpinning) {
    Open();
    phone->silence("AT+CPMS=\"SM\"");
    std::thread caller([&] {
        StorageInfo info{};
        EXPECT_EQ(CellSmsMemory(cell, 0, &info), 1);  // counts unknown: 0
        EXPECT_EQ(info.used, 0);
    });
    ASSERT_TRUE(phone->waitFor("AT+CPMS=\"SM\"\r", 2s));
    const auto cpuBefore = CpuTime();
    const auto start = Clock::now();
    phone->hangUp();
    caller.join();
    EXPECT_LT(Clock::now() - start, 2500ms) << "bounded by the 2 s read time-out";
    std::this_thread::sleep_for(1s);  // the monitor keeps reading a dead line
    EXPECT_LT(CpuTime() - cpuBefore, 400ms) << "waiting, not spinning";
    EXPECT_EQ(CellMute(cell, 1), 0);
    const auto closing = Clock::now();
    Close();
    EXPECT_LT(Clock::now() - closing, 500ms);
}

}  // namespace
}  // namespace tarvo::test
