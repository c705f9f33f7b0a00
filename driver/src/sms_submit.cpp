// Sending one short message: "AT+CMGS=<octets>", the prompt, the PDU and Ctrl-Z.
#include <cstdio>
#include <cstring>

#include "answers.h"
#include "command_engine.h"
#include "operations.h"
#include "pdu_codec.h"

namespace tarvo {
namespace {

constexpr int32_t kPromptTimeoutMs = 2000;
constexpr int32_t kPduWriteTimeoutMs = 200;
constexpr int32_t kFinalAnswerTimeoutMs = 6000;

// The number after "+CMGS:", or 0 when the answer has none.
int32_t ParseReference(const char *answer, size_t length) {
    int32_t reference = 0;
    return ParseMessageReference(answer, length, reference) ? reference : 0;
}

}  // namespace

int32_t SendMessage(CellContext &cell, const char *number, int32_t report, int32_t validity,
                    const char *text, int32_t *reference) {
    if (cell.callState.load() != kNoCall) return 0;

    SmsPdu pdu;
    FillSubmitPdu(pdu, number != nullptr ? number : "", report, validity,
                  text != nullptr ? text : "");
    char pduText[kPduTextSize];
    EncodePdu(pdu, pduText);
    const auto pduLength = static_cast<int32_t>(std::strlen(pduText));
    char command[128];
    // The count leaves out the service-centre octet that leads the PDU.
    std::snprintf(command, sizeof command, "AT+CMGS=%d\r", pduLength / 2 - 1);

    std::lock_guard<CellLock> guard(cell.lock);
    if (ExecCommand(*cell.link, command, nullptr, 0, kPromptOrError, kPromptTimeoutMs,
                    kPromptTimeoutMs) != ResultPrompt) {
        return 0;
    }
    if (!cell.link->dialogue.SendText(pduText, pduLength, kPduWriteTimeoutMs)) return 0;

    char answer[128];
    size_t received = 0;
    if (ExecCommand(*cell.link, nullptr, answer, sizeof answer, kOkOrError, kFinalAnswerTimeoutMs,
                    kPromptTimeoutMs, &received) != ResultOk) {
        return 0;
    }
    if (reference != nullptr) *reference = ParseReference(answer, received);
    return 1;
}

}  // namespace tarvo
