// Opening and closing a context: the initialisation dialogue, the storage list, the close.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "cell_context.h"
#include "context_registry.h"
#include "phone_fixture.h"

namespace tarvo::test {
namespace {

using Clock = std::chrono::steady_clock;

class ContextTest : public PhoneTest {};

TEST_F(ContextTest, InitialisationDialogueAndStoragesOnTheWireAndInTheLog) {
    Open();
    auto *context = ContextOf(cell);
    ASSERT_EQ(context->storageCount, 3);
    EXPECT_STREQ(context->storages[0].name, "SM");
    EXPECT_STREQ(context->storages[1].name, "ME");
    EXPECT_STREQ(context->storages[2].name, "MT");
    EXPECT_EQ(context->currentStorage, -1);
    // The check the dialogue uses is learned after the settings: this phone answers "ATS3?" with
    // its value.
    EXPECT_EQ(phone->received(),
              "ATZ\rATE0+CLIP=1\rAT+CMGF=0\rAT+CSMS=0\rAT+CNMI=1,1,0,2\rATS3?\rAT+CPMS=?\r");
    Close();
    EXPECT_EQ(
        LogEntries(log()),
        (std::vector<std::string>{
            ">> ATZ.", "<< ..OK..", ">> ATE0+CLIP=1.", "<< ..OK..", ">> AT+CMGF=0.", "<< ..OK..",
            ">> AT+CSMS=0.", "<< ..OK..", ">> AT+CNMI=1,1,0,2.", "<< ..OK..", ">> ATS3?.",
            "<< ..013....OK..", "!! check: ATS3?, answered with its value", ">> AT+CPMS=?.",
            "<< ..+CPMS: (\"SM\",\"ME\",\"MT\",\"SR\"),(\"SM\",\"ME\",\"MT\"),(\"SM\",\"ME\","
            "\"MT\")....OK.."}));
}

TEST_F(ContextTest, RefusingPhoneStillGivesAContextWithoutStorages) {
    phone->answer("AT*", {"\r\nERROR\r\n"});
    Open();
    EXPECT_EQ(ContextOf(cell)->storageCount, 0);
    StorageInfo info{};
    EXPECT_EQ(CellSmsMemory(cell, 0, &info), 0);
}

TEST_F(ContextTest, SilentPhoneGetsOnlyTheFirstCommandAndChecks) {
    phone->setSilent(true);
    const auto start = Clock::now();
    Open();
    const auto took = Clock::now() - start;
    // ATZ's 1 s, then its answer is waited for twice that behind a check and given up. From
    // then on no command goes out while that answer may still come: each waits only a short
    // while for a check of its own.
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 6500ms);
    EXPECT_EQ(ContextOf(cell)->storageCount, 0);
    // Closing an idle context takes at most one empty pass.
    const auto closing = Clock::now();
    Close();
    EXPECT_LT(Clock::now() - closing, 300ms);
    const std::vector<std::string> entries = LogEntries(log());
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[0], ">> ATZ.");
    EXPECT_EQ(entries[1], ">> ATS3?.");
    EXPECT_EQ(entries[2].rfind("!! 1 answer given up after ", 0), 0u) << entries[2];
    EXPECT_NE(entries[2].find("; the phone is silent"), std::string::npos) << entries[2];
    int silent = 0;
    for (size_t i = 3; i < entries.size(); ++i) {
        const std::string &entry = entries[i];
        EXPECT_TRUE(entry == ">> ATS3?." || entry == ">> AT+CMGF?." || entry.rfind("!! ", 0) == 0)
            << "only checks go out: " << entry;
        if (entry.find("silent") != std::string::npos) ++silent;
    }
    EXPECT_EQ(silent, 0) << "said once";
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
    // The dial's result comes late, after the hang-up: counted before the hang-up's answer.
    phone->answer("ATD*", {"", "\r\nNO CARRIER\r\n"}, 300ms);
    ASSERT_EQ(CellDial(cell, "123"), 1);
    ASSERT_TRUE(phone->waitFor("ATD123;\r", 2s));
    EXPECT_EQ(CellHup(cell), 1);  // would raise CallCancelled
}

