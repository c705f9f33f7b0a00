// The Windows serial port against the simulated phone behind a COM port: names, the total
// time-outs of reads, a wait that the phone's first byte ends, a close that ends every wait at
// once, a cancelled read, reads started by threads that have ended, and a line that goes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "port.h"
#include "simulated_phone.h"

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::SimulatedPhone;

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

class ComPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        name = SimulatedPhone::Port();
        ASSERT_FALSE(name.empty()) << "run with tests/windows/run-with-phone";
        port = OpenPort(name.c_str());
        ASSERT_NE(port, nullptr) << name;
        port->Configure(115200);
    }

    void SetReadTimeout(int32_t ms) {
        PortTimeouts timeouts;
        port->GetTimeouts(timeouts);
        timeouts.readConstant = ms;
        timeouts.writeConstant = 1000;
        port->SetTimeouts(timeouts);
    }

    // Writes a command and reads its answer, "\r\nOK\r\n", of which count bytes are asked for.
    int32_t Ask(const char *command, char (&answer)[64], int32_t count) {
        const auto length = static_cast<int32_t>(std::char_traits<char>::length(command));
        if (port->Write(command, length) != length) return -1;
        return port->Read(answer, count);
    }

    std::string name;
    std::unique_ptr<Port> port;
};

TEST_F(ComPortTest, NamesOfThePortAndNamesOfNone) {
    port.reset();
    // COM10 and up are reached only as \\.\COMn; the driver takes that name for any port.
    const std::string device = "\\\\.\\" + name;
    port = OpenPort(device.c_str());
    EXPECT_NE(port, nullptr) << device;
    port.reset();

    EXPECT_EQ(OpenPort("COM99"), nullptr);
    EXPECT_EQ(OpenPort("\\\\.\\COM99"), nullptr);
    EXPECT_EQ(OpenPort("COM0"), nullptr);
    // A file is no serial port.
    char folder[MAX_PATH];
    char file[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof folder, folder), 0u);
    ASSERT_NE(GetTempFileNameA(folder, "tvo", 0, file), 0u);
    EXPECT_EQ(OpenPort(file), nullptr);
    DeleteFileA(file);
}

TEST_F(ComPortTest, ASecondOpenIsRefused) {
    if (SimulatedPhone::UnderWine()) {
        GTEST_SKIP() << "under Wine a second open of a COM port succeeds (Wine does not keep "
                        "serial ports exclusive); on Windows the sharing mode 0 refuses it";
    }
    EXPECT_EQ(OpenPort(name.c_str()), nullptr);
}

TEST_F(ComPortTest, AReadReturnsWhenItsBytesHaveComeOrItsTimeIsUp) {
    char answer[64] = {};
    SetReadTimeout(2000);
    Clock::time_point start = Clock::now();
    ASSERT_EQ(Ask("AT\r", answer, 6), 6);
    EXPECT_EQ(std::string(answer, 6), "\r\nOK\r\n");
    EXPECT_LT(Since(start), 1000ms) << "the read waited although its bytes had come";

    // One byte more than comes: the read takes what came, but only when its time is up.
    SetReadTimeout(400);
    start = Clock::now();
    EXPECT_EQ(Ask("AT\r", answer, 7), 6);
    EXPECT_GE(Since(start), 390ms);
    EXPECT_LT(Since(start), 1500ms);

    // A silent phone: nothing, after the time-out.
    start = Clock::now();
    EXPECT_EQ(port->Read(answer, 1), 0);
    EXPECT_GE(Since(start), 390ms);
    EXPECT_LT(Since(start), 1500ms);
}

TEST_F(ComPortTest, AvailableBytesAreTakenWithoutWaitingForMore) {
    char answer[64] = {};
    ASSERT_EQ(port->Write("AT\r", 3), 3);
    // Within the wait, the answer as it comes: at least its first byte, at most all of it.
    const int32_t got = port->ReadAvailable(answer, sizeof answer, 2000);
    EXPECT_GE(got, 1);
    EXPECT_LE(got, 6);
    // What remains of it, then nothing without waiting.
    std::this_thread::sleep_for(200ms);
    int32_t rest = 0;
    while (got + rest < 6) {
        const int32_t n = port->ReadAvailable(answer + got + rest, 64 - got - rest, 1000);
        if (n <= 0) break;
        rest += n;
    }
    EXPECT_EQ(std::string(answer, static_cast<size_t>(got + rest)), "\r\nOK\r\n");
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(port->ReadAvailable(answer, sizeof answer, 0), 0);
    EXPECT_LT(Since(start), 100ms);

    // What came before a discard is gone.
    ASSERT_EQ(port->Write("AT\r", 3), 3);
    std::this_thread::sleep_for(300ms);
    port->DiscardInput();
    EXPECT_EQ(port->ReadAvailable(answer, sizeof answer, 300), 0);
}

