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

}  // namespace tarvo::test
