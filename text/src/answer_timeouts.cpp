#include "tarvo_text/answer_timeouts.h"

#include <cstddef>

namespace tarvo::text {
namespace {

struct SlowCommand {
    std::string_view name;  // in capitals, as it follows "AT" or ';'
    int timeoutMs;
};

// The longest answer times the makers of GSM modules give for commands that wait for the
// network (their AT manuals say "determined by the network"); a phone that answers sooner
// costs nothing, one that never answers is waited for this long (or cancelled).
constexpr SlowCommand kSlowCommands[] = {
    {"+COPS=", 180000},   // a network scan (=?), or a search for the operator chosen
    {"+CGATT=", 140000},  // attaching to the packet network
    {"+CGACT=", 150000},  // activating a packet context
    {"+CUSD=", 120000},   // a USSD request: the network's answer comes first
    {"+CMSS=", 120000},   // sending a stored message
};

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool StartsHere(std::string_view line, std::size_t at, std::string_view name) {
    if (line.size() - at < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (Upper(line[at + i]) != name[i]) return false;
    }
    return true;
}

}  // namespace

int AnswerTimeoutMs(std::string_view command, int usualMs) {
    int longest = 0;
    bool quoted = false;
    for (std::size_t at = 0; at < command.size(); ++at) {
        if (command[at] == '"') quoted = !quoted;
        if (quoted) continue;
        for (const SlowCommand &slow : kSlowCommands) {
            if (slow.timeoutMs > longest && StartsHere(command, at, slow.name)) {
                longest = slow.timeoutMs;
            }
        }
    }
    return longest > 0 ? longest : usualMs;
}

}  // namespace tarvo::text
