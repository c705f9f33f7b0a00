/*
 * Reads fields out of a phone's answers by moving pointers over a byte range, without allocating
 * and without keeping state between calls. The parsers of whole answers first cut out the line
 * behind a header such as "+CPMS:", then split it at commas or quotes, and the number helpers
 * decide whether a field counts. FindPduLine goes on past its header line, since the message
 * stands on a later one. The two parsers of unsolicited lines start after the prefix, which their
 * caller has already removed. Results are numbers, small copied names, or offsets into the
 * caller's buffer, which must stay alive while they are used.
 */
#include "answers.h"

#include <cstring>

namespace tarvo {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Plain range tests do not depend on the locale, and bytes above 127, negative where char is
// signed, simply fail them.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Gives 0 for a character that is no hex digit, so the caller has to check with IsHexDigit first;
// FindPduLine does so for the entire line.
int32_t HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsLetterOrDigit(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The range may be empty, which finds nothing, but from must not lie beyond end: the difference
// would turn into a huge unsigned count.
const char *FindByte(const char *from, const char *end, char byte) {
    return static_cast<const char *>(std::memchr(from, byte, static_cast<size_t>(end - from)));
}

// The end of the line that starts at from: its first CR or LF, or end.
const char *LineEnd(const char *from, const char *end) {
    while (from < end && !IsLineEnd(*from)) ++from;
    return from;
}

const char *SkipBlanks(const char *from, const char *end) {
    while (from < end && IsBlank(*from)) ++from;
    return from;
}

// The line of the first header in the answer, from just after the header to its line end.
bool FindHeaderLine(const char *answer, size_t length, const char *header, const char *&from,
                    const char *&to) {
    // The header is found wherever it stands, not just at the start of a line. Without it, from
    // and to stay unset; without a line end after it, the line runs to the end of the answer.
    const char *found = FindText(answer, length, header);
    if (found == nullptr) return false;
    from = found + std::strlen(header);
    to = LineEnd(from, answer + length);
    return true;
}

size_t ParseNumberIn(const char *from, const char *to, int32_t &value) {
    return ParseDecimal(from, static_cast<size_t>(to - from), value);
}

// A number that must fill text[from, to) but for blanks around it.
bool ParseWholeNumber(const char *from, const char *to, int32_t &value) {
    // The value is written before the rest of the field is checked: "5x" stores 5 and still
    // returns false. A caller that promises untouched outputs must parse into a local first.
    const size_t used = ParseNumberIn(from, to, value);
    // A blank field uses 0 bytes and fails the first test; the second alone would accept it.
    return used != 0 && SkipBlanks(from + used, to) == to;
}

bool StartsWith(const char *from, const char *to, const char *text) {
    const size_t length = std::strlen(text);
    return static_cast<size_t>(to - from) >= length && std::memcmp(from, text, length) == 0;
}

// What the phone says by itself, or of a call, in the middle of another answer: every
// unsolicited result code starts with "+" (which no PDU does), and the call's results.
bool IsUnsolicitedLine(const char *from, const char *to) {
    static constexpr const char *kCallLines[] = {"RING",        "NO CARRIER",   "BUSY",
                                                 "NO DIALTONE", "NO DIAL TONE", "NO ANSWER"};
    // Reads a character without looking at the length, so the line must not be empty; FindPduLine
    // tests that first.
    if (*from == '+') return true;
    for (const char *text : kCallLines) {
        // Blanks may follow the text but nothing else: "RING " matches, "RINGS" does not.
        if (StartsWith(from, to, text) && SkipBlanks(from + std::strlen(text), to) == to) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool ParseWholeDecimal(const char *text, size_t length, int32_t &value) {
    return ParseWholeNumber(text, text + length, value);
}

const char *FindText(const char *text, size_t length, const char *needle) {
    const size_t needleLength = std::strlen(needle);
    if (needleLength == 0) return text;
    const char *end = text + length;
    for (const char *at = text; static_cast<size_t>(end - at) >= needleLength; ++at) {
        // Only starts that leave room for the whole needle are searched: 10 bytes of text and a
        // needle of 6 leave starts 0 to 4. That keeps the comparison below inside the text.
        at = FindByte(at, end - needleLength + 1, needle[0]);
        if (at == nullptr) return nullptr;
        if (std::memcmp(at, needle, needleLength) == 0) return at;
    }
    return nullptr;
}

size_t ParseDecimal(const char *text, size_t length, int32_t &value) {
    const char *end = text + length;
    const char *at = SkipBlanks(text, end);
    if (at == end || !IsDigit(*at)) return 0;
    int32_t result = 0;
    for (; at < end && IsDigit(*at); ++at) {
        const int32_t digit = *at - '0';
        // Tested before multiplying, because signed overflow is undefined. After 214748364 a digit
        // 7 passes, giving INT32_MAX; for 8 the limit drops to 214748363 and the number is
        // refused, with value unwritten.
        if (result > (INT32_MAX - digit) / 10) return 0;  // would no longer fit
        result = result * 10 + digit;
    }
    value = result;
    // Leading blanks count as used, so " 12," gives 3 and the caller can go on right behind the
    // number.
    return static_cast<size_t>(at - text);
}

bool IsStorageName(const char *name, size_t length) {
    if (length == 0 || length > kStorageNameMax) return false;
    for (size_t i = 0; i < length; ++i) {
        if (!IsLetterOrDigit(name[i])) return false;
    }
    return true;
}

int32_t ParseStorageList(const char *answer, size_t length, StorageInfo (&storages)[kMaxStorages]) {
    const char *end = answer + length;
    const char *header = FindText(answer, length, "+CPMS:");
    if (header == nullptr) return 0;
    const char *open = FindByte(header, end, '(');
    if (open == nullptr) return 0;
    const char *close = FindByte(open + 1, end, ')');
    if (close == nullptr) return 0;

    int32_t count = 0;
    const char *from = open + 1;
    // Only accepted names raise count, so a refused one takes no place in the array.
    while (count < kMaxStorages) {
        const char *first = FindByte(from, close, '"');
        if (first == nullptr) break;
        const char *second = FindByte(first + 1, close, '"');
        if (second == nullptr || second == first + 1) break;
        // Moves on before the name is checked; otherwise the continue below would find the same
        // refused name forever. In ("SM","ME") the next search starts at the comma after SM.
        from = second + 1;
        const size_t nameLength = static_cast<size_t>(second - first - 1);
        // Anything else would go into "AT+CPMS=" as it stands; a longer name cut to fit
        // would select another storage than the one listed.
        if (!IsStorageName(first + 1, nameLength)) continue;
        StorageInfo &entry = storages[count++];
        // Zeroing the entry also terminates the name, as IsStorageName has limited it to one
        // character less than the array.
        std::memset(&entry, 0, sizeof entry);
        std::memcpy(entry.name, first + 1, nameLength);
    }
    return count;
}

bool ParseStorageCounts(const char *answer, size_t length, int32_t &used, int32_t &total) {
    const char *from;
    const char *to;
    if (!FindHeaderLine(answer, length, "+CPMS:", from, to)) return false;
    const char *comma = FindByte(from, to, ',');
    if (comma == nullptr) return false;
    // The second number may be the last field; then it runs to the line end. "3,20,3,20" and
    // "3,20" both give 3 and 20.
    const char *next = FindByte(comma + 1, to, ',');
    int32_t firstNumber;
    int32_t secondNumber;
    if (!ParseWholeNumber(from, comma, firstNumber)) return false;
    if (!ParseWholeNumber(comma + 1, next != nullptr ? next : to, secondNumber)) return false;
    // Stored only now that both numbers are good, so a failure leaves the caller's values alone.
    used = firstNumber;
    total = secondNumber;
    return true;
}

bool FindPduLine(const char *answer, size_t length, size_t &start, size_t &pduLength) {
    const char *end = answer + length;
    const char *from;
    const char *to;
    if (!FindHeaderLine(answer, length, "+CMGR:", from, to)) return false;
    const char *line = to;
    const char *lineEnd = to;
    // Each round skips line ends and blanks, then one unsolicited line. It stops at the first
    // other line, or with an empty one at the end of the answer.
    for (;;) {
        while (line < end && (IsLineEnd(*line) || IsBlank(*line))) ++line;
        lineEnd = LineEnd(line, end);
        // A ring or an announcement may come between the header and the PDU.
        if (line == lineEnd || !IsUnsolicitedLine(line, lineEnd)) break;
        line = lineEnd;
    }
    while (lineEnd > line && IsBlank(lineEnd[-1])) --lineEnd;
    if (line == lineEnd) return false;
    for (const char *at = line; at < lineEnd; ++at) {
        if (!IsHexDigit(*at)) return false;  // "OK" or another line: no PDU
    }
    // The header's last field is the length of the message without its service-centre part: a
    // PDU shorter than that was cut (a noisy line, a buffer that overflowed) and is no message.
    const char *lastComma = nullptr;
    // The length is found from the right because the fields before it may vary or be empty, as in
    // "1,,24".
    for (const char *at = from; at < to; ++at) {
        if (*at == ',') lastComma = at;
    }
    int32_t octets = 0;
    // If the last field is missing or not a number, there is nothing to compare with and the hex
    // line is accepted as it is.
    if (lastComma != nullptr && ParseWholeNumber(lastComma + 1, to, octets)) {
        const size_t digits = static_cast<size_t>(lineEnd - line);
        if (digits < 2) return false;
        // The first octet counts the service-centre octets after it: "07" means seven more.
        const int32_t serviceCentre = HexValue(line[0]) * 16 + HexValue(line[1]);
        // Two digits make an octet, and the count octet and the service centre are taken off. With
        // "07" and a header length of 24, 64 digits leave 32 - 1 - 7 = 24 and pass, while 62 leave
        // 23 and are refused. Signed arithmetic lets an oversized service centre go negative,
        // which is refused too.
        const int64_t message = static_cast<int64_t>(digits / 2) - 1 - serviceCentre;
        if (message < octets) return false;
    }
    start = static_cast<size_t>(line - answer);
    pduLength = static_cast<size_t>(lineEnd - line);
    return true;
}

bool ParseMessageReference(const char *answer, size_t length, int32_t &reference) {
    const char *from;
    const char *to;
    if (!FindHeaderLine(answer, length, "+CMGS:", from, to)) return false;
    // Text after the number is allowed here, so further fields do not spoil the reference.
    return ParseNumberIn(from, to, reference) != 0;
}

CallListing ParseCallState(const char *answer, size_t length, int32_t &state) {
    const char *from;
    const char *to;
    if (!FindHeaderLine(answer, length, "+CLCC:", from, to)) return CallListing::NoCall;
    const char *first = FindByte(from, to, ',');
    const char *second = first != nullptr ? FindByte(first + 1, to, ',') : nullptr;
    if (second == nullptr) return CallListing::Unreadable;
    const char *third = FindByte(second + 1, to, ',');
    // The state is the third field: "1,0,2,0,0" gives 2. On Unreadable, state may already have
    // been overwritten, so use it only with Listed.
    if (!ParseWholeNumber(second + 1, third != nullptr ? third : to, state)) {
        return CallListing::Unreadable;
    }
    return CallListing::Listed;
}

bool ParseAnnouncement(const char *line, size_t length, MessageLocation &announcement) {
    const char *end = line + length;
    const char *first = SkipBlanks(line, end);
    if (first == end || *first != '"') return false;
    const char *second = FindByte(first + 1, end, '"');
    if (second == nullptr) return false;
    const size_t nameLength = static_cast<size_t>(second - first - 1);
    if (!IsStorageName(first + 1, nameLength)) return false;
    const char *comma = SkipBlanks(second + 1, end);
    if (comma == end || *comma != ',') return false;
    int32_t index;
    // The index must fill the rest of the line: "SM",5 is taken, while "SM",5,1 is refused.
    if (!ParseWholeNumber(comma + 1, end, index)) return false;

    // Written only after every check has passed, so a refused line leaves announcement as it was.
    // The zero fill terminates the name.
    std::memset(announcement.storage, 0, sizeof announcement.storage);
    std::memcpy(announcement.storage, first + 1, nameLength);
    announcement.index = index;
    return true;
}

// Gives a position, not a copy: for "+123",145 start is 1 and numberLength 4. The text between the
// quotes is not checked, and an empty pair succeeds with length 0.
bool ParseCallerNumber(const char *line, size_t length, size_t &start, size_t &numberLength) {
    const char *end = line + length;
    const char *first = FindByte(line, end, '"');
    if (first == nullptr) return false;
    const char *second = FindByte(first + 1, end, '"');
    if (second == nullptr) return false;
    start = static_cast<size_t>(first + 1 - line);
    numberLength = static_cast<size_t>(second - first - 1);
    return true;
}

}  // namespace tarvo
