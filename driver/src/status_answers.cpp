/*
 * Picks single values out of the raw text a phone sends back to an AT command. Lines cuts the
 * answer into trimmed, non-empty lines, PrefixedLines keeps those with a given prefix, Split cuts
 * a line at its commas, and FieldNumber or FieldText reads one field by its position. Up to that
 * last step everything is a pointer pair [from, to) into the caller's answer, with no copy and no
 * terminating zero, so the answer must stay in place while a parser runs. Nothing is remembered
 * between calls.
 */
#include "status_answers.h"

#include <cstring>

#include "answers.h"

namespace tarvo {
namespace {

// Split drops what comes after the sixth field; the parsers here read no field past index 2.
constexpr size_t kMaxFields = 6;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// The length is compared first because [from, to) has no terminating zero, and memcmp must not run
// past to.
bool StartsWith(const char *from, const char *to, const char *text) {
    const size_t length = std::strlen(text);
    return static_cast<size_t>(to - from) >= length && std::memcmp(from, text, length) == 0;
}

// Only the phone's text is folded to upper case, so a lower-case letter in text would never match.
bool StartsWithIgnoringCase(const char *from, const char *to, const char *text) {
    const size_t length = std::strlen(text);
    if (static_cast<size_t>(to - from) < length) return false;
    for (size_t i = 0; i < length; ++i) {
        char c = from[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != text[i]) return false;
    }
    return true;
}

void Trim(const char *&from, const char *&to) {
    while (from < to && IsBlank(*from)) ++from;
    while (to > from && IsBlank(to[-1])) --to;
}

// Takes off one pair of quotes at most and leaves blanks inside them. The length test keeps a lone
// quote from counting as both the opening and the closing one.
void Unquote(const char *&from, const char *&to) {
    Trim(from, to);
    if (to - from >= 2 && *from == '"' && to[-1] == '"') {
        ++from;
        --to;
    }
}

bool IsLine(const char *from, const char *to, const char *text, size_t length) {
    return static_cast<size_t>(to - from) == length && std::memcmp(from, text, length) == 0;
}

// The two plain codes must fill the whole line; the two error codes only begin it, since the error
// itself follows them.
bool IsFinalLine(const char *from, const char *to) {
    return IsLine(from, to, "OK", 2) || IsLine(from, to, "ERROR", 5) ||
           StartsWith(from, to, "+CME ERROR:") || StartsWith(from, to, "+CMS ERROR:");
}

// The command as the phone echoes it: without its line end.
bool IsEcho(const char *from, const char *to, const char *command) {
    size_t length = std::strlen(command);
    while (length > 0 && IsLineEnd(command[length - 1])) --length;
    // A command that is empty or only line ends matches nothing.
    return length > 0 && IsLine(from, to, command, length);
}

// Walks the lines of an answer; blank lines are passed over.
class Lines {
  public:
    Lines(const char *answer, size_t length) : at_(answer), end_(answer + length) {}
    bool Next(const char *&from, const char *&to) {
        for (;;) {
            while (at_ < end_ && IsLineEnd(*at_)) ++at_;
            if (at_ == end_) return false;
            from = at_;
            while (at_ < end_ && !IsLineEnd(*at_)) ++at_;
            to = at_;
            const char *trimmedFrom = from;
            const char *trimmedTo = to;
            Trim(trimmedFrom, trimmedTo);
            // Passing over blank lines here means from < to for each line handed out, so callers
            // may read *from without a test.
            if (trimmedFrom == trimmedTo) continue;
            from = trimmedFrom;
            to = trimmedTo;
            return true;
        }
    }

  private:
    const char *at_;
    const char *end_;
};

// The lines that start with prefix, each after it.
class PrefixedLines {
  public:
    PrefixedLines(const char *answer, size_t length, const char *prefix)
        : lines_(answer, length), prefix_(prefix) {}
    bool Next(const char *&from, const char *&to) {
        while (lines_.Next(from, to)) {
            if (!StartsWith(from, to, prefix_)) continue;
            from += std::strlen(prefix_);
            return true;
        }
        return false;
    }

