// Checks of a driver context that the Windows tests of a COM port and of a network port share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "simulated_phone.h"
#include "tarvo/tarvo.h"

namespace tarvo::test {

// A close from another thread ends a transaction under way at once: the phone is told to
// leave a command unanswered, the command is given 10 s, and the context closed meanwhile
// returns within 1 s, the command with 0. The context is closed afterwards.
inline void ExpectACloseToCutATransactionShort(CellHandle &cell) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(SimulatedPhone::Tell("ignore AT+CSQ"));
    auto asked = std::async(std::launch::async, [&] {
        char answer[64];
        return CellCommand(cell, "AT+CSQ", answer, sizeof answer, 10000);
    });
    std::this_thread::sleep_for(500ms);
    const auto start = std::chrono::steady_clock::now();
    InvalidateCell(cell);
    cell = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    ASSERT_EQ(asked.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(asked.get(), 0);
}

// A cancel from another thread ends a command that waits for its answer at once, and the
// next command gets its own answer: the phone is told to leave a network scan unanswered, the
// scan is given 20 s and cancelled after half a second.
inline void ExpectACancelToEndACommandAtOnce(CellHandle cell) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(SimulatedPhone::Tell("ignore AT+COPS=?"));
    auto scan = std::async(std::launch::async, [&] {
        char answer[64];
        return CellCommand(cell, "AT+COPS=?", answer, sizeof answer, 20000);
    });
    std::this_thread::sleep_for(500ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CellCancelCommand(cell), 1);
    ASSERT_EQ(scan.wait_for(2s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(scan.get(), 0);
    EXPECT_EQ(CellCancelCommand(cell), 0) << "none runs any more";
    ASSERT_TRUE(SimulatedPhone::Tell("restore AT+COPS=?"));
    char answer[64];
    EXPECT_EQ(CellCommand(cell, "AT+CSQ", answer, sizeof answer, 5000), 1);
    EXPECT_STREQ(answer, "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
}

}  // namespace tarvo::test
