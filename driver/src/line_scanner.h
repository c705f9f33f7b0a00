// Follows the phone's output line by line and says where a final result code ends, where the
// "> " prompt for a message's text appears, and which lines hold the value the dialogue check
// asks for. A final code is a whole line ended by carriage return and line feed: "OK" inside
// "BOOK" or "OKI" is none. A line begins at the stream's start or after a carriage return or
// line feed. Fixed state: only the first bytes of a line are kept, whatever its length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

enum class FinalCode : uint8_t {
    None,
    Ok,          // "OK"
    Error,       // "ERROR", or a line "+CME ERROR: <err>" or "+CMS ERROR: <err>"
    Busy,        // "BUSY"
    NoCarrier,   // "NO CARRIER"
    NoDialtone,  // "NO DIALTONE"
    NoDialTone,  // "NO DIAL TONE"
    NoAnswer,    // "NO ANSWER"
    Connect,     // "CONNECT" and "CONNECT <text>"
    Vcon,        // "VCON"
};

inline constexpr size_t kFinalCodeKinds = 10;

// The final codes a command other than a dial ends with.
constexpr bool EndsCommand(FinalCode code) {
    return code == FinalCode::Ok || code == FinalCode::Error;
}

struct LineEvent {
    enum class Kind : uint8_t {
        None,     // the byte is inside a line
        LineEnd,  // the byte ended a line that is no final code
        Final,    // the byte ended a final code's line
        Prompt,   // the byte completed "> " at a line's start
    };
    Kind kind = Kind::None;
    FinalCode code = FinalCode::None;
    // LineEnd: the line held the check's value alone.
    bool checkValue = false;
    // Final: the last line with text before this one held the check's value alone.
    bool afterCheckValue = false;
};

class LineScanner {
  public:
    // The value of S3 (the line end character), which the dialogue check "ATS3?" asks for:
    // V.250 has it answered as "013", some phones write "13".
    static constexpr int32_t kCheckValue = 13;

    LineEvent Feed(char byte);
    void Reset() { *this = LineScanner{}; }

  private:
    static constexpr size_t kHeadMax = 16;

    LineEvent EndLine(bool crlf);
    FinalCode Classify() const;
    bool IsCheckValue() const;
    void StartLine() {
        length_ = 0;
        prompt_ = false;
    }

    char head_[kHeadMax] = {};
    size_t length_ = 0;        // bytes of the line so far (only kHeadMax kept)
    bool carriage_ = false;    // the last byte was a carriage return that ended the line
    bool prompt_ = false;      // the prompt has been seen on this line
    bool afterValue_ = false;  // the last line with text held the check's value
};

}  // namespace tarvo