  private:
    Lines lines_;
    const char *prefix_;
};

// The first line that starts with prefix, after it.
bool FindLine(const char *answer, size_t length, const char *prefix, const char *&from,
              const char *&to) {
    // from and to point into answer, not into the temporary walker, so they stay valid after it is
    // gone.
    return PrefixedLines(answer, length, prefix).Next(from, to);
}

// The comma-separated fields of [from, to); commas inside double quotes belong to the field.
struct Fields {
    const char *from[kMaxFields];
    const char *to[kMaxFields];
    size_t count = 0;
};

Fields Split(const char *from, const char *to) {
    Fields fields;
    bool quoted = false;
    const char *start = from;
    // The loop includes to itself, where the end closes the last field as a comma would, even
    // inside quotes left open. The text 1,"a,b", gives three fields: 1, "a,b" with its quotes, and
    // an empty one.
    for (const char *at = from; at <= to && fields.count < kMaxFields; ++at) {
        if (at < to && *at == '"') quoted = !quoted;
        if (at < to && (quoted || *at != ',')) continue;
        fields.from[fields.count] = start;
        fields.to[fields.count] = at;
        ++fields.count;
        start = at + 1;
    }
    return fields;
}

bool FieldNumber(const Fields &fields, size_t n, int32_t &value) {
    if (n >= fields.count) return false;
    const char *from = fields.from[n];
    const char *to = fields.to[n];
    // Quotes come off first, so a quoted number is read like a plain one; a caller to whom the
    // difference matters must look at the raw field.
    Unquote(from, to);
    return ParseWholeDecimal(from, static_cast<size_t>(to - from), value);
}

bool FieldText(const Fields &fields, size_t n, char *out, size_t size) {
    if (n >= fields.count) return false;
    const char *from = fields.from[n];
    const char *to = fields.to[n];
    Unquote(from, to);
    // An empty field counts as no text, and out is then left as it was.
    if (from == to) return false;
    CopyPhoneText(out, size, from, to);
    return true;
}

bool InRange(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

}  // namespace

void CopyPhoneText(char *out, size_t size, const char *from, const char *to) {
    if (size == 0) return;
    size_t n = 0;
    for (const char *at = from; at < to && n + 1 < size; ++at) {
        // Unsigned, so that bytes from 0x80 up, negative where char is signed, are not taken for
        // control characters; they pass unchanged.
        const auto byte = static_cast<unsigned char>(*at);
        out[n++] = byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte);
    }
    // The loop stops at n = size - 1 at the latest, so at least one zero is written here, and no
    // old bytes stay in the rest of the field.
    std::memset(out + n, 0, size - n);
}

bool ParseInformationText(const char *answer, size_t length, const char *command,
                          const char *prefix, char *out, size_t size) {
    Lines lines(answer, length);
    const char *from;
    const char *to;
    while (lines.Next(from, to)) {
        if (IsEcho(from, to, command) || IsFinalLine(from, to)) continue;
        // The command's own prefix may start with '+' too, so it must be tested before the rule
        // that skips '+' lines.
        if (StartsWith(from, to, prefix)) {
            from += std::strlen(prefix);
        } else if (*from == '+') {
            continue;  // an unsolicited line that came in between
        }
        Unquote(from, to);
        // The first candidate line decides: with nothing left between its quotes the search ends,
        // and later lines are not tried.
        if (from == to) return false;
        CopyPhoneText(out, size, from, to);
        return true;
    }
    return false;
}

bool ParseRevision(const char *answer, size_t length, const char *command, char *out, size_t size) {
    if (!ParseInformationText(answer, length, command, "+CGMR:", out, size)) return false;
    const size_t textLength = std::strlen(out);
    if (!StartsWithIgnoringCase(out, out + textLength, "REVISION:")) return true;
    // 9 is the length of "REVISION:". "Revision: 1.20" becomes "1.20", moved to the front with
    // memmove because the two ranges can overlap.
    const char *from = out + 9;
    const char *to = out + textLength;
    Trim(from, to);
    // out still holds the bare label here, so the return value, not out, tells whether there is a
    // revision.
    if (from == to) return false;
    const size_t rest = static_cast<size_t>(to - from);
    std::memmove(out, from, rest);
    std::memset(out + rest, 0, size - rest);
    return true;
}

bool ParseOwnNumber(const char *answer, size_t length, char *out, size_t size) {
    PrefixedLines lines(answer, length, "+CNUM:");
    const char *from;
    const char *to;
    while (lines.Next(from, to)) {
        // Field 1 is the number even when the name before it holds a comma, as Split respects
        // quotes: "Home, 2","12345",129 gives 12345. A line with an empty number moves the search
        // on to the next one.
        if (FieldText(Split(from, to), 1, out, size)) return true;
    }
    return false;
}

bool ParseSignal(const char *answer, size_t length, int32_t &rssi, int32_t &ber) {
    const char *from;
    const char *to;
    if (!FindLine(answer, length, "+CSQ:", from, to)) return false;
    const Fields fields = Split(from, to);
    int32_t first;
    int32_t second;
    // " 17,99" gives 17 and 99. Both go into locals first, so a failure leaves rssi and ber as
    // they were; a third field fails the whole answer.
    if (fields.count != 2 || !FieldNumber(fields, 0, first) || !FieldNumber(fields, 1, second)) {
        return false;
    }
    rssi = first;
    ber = second;
    return true;
}

bool ParseRegistration(const char *answer, size_t length, int32_t &stat) {
    PrefixedLines lines(answer, length, "+CREG:");
    const char *from;
    const char *to;
    while (lines.Next(from, to)) {
        // The answer's form: <n>,<stat> both plain numbers. An unsolicited "+CREG: <stat>" or
        // "+CREG: <stat>,"<lac>","<ci>"" has a quoted second field or none.
        const Fields fields = Split(from, to);
        int32_t mode;
        int32_t value;
        // The raw field is searched for a quote because FieldNumber would strip it: a quoted area
        // code such as "0005" could otherwise pass for a stat.
        if (fields.count < 2 || std::memchr(fields.from[1], '"', fields.to[1] - fields.from[1]) ||
            !FieldNumber(fields, 0, mode) || !FieldNumber(fields, 1, value)) {
            continue;
        }
        // A line of the right form with a stat out of range ends the search; later lines are not
        // tried and stat keeps its old value.
        if (!InRange(value, 0, 5)) return false;
        stat = value;
        return true;
    }
    return false;
}

bool ParseOperator(const char *answer, size_t length, char *out, size_t size, int32_t &format) {
    const char *from;
    const char *to;
    if (!FindLine(answer, length, "+COPS:", from, to)) return false;
    const Fields fields = Split(from, to);
    int32_t value;
    // The format is checked before out is written and assigned only after the name is found, so a
    // false return changes neither output.
    if (!FieldNumber(fields, 1, value) || !InRange(value, 0, 2)) return false;
    if (!FieldText(fields, 2, out, size)) return false;
    format = value;
    return true;
}

bool ParseBattery(const char *answer, size_t length, int32_t &charging, int32_t &level) {
    const char *from;
    const char *to;
    if (!FindLine(answer, length, "+CBC:", from, to)) return false;
    const Fields fields = Split(from, to);
    int32_t state;
    int32_t percent;
    // Only the level has a range here; the charging state goes out as the phone sent it. " 0,85"
    // gives 0 and 85, and further fields are ignored.
    if (!FieldNumber(fields, 0, state) || !FieldNumber(fields, 1, percent) ||
        !InRange(percent, 0, 100)) {
        return false;
    }
    charging = state;
    level = percent;
    return true;
}

}  // namespace tarvo
