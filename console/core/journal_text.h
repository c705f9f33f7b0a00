// What the main window writes into its journal: a line for every notification of the phone,
// for every SMS sent or not sent, and for every failure. Texts in UTF-8, written once for
// both consoles, so that a journal line changes in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvo_help.h"

namespace tarvo::console {

// A number whose first character is '7' gets '8' in its place; nothing else changes.
std::string MustBeEight(std::string_view number);

// Blanks and control characters off both ends, as the operator would type a number.
std::string TrimBlanksAndControls(std::string_view text);

// A text as journal lines: line breaks inside it (CR LF, CR or LF, as a phone's message text
// may carry) start new lines, as the operator would expect to read them.
std::vector<std::string> JournalLines(std::string_view text);

// The application-wide exception handler's line.
std::string ErrorLine(std::string_view message);

// One notification of the bridge (window message 2025): wParam the event, lParam its
// parameter (an address for the caller number, the SMS record and the joined long message,
// valid only while the message is handled).
struct Notification {
    std::vector<std::string> lines;  // for the journal, in order
    // A message or report came from (or for) this number: the number field gets it, trimmed
    // and through MustBeEight, for an answer at once.
    std::optional<std::string> from;
    bool callResult = false;  // the result of a dialled call: the dial waits no longer
    bool lineLost = false;    // the driver can do nothing more with this context
};
Notification DescribeNotification(std::uintptr_t wParam, std::intptr_t lParam);

// The lines of the SMS test: sent, not sent, and how many parts of a long one went, with the
// phone's reference of each.
std::string SentLine(std::string_view number);
std::string SendFailedLine(std::string_view number);
std::vector<std::string> PartsSentLines(const TTarvoHelp::PartReferences &references,
                                        std::int32_t sent);
std::vector<std::string> PartsFailedLines(const TTarvoHelp::PartReferences &references,
                                          std::int32_t sent, int parts);

}  // namespace tarvo::console