TEST_F(ComPortTest, AWaitEndsWhenThePhoneSpeaksOrIsNudged) {
    // A ring is the phone speaking by itself.
    auto waited = std::async(std::launch::async, [&] { return port->WaitReadable(10000, true); });
    std::this_thread::sleep_for(200ms);
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(SimulatedPhone::Tell("ring 79005555555"));
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waited.get(), PortWait::Readable);
    EXPECT_LT(Since(start), 2000ms);
    ASSERT_TRUE(SimulatedPhone::Tell("stop"));
    // Once read, the line is quiet again: the wait runs its time.
    char bytes[256];
    while (port->ReadAvailable(bytes, sizeof bytes, 300) > 0) {
    }
    EXPECT_EQ(port->WaitReadable(300, true), PortWait::TimedOut);

    // A nudge ends the running wait, and only that one; unwatched, the line does not end it.
    waited = std::async(std::launch::async, [&] { return port->WaitReadable(10000, false); });
    std::this_thread::sleep_for(100ms);
    port->Nudge();
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waited.get(), PortWait::Nudged);
    EXPECT_EQ(port->WaitReadable(100, true), PortWait::TimedOut);
}

TEST_F(ComPortTest, ACloseEndsEveryWaitAtOnce) {
    SetReadTimeout(10000);
    auto reading = std::async(std::launch::async, [&] {
        char byte;
        return port->Read(&byte, 1);
    });
    auto waiting = std::async(std::launch::async, [&] { return port->WaitReadable(-1, true); });
    std::this_thread::sleep_for(200ms);
    const Clock::time_point start = Clock::now();
    port->Interrupt();
    ASSERT_EQ(reading.wait_for(2s), std::future_status::ready);
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    EXPECT_LT(Since(start), 1000ms);
    EXPECT_EQ(reading.get(), 0);
    EXPECT_EQ(waiting.get(), PortWait::Closing);
    // And every later one.
    EXPECT_EQ(port->WaitReadable(-1, true), PortWait::Closing);
    char byte;
    EXPECT_EQ(port->Read(&byte, 1), 0);
}

// A cancelled read ends at once, and only that one: the next read waits its time again, and a
// cancel that no read took is forgotten on request.
TEST_F(ComPortTest, ACancelledReadEndsAtOnceAndOnlyThatOne) {
    SetReadTimeout(10000);
    auto reading = std::async(std::launch::async, [&] {
        char byte;
        return port->Read(&byte, 1);
    });
    std::this_thread::sleep_for(200ms);
    Clock::time_point start = Clock::now();
    port->CancelRead();
    ASSERT_EQ(reading.wait_for(2s), std::future_status::ready);
    EXPECT_LT(Since(start), 1000ms);
    EXPECT_EQ(reading.get(), 0);

    SetReadTimeout(300);
    char byte;
    start = Clock::now();
    EXPECT_EQ(port->Read(&byte, 1), 0);
    EXPECT_GE(Since(start), 290ms) << "the cancel was taken by the read it ended";
    port->CancelRead();
    port->ForgetCancelRead();
    start = Clock::now();
    EXPECT_EQ(port->ReadAvailable(&byte, 1, 300), 0);
    EXPECT_GE(Since(start), 290ms) << "a cancel forgotten ends nothing";
    // Nor does a cancel end the wait of the monitor.
    port->CancelRead();
    EXPECT_EQ(port->WaitReadable(300, true), PortWait::TimedOut);
    port->ForgetCancelRead();

    // The port reads on as before.
    char answer[64] = {};
    SetReadTimeout(2000);
    ASSERT_EQ(Ask("AT\r", answer, 6), 6);
    EXPECT_EQ(std::string(answer, 6), "\r\nOK\r\n");
}

// Windows cancels the reads of a thread that ends and gives its id to a later thread. The
// reads of threads that come and go, each ending before the next starts (as the console's
// worker threads do), are no lost line, whatever ids the later threads get.
TEST_F(ComPortTest, ReadsOfThreadsThatHaveEndedAreNoLostLine) {
    char byte;
    for (int i = 0; i < 50; ++i) {
        std::thread([&] { port->ReadAvailable(&byte, 1, 20); }).join();
        ASSERT_FALSE(port->Lost()) << "after thread " << i;
    }
    char answer[64] = {};
    SetReadTimeout(2000);
    ASSERT_EQ(Ask("AT\r", answer, 6), 6);
    EXPECT_EQ(std::string(answer, 6), "\r\nOK\r\n");
}

TEST_F(ComPortTest, ALineThatGoesIsLost) {
    auto waited = std::async(std::launch::async, [&] { return port->WaitReadable(10000, true); });
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(SimulatedPhone::Tell("quit"));
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
    // The wait may end on the phone's last bytes first; then the next one finds the line gone.
    PortWait outcome = waited.get();
    char bytes[256];
    for (int i = 0; i < 10 && outcome == PortWait::Readable; ++i) {
        while (port->ReadAvailable(bytes, sizeof bytes, 0) > 0) {
        }
        outcome = port->WaitReadable(5000, true);
    }
    EXPECT_EQ(outcome, PortWait::Gone);
    EXPECT_TRUE(port->Lost());
    // Reads and writes fail at once from now on.
    SetReadTimeout(5000);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(port->Read(bytes, 1), 0);
    EXPECT_EQ(port->Write("AT\r", 3), 0);
    EXPECT_LT(Since(start), 500ms);
}

}  // namespace
}  // namespace tarvo
