#include <gtest/gtest.h>

#include <string>

#include "tarvo_text/answer_timeouts.h"

namespace {

using tarvo::text::AnswerTimeoutMs;

TEST(AnswerTimeouts, SlowCommandsGetTheirTimeWhereverTheyStandInTheLine) {
    struct Case {
        const char *command;
        int timeoutMs;
    };
    const Case cases[] = {
        {"AT+CSQ", 2000},
        {"AT", 2000},
        {"", 2000},
        {"AT+COPS=?", 180000},
        {"at+cops=?", 180000},
        {"AT+COPS=1,2,\"25001\"", 180000},
        {"AT+COPS?", 2000},  // a read: the operator the phone has
        {"AT+COPS", 2000},   // no parameter, no search
        {"AT+CSQ;+COPS=?", 180000},
        {"AT+CUSD=1,\"*100#\",15;+CGATT=1", 140000},  // the longer of the two
        {"AT+CGACT=1,1", 150000},
        {"AT+CMSS=3", 120000},
        {"AT+CUSD=1,\"*102#\"", 120000},
        // Inside quotes it is a parameter's text, not a command.
        {"AT+CPBW=1,\"+COPS=?\"", 2000},
        {"AT+CPBW=1,\"a\";+COPS=?", 180000},
        {"AT+CPBW=1,\"+COPS=?", 2000},  // an open quote runs to the end
        {"AT+COP", 2000},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AnswerTimeoutMs(c.command, 2000), c.timeoutMs) << c.command;
    }
    EXPECT_EQ(AnswerTimeoutMs("AT+CSQ", 5000), 5000);
    EXPECT_EQ(AnswerTimeoutMs("AT+COPS=?", 5000), 180000);
}

}  // namespace
