#include "at_answer.h"

#include <algorithm>

namespace tarvo::cli {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kPrompt = "\r\n> ";

std::vector<std::string> Lines(std::string_view answer) {
    std::vector<std::string> lines;
    // Some phones end a line with a line feed alone, or put an extra carriage return in it.
    for (std::size_t at = 0; at < answer.size();) {
        const std::size_t end = std::min(answer.find_first_of("\r\n", at), answer.size());
        if (end > at) lines.emplace_back(answer.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The driver's rules: "ERROR\r\n" ends an answer wherever it comes, a line starting with an
// extended error report at its line end.
bool EndsInRefusal(std::string_view answer, const std::string &lastLine) {
    if (answer.ends_with("ERROR\r\n")) return true;
    return answer.ends_with(kLineEnd) &&
           (lastLine.starts_with("+CME ERROR:") || lastLine.starts_with("+CMS ERROR:"));
}

}  // namespace

AtAnswer ParseAnswer(int32_t returned, std::string_view answer, bool cut) {
    AtAnswer parsed;
    parsed.lines = Lines(answer);
    if (returned == 1) {
        parsed.result = AnswerResult::Ok;
        // A cut answer still ended in OK, only that line is not among those kept.
        if (cut || parsed.lines.empty()) {
            parsed.final = "OK";
        } else {
            parsed.final = std::move(parsed.lines.back());
            parsed.lines.pop_back();
        }
        return parsed;
    }
    if (cut) return parsed;  // the end is not known: no final line seen
    if (answer.ends_with(kPrompt)) {
        parsed.result = AnswerResult::Error;
        parsed.prompt = true;
        return parsed;
    }
    if (!parsed.lines.empty() && EndsInRefusal(answer, parsed.lines.back())) {
        parsed.result = AnswerResult::Error;
        parsed.final = std::move(parsed.lines.back());
        parsed.lines.pop_back();
    }
    return parsed;
}

}  // namespace tarvo::cli