TEST_F(ContextTest, CloseCutsTheMonitorsRunningTransactionShort) {
    Open();
    // The monitor reads an announced message; the phone answers the read late.
    phone->answer("AT+CPMS=\"SM\"", {"\r\nOK\r\n"});
    phone->answer("AT+CMGR=1", {"\r\n", "ERROR\r\n"}, 2s);
    phone->send("\r\n+CMTI: \"SM\",1\r\n");
    ASSERT_TRUE(phone->waitFor("AT+CMGR=1\r", 3s));
    std::this_thread::sleep_for(100ms);  // the answer's first bytes have come
    const auto start = Clock::now();
    Close();
    EXPECT_LT(Clock::now() - start, 500ms) << "no transaction holds a close";
    EXPECT_EQ(LogEntries(log()).back(), "<< ..") << "the answer as far as it came";
    EXPECT_EQ(phone->commands().back(), "AT+CMGR=1") << "nothing sent after the close";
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
        EXPECT_EQ(CellSmsMemory(cell, 0, &info), 0) << "a lost line is no refusal";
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

// A callback that closes its own context at the first notification of one event, and counts
// what comes after.
struct CloseFromCallback {
    int32_t closeOn = -1;
    std::atomic<CellHandle> handle{nullptr};
    std::atomic<bool> closed{false};
    std::atomic<int> after{0};
    std::atomic<std::thread::id> thread{};

    static void Callback(int32_t event, intptr_t, void *userData) {
        auto *self = static_cast<CloseFromCallback *>(userData);
        if (self->closed.load()) {
            ++self->after;
            return;
        }
        if (event != self->closeOn || self->handle.load() == nullptr) return;
        self->closed = true;
        self->thread = std::this_thread::get_id();
        InvalidateCell(self->handle.load());
    }
};

// The port is free again once the closed context has let go of it.
bool PortFreeWithin(const std::string &port, std::chrono::milliseconds bound) {
    const auto until = Clock::now() + bound;
    do {
        if (CellHandle again = InitializeCell(port.c_str(), nullptr, nullptr, nullptr)) {
            InvalidateCell(again);
            return true;
        }
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < until);
    return false;
}

TEST_F(ContextTest, CloseFromAMonitorNotificationIsFinishedByTheMonitor) {
    CloseFromCallback closer;
    closer.closeOn = EventRing;
    CellHandle own = InitializeCell(phone->devicePath().c_str(), log().c_str(),
                                    &CloseFromCallback::Callback, &closer);
    ASSERT_NE(own, nullptr);
    closer.handle = own;
    phone->send("\r\nRING\r\n\r\n+CLIP: \"123\",129\r\n\r\n+CMTI: \"SM\",1\r\n\r\nRING\r\n");
    ASSERT_TRUE(PortFreeWithin(phone->devicePath(), 3s)) << "context, port and lock released";
    EXPECT_TRUE(closer.closed);
    EXPECT_EQ(closer.after, 0) << "no notification after the close";
    EXPECT_EQ(phone->commands().back(), "AT+CPMS=?") << "nothing sent after the close";
}

TEST_F(ContextTest, CloseFromTheHangUpNotificationIsFinishedWhenCellHupReturns) {
    CloseFromCallback closer;
    closer.closeOn = EventCallResult;
    CellHandle own = InitializeCell(phone->devicePath().c_str(), log().c_str(),
                                    &CloseFromCallback::Callback, &closer);
    ASSERT_NE(own, nullptr);
    closer.handle = own;
    // The dial's result comes after the hang-up went out, and is counted before its answer.
    phone->answer("ATD*", {"", "\r\nNO CARRIER\r\n"}, 300ms);
    ASSERT_EQ(CellDial(own, "123"), 1);
    ASSERT_TRUE(phone->waitFor("ATD123;\r", 2s));
    // A late answer: the monitor waits for the lock all along.
    phone->answer("AT+CHUP", {"\r\n", "OK\r\n"}, 500ms);
    EXPECT_EQ(CellHup(own), 1);
    EXPECT_TRUE(closer.closed);
    EXPECT_EQ(closer.thread.load(), std::this_thread::get_id());
    // Closed by the time CellHup returned (the simulated phone frees the port for the next
    // opener a moment after the close).
    EXPECT_TRUE(PortFreeWithin(phone->devicePath(), 1s));
    EXPECT_EQ(closer.after, 0);
}

}  // namespace
}  // namespace tarvo::test
