// The SMS text field's counter: what the memo's text takes as SMS, shown as the operator types,
// counted as the driver will split it (tarvo_text's CountMessageParts).
#pragma once

#include <string>
#include <string_view>

#include "tarvo_text/message_parts.h"

namespace tarvo::console {

// The memo's lines as a message: each followed by CR LF, the last one included (a final line
// break ends the last line rather than starting an empty one). So a message of one SMS goes.
// The memo's lines may be separated by LF or by CR LF, as the platform's edit has them.
std::string MemoMessage(std::string_view memoText);
// The same without the line end after the last line: the text of a long message, and what the
// counter counts, so that a text that fills one SMS to the last character is one SMS.
std::string MemoLongMessage(std::string_view memoText);

struct SmsCount {
    tarvo::text::MessageParts message;  // of the characters code page 1251 has
    bool unsendable = false;            // some characters code page 1251 lacks: the text cannot go
    std::string text;                   // the counter's line
    std::string toolTip;                // the alphabet's rules, or what keeps the text from going
    bool sendable() const { return !unsendable && message.fits(); }
};

SmsCount CountSms(std::string_view text);

}  // namespace tarvo::console
