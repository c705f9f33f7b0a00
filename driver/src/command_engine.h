// One AT command transaction: write the command, then read the answer byte by byte until a
// final result code of the accepted set arrives or the phone stays silent too long.
#pragma once

#include <cstddef>
#include <cstdint>

#include "serial_link.h"

namespace tarvo {

// The final result codes a transaction may wait for, one bit each.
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

// Final result codes are whole lines (see line_scanner.h): "ERROR" stands also for the lines
// "+CME ERROR: <err>" and "+CMS ERROR: <err>" of phones with extended error reports, and "NO
// ANSWER" has a bit of its own beyond the ten of the table. ResultLineEnd is any line ended by
// carriage return and line feed; ResultPrompt the "> " at a line's start that asks for text.
inline constexpr int32_t ResultNoAnswer = 1024;

inline constexpr int32_t kOkOrError = ResultOk | ResultError;          // every command but one
inline constexpr int32_t kPromptOrError = ResultError | ResultPrompt;  // "AT+CMGS=<n>\r"

inline constexpr int32_t ExecSetupFailed = -1;  // the port's time-outs could not be set
inline constexpr int32_t ExecWriteFailed = -2;  // the port took no byte of the command
// Silence before any accepted code, or the command's own final code outside the accepted set.
inline constexpr int32_t ExecNoResult = -3;
// The dialogue could not be brought in step (an earlier answer may still come, unrecognised):
// nothing was written.
inline constexpr int32_t ExecOutOfStep = -4;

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

// command: sent unchanged once the dialogue is in step (Dialogue::Settle; ExecOutOfStep, with
// nothing written, when it cannot be brought in step in time), or none (or empty) to only read
// on: the rest of the answer of a command that showed its prompt and got its text.
// response: zero-filled, then receives at most responseSize - 1 bytes of the command's own
// answer: the answer of a check given up before and unsolicited lines ("RING", "+CMTI: ...",
// a call's "NO CARRIER" ...) are not in it, unless the command asks for such lines itself.
// Ends on the command's own final code: with that code when it is in the accepted set, else
// with ExecNoResult. readTimeoutMs bounds the silence before each byte, AnswerDeadlineMs() the
// whole answer; a transaction that reaches either fails with ExecNoResult, and its command's answer
// is owed. An OK that the dialogue cannot prove the command's own (see Dialogue::Confirm) also
// gives ExecNoResult, with the response empty. A "> " prompt that the set does not accept is
// answered with ESC. Returns the accepted code that ended the transaction, or a negative Exec*
// value; ExecSetupFailed also when the link is closing (nothing is sent). Bytes after the final
// code stay on the port. Every byte read is shown to the link's announcement scanner. received,
// when given, gets the number of bytes stored in response: an answer may hold a zero byte, so
// parsers go by this length. purpose: Dialogue::Purpose::HangUp writes the command whatever the
// dialogue's state.
int32_t ExecCommand(SerialLink &link, const char *command, char *response, size_t responseSize,
                    int32_t accepted, int32_t readTimeoutMs, int32_t writeTimeoutMs,
                    size_t *received = nullptr,
                    Dialogue::Purpose purpose = Dialogue::Purpose::Command);

}  // namespace tarvo
