#include "phone_model.h"

#include <array>
#include <cctype>

namespace tarvo::sim {
namespace {

constexpr std::string_view kOk = "\r\nOK\r\n";
constexpr std::string_view kError = "\r\nERROR\r\n";

struct FixedAnswer {
    std::string_view command;
    std::string_view answer;
};

// Commands of the driver's initialisation dialogue, answered the way a typical phone does.
constexpr std::array kFixedAnswers{
    FixedAnswer{"AT", kOk},
    FixedAnswer{"ATZ", kOk},
    FixedAnswer{"ATE0+CLIP=1", kOk},
    FixedAnswer{"AT+CMGF=0", kOk},
    FixedAnswer{"AT+CSMS=0", kOk},
    FixedAnswer{"AT+CNMI=1,1,0,2", kOk},
    FixedAnswer{"AT+CPMS=?",
                "\r\n+CPMS: (\"SM\",\"ME\",\"MT\",\"SR\"),(\"SM\",\"ME\",\"MT\"),"
                "(\"SM\",\"ME\",\"MT\")\r\n\r\nOK\r\n"},
};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

}  // namespace

PhoneModel::PhoneModel(const Options &options) : options_(options), echo_(options.echo) {}

Reply PhoneModel::answer(std::string_view line) {
    // Echo follows the command line that sets it, as on a phone: the line itself was already
    // echoed while it arrived.
    if (startsWithNoCase(line, "ATE0")) echo_ = false;
    if (startsWithNoCase(line, "ATE1")) echo_ = true;
    if (startsWithNoCase(line, "ATZ")) echo_ = options_.echo;

    for (const FixedAnswer &fixed : kFixedAnswers) {
        if (line == fixed.command) return Reply{{std::string(fixed.answer)}, {}};
    }
    return Reply{{std::string(kError)}, {}};
}

}  // namespace tarvo::sim
