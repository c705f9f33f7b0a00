// One AT command transaction: write the command, then read the answer byte by byte until a
// final result code of the accepted set arrives or the phone stays silent too long.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matcher.h"
#include "serial_link.h"

namespace tarvo {

// Bit n stands for entry n of kResultCodes.
enum ResultCode : int32_t {
    ResultOk = 1,
    ResultError = 2,
    ResultVcon = 4,
    ResultConnect = 8,
    ResultLineEnd = 16,
    ResultNoCarrier = 32,
    ResultNoDialtone = 64,
    ResultNoDialTone = 128,
    ResultBusy = 256,
    ResultPrompt = 512,
};

// The order is also the order in which the codes are tried on each byte.
inline constexpr Pattern kResultCodes[10] = {
    MakePattern("OK\r\n"),
    MakePattern("ERROR\r\n"),
    MakePattern("VCON\r\n"),
    MakePattern("CONNECT\r\n"),
    MakePattern("\r\n"),
    MakePattern("NO CARRIER\r\n"),
    MakePattern("NO DIALTONE\r\n"),
    MakePattern("NO DIAL TONE\r\n"),
    MakePattern("BUSY\r\n"),
    MakePattern("\r\n> "),
};

// Extended error reports: phones refuse many commands with "+CMS ERROR: <err>" (message
// service: an empty location, a storage or a submission refused) or "+CME ERROR: <err>"
// (equipment) in place of "ERROR", numeric or as text. When ResultError is accepted, a line
// that starts with one of these prefixes ends the transaction as ResultError at its "\r\n",
// even if its text happens to end in another code such as "OK". Only a line start counts:
// "X+CMS ERROR: 1" inside a line passes unnoticed, as does "+CMS ERRORS" (no colon).
inline constexpr Pattern kErrorReportPrefixes[2] = {
    MakePattern("+CMS ERROR:"),
    MakePattern("+CME ERROR:"),
};

inline constexpr int32_t kOkOrError = ResultOk | ResultError;          // every command but one
inline constexpr int32_t kPromptOrError = ResultError | ResultPrompt;  // "AT+CMGS=<n>\r"

inline constexpr int32_t ExecSetupFailed = -1;  // the port's time-outs could not be set
inline constexpr int32_t ExecWriteFailed = -2;  // the port took no byte of the command
inline constexpr int32_t ExecNoResult = -3;     // silence before any accepted code

// The received bytes that the traffic log shows of one transaction.
inline constexpr size_t kLoggedAnswerBytes = 512;

// Reading an answer takes at most this many read time-outs in all. A phone that keeps sending
// other bytes (one a second, or rings and garbage without end) would otherwise hold the
// transaction, and with it the context's lock, for ever. A real answer arrives well inside
// it: the phone may be silent for one read time-out before answering, and the whole answer
// at 115200 bit/s takes milliseconds.
inline constexpr int32_t kAnswerTimeoutFactor = 2;

// The longest a transaction reads: kAnswerTimeoutFactor read time-outs (a time-out of 0
// counts as the serial link's bound for it).
int32_t AnswerDeadlineMs(int32_t readTimeoutMs);

// Before a command goes out. Bytes waiting on the line are no answer to it: they are read and
// given to the link's unsolicited handling, waiting kSettleMs after the last byte for the rest
// of a burst, kDrainMaxMs at most. Then, when the last transaction ended without its final code
// (its answer may still come), the dialogue is brought back in step: the probe "ATS3?" is sent
// and everything up to its answer, the value 13 and its final code, is handled as the phone's
// own output. The probe's answer is waited for kResyncMs; if it comes later, the next
// transaction passes over it before its own answer, and if it never comes (the transaction
// ends in silence), the command after sends another. Neither happens while the unsolicited
// handling is busy (a command from inside one of its notifications). For a write whose answer
// no transaction reads (a dial), an unanswered probe is given up at once. Returns whether the
// dialogue is in step.
inline constexpr int32_t kSettleMs = 20;  // USB serial adapters pass bytes on every 16 ms
inline constexpr int32_t kDrainMaxMs = 100;
inline constexpr int32_t kResyncMs = 500;
inline constexpr char kResyncProbe[] = "ATS3?\r";
bool PrepareForCommand(SerialLink &link, bool answerRead = true);

// command: sent unchanged, or none (or empty) to only read. response: zero-filled, then
// receives at most responseSize - 1 bytes. Ends on an accepted code of kResultCodes or, when
// ResultError is accepted, at the end of an extended error report (kErrorReportPrefixes).
// readTimeoutMs bounds the silence before each byte, AnswerDeadlineMs() the whole answer; a
// transaction that reaches either fails with ExecNoResult, and leaves the link out of step. A
// command is preceded by PrepareForCommand. Returns the accepted code that ended the
// transaction, or a negative Exec* value; ExecSetupFailed also when the link is closing (nothing is
// sent). Bytes after the final code stay on the port. Every byte read is shown to the link's
// announcement scanner. received, when given, gets the number of bytes stored in response: an
// answer may hold a zero byte, so parsers go by this length.
int32_t ExecCommand(SerialLink &link, const char *command, char *response, size_t responseSize,
                    int32_t accepted, int32_t readTimeoutMs, int32_t writeTimeoutMs,
                    size_t *received = nullptr);

}  // namespace tarvo
