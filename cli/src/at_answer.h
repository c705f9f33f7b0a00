// The answer to a command of the user's (tarvo at), taken apart into its lines and its outcome
// by the rules the driver ends a transaction by, so that a refusal and a time-out are told
// apart although the driver returns 0 for both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::cli {

enum class AnswerResult {
    Ok,        // the answer ended in OK
    Error,     // ERROR, +CME ERROR: or +CMS ERROR:, or a prompt for text that was cancelled
    TimedOut,  // no final line came in time
};

struct AtAnswer {
    AnswerResult result = AnswerResult::TimedOut;
    // The lines as the phone sent them (code page 1251), without their line ends and without
    // the empty lines that frame them; the final line is not among them.
    std::vector<std::string> lines;
    std::string final;    // the final line: "OK", "ERROR", "+CME ERROR: 10"; empty without one
    bool prompt = false;  // the phone prompted for text ("> "), and the driver cancelled it
};

// `returned` is CellCommand's result, `answer` what it stored; `cut` says that the answer filled
// the whole buffer, so that its end was not seen.
AtAnswer ParseAnswer(int32_t returned, std::string_view answer, bool cut);

}  // namespace tarvo::cli
