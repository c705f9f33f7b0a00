// Follows the phone's output line by line and says what each line is: a final result code, the
// "> " prompt for a message's text, the value a dialogue check asks for, an unsolicited line, or
// text. A final code is a whole line ended by carriage return and line feed: "OK" inside "BOOK"
// or "OKI" is none. A line begins at the stream's start or after a carriage return or line feed.
// Fixed state: only the first bytes of a line are kept, whatever its length. What a line means
// for the dialogue (whose answer it is) is the dialogue's business, not the scanner's.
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

// The codes that end a call: after a dial, or by themselves while a call is up.
constexpr bool EndsCall(FinalCode code) {
    return code == FinalCode::Busy || code == FinalCode::NoCarrier ||
           code == FinalCode::NoDialtone || code == FinalCode::NoDialTone ||
           code == FinalCode::NoAnswer;
}

// The reads the dialogue uses as its check, each answered by a value the driver knows: V.250's
// S3 (the line end character, "013"; some phones write "13") and the message format, which the
// driver sets itself ("+CMGF: 0"; "+CMGF: 1" counts too, should a host have switched it). Not
// every phone answers both with their value: oFono's phonesim answers "ATS3?" with a bare OK.
enum class CheckForm : uint8_t { S3, Cmgf };
inline constexpr size_t kCheckForms = 2;

// Lines a phone sends by itself, which may turn up inside any answer. Each entry of the scanner's
// table names the command whose own answer uses the same prefix: inside that command's answer
// such a line is the answer ("+CREG: 0,1" to "AT+CREG?").
enum class UnsolicitedLine : uint8_t {
    Ring,          // "RING"
    ExtendedRing,  // "+CRING: ..."
    Caller,        // "+CLIP: ..."
    NewMessage,    // "+CMTI: ..."
    Report,        // "+CDSI: ..."
    Network,       // "+CREG: ...", "+CGREG: ...", "+CEREG: ..."
    Other,         // "+CUSD:", "+CCWA:", "+CSSI:", "+CSSU:", "+CIEV:"
};

struct LineEvent {
    enum class Kind : uint8_t {
        None,         // the byte is inside a line
        LineEnd,      // the byte ended a line of text (or an empty line)
        CheckValue,   // the byte ended a line that holds a check's value alone
        Unsolicited,  // the byte ended an unsolicited line
        Final,        // the byte ended a final code's line
        Prompt,       // the byte completed "> " at a line's start
    };
    Kind kind = Kind::None;
    FinalCode code = FinalCode::None;                     // Final
    CheckForm form = CheckForm::S3;                       // CheckValue
    UnsolicitedLine unsolicited = UnsolicitedLine::Ring;  // Unsolicited
    // Unsolicited: the line's entry in the scanner's table, one bit; see OwnedUnsolicited().
    uint16_t prefixBit = 0;
    bool empty = false;  // LineEnd: the line had no text
};

// The unsolicited lines (their prefixBit) that are the command's own answer: "+CREG:" lines to a
// command line that holds "+CREG", and so on. Commands of either letter case.
uint16_t OwnedUnsolicited(const char *command);

class LineScanner {
  public:
    LineEvent Feed(char byte);
    void Reset() { *this = LineScanner{}; }

  private:
    static constexpr size_t kHeadMax = 16;

    LineEvent EndLine(bool crlf) const;
    FinalCode Classify() const;
    bool ClassifyValue(CheckForm &form) const;
    bool ClassifyUnsolicited(LineEvent &event) const;
    void StartLine() {
        length_ = 0;
        prompt_ = false;
    }

    char head_[kHeadMax] = {};
    size_t length_ = 0;      // bytes of the line so far (only kHeadMax kept)
    bool carriage_ = false;  // the last byte was a carriage return that ended the line
    bool prompt_ = false;    // the prompt has been seen on this line
};

}  // namespace tarvo
