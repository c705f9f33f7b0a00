// The SMS text field's counter: what the memo's text takes as SMS, shown as the operator types,
// counted as the driver will split it (tarvo_text's CountMessageParts).
#pragma once

#include <QString>

#include "tarvo_text/message_parts.h"

// The memo's lines as a message: each followed by CR LF, the last one included (a final line
// break ends the last line rather than starting an empty one). So a message of one SMS goes.
QString MemoMessage(const QString &memoText);
// The same without the line end after the last line: the text of a long message, and what the
// counter counts, so that a text that fills one SMS to the last character is one SMS.
QString MemoLongMessage(const QString &memoText);

struct SmsCount {
    tarvo::text::MessageParts message;  // of the characters code page 1251 has
    bool unsendable = false;            // some characters code page 1251 lacks: the text cannot go
    QString text;                       // the counter's line
    QString toolTip;                    // the alphabet's rules, or what keeps the text from going
    bool sendable() const { return !unsendable && message.fits(); }
};

SmsCount CountSms(const QString &text);
