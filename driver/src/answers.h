// Small pure parsers of the phone's answers and unsolicited lines. Each takes the bytes and
// their count: a zero byte from a noisy line is an ordinary byte here and ends no search.
// Whatever they hand on that later goes into a command (storage names, message indexes) is
// checked to be a plain name or number, so that text from the phone can never add a command of
// its own ("AT+CMGR=3;+CMGD=1,4").
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarvo/tarvo.h"

namespace tarvo {

inline constexpr int32_t kMaxStorages = 3;  // the storages a context keeps
inline constexpr size_t kStorageNameMax = sizeof(StorageInfo::name) - 1;

// The first occurrence of needle in text[0, length), or nullptr.
const char *FindText(const char *text, size_t length, const char *needle);

// A decimal number at text[0, length): leading blanks skipped, then one or more digits up to
// the first other byte. No sign; a value above INT32_MAX is refused rather than wrapped.
// Returns the bytes used (blanks and digits), or 0 when there is no number.
size_t ParseDecimal(const char *text, size_t length, int32_t &value);

// A decimal number that fills text[0, length) but for blanks around it ("5x" is none).
bool ParseWholeDecimal(const char *text, size_t length, int32_t &value);

// A storage name the driver sends: one to three letters and digits ("SM", "ME", "SR").
bool IsStorageName(const char *name, size_t length);

// The storage names of the first list of a "+CPMS:" answer to "AT+CPMS=?", in the phone's
// order, at most kMaxStorages; each entry's name zero-filled, counts set to 0. An empty
// name ends the list; a name that is not a storage name is passed over. Returns the count.
int32_t ParseStorageList(const char *answer, size_t length, StorageInfo (&storages)[kMaxStorages]);

// "+CPMS: <used>,<total>,..." (the answer to a selection): the first pair, that of the storage
// just selected, both read from the "+CPMS:" line. False, with both untouched, when the line,
// the comma or either number is missing, or a field holds more than its number ("5x").
bool ParseStorageCounts(const char *answer, size_t length, int32_t &used, int32_t &total);

// The PDU line of a "+CMGR:" answer: the first line after the header's (a CR or a lone LF ends
// a line) that is neither blank nor a ring, a call's result or an unsolicited "+" line, which
// may come in between, when it is hexadecimal text; its end is the next line
// end or the end of the answer, trailing blanks left out. False when there is no "+CMGR:",
// no line after it, or that line is not hexadecimal: some phones answer an empty location
// with the header and OK only. False too when the header's length (its last field) is more than
// the PDU holds after its service-centre part: a cut PDU is no message.
bool FindPduLine(const char *answer, size_t length, size_t &start, size_t &pduLength);

// "+CMGS: <mr>": the message reference. False when the line or its number is missing.
bool ParseMessageReference(const char *answer, size_t length, int32_t &reference);

// "+CLCC: <id>,<dir>,<stat>,...": the state of the first call listed, read from the first
// "+CLCC:" line only, since other lines of the answer may be unsolicited ones that arrived
// during the poll. A <stat> that is not a plain number ("3x") is unreadable.
enum class CallListing {
    NoCall,      // no "+CLCC:" line: the phone has no call
    Listed,      // state holds <stat>
    Unreadable,  // a call is listed but its state is not a number
};
CallListing ParseCallState(const char *answer, size_t length, int32_t &state);

// "+CMTI: "<storage>",<index>" or "+CDSI: ...", the line after its prefix: a quoted storage
// name and a decimal index, blanks allowed around either. False for anything else.
struct MessageLocation {
    char storage[kStorageNameMax + 1];  // zero-terminated
    int32_t index;
};
bool ParseAnnouncement(const char *line, size_t length, MessageLocation &announcement);

// "+CLIP: "<number>",<type>", the line after its prefix: the text between the first two
// double quotes (possibly empty). False without two quotes.
bool ParseCallerNumber(const char *line, size_t length, size_t &start, size_t &numberLength);

}  // namespace tarvo
