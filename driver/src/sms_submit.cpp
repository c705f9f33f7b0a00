// Sending messages: "AT+CMGS=<octets>", the prompt, the PDU and Ctrl-Z, once for a short
// message and once a part for a long one.
#include <chrono>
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

// Submits one PDU; the caller holds the lock. True when the phone took it.
bool Submit(CellContext &cell, const SmsPdu &pdu, int32_t *reference) {
    char pduText[kPduTextSize];
    EncodePdu(pdu, pduText);
    const auto pduLength = static_cast<int32_t>(std::strlen(pduText));
    char command[128];
    // The count leaves out the service-centre octet that leads the PDU.
    std::snprintf(command, sizeof command, "AT+CMGS=%d\r", pduLength / 2 - 1);
    if (ExecCommand(*cell.link, command, nullptr, 0, kPromptOrError, kPromptTimeoutMs,
                    kPromptTimeoutMs) != ResultPrompt) {
        return false;
    }
    if (!cell.link->dialogue.SendText(pduText, pduLength, kPduWriteTimeoutMs)) return false;

    char answer[128];
    size_t received = 0;
    if (ExecCommand(*cell.link, nullptr, answer, sizeof answer, kOkOrError, kFinalAnswerTimeoutMs,
                    kPromptTimeoutMs, &received) != ResultOk) {
        return false;
    }
    if (reference != nullptr) *reference = ParseReference(answer, received);
    return true;
}

}  // namespace

int32_t SendMessage(CellContext &cell, const char *number, int32_t report, int32_t validity,
                    const char *text, int32_t *reference) {
    if (cell.callState.load() != kNoCall) return 0;
    SmsPdu pdu;
    FillSubmitPdu(pdu, number != nullptr ? number : "", report, validity,
                  text != nullptr ? text : "");
    std::lock_guard<CellLock> guard(cell.lock);
    return Submit(cell, pdu, reference) ? 1 : 0;
}

int32_t SendLongMessage(CellContext &cell, const char *number, int32_t report, int32_t validity,
                        const char *text, int32_t *references, int32_t *sent) {
    if (sent != nullptr) *sent = 0;
    if (references != nullptr) {
        for (int n = 0; n < kMaxSubmitParts; ++n) references[n] = 0;
    }
    if (cell.callState.load() != kNoCall) return 0;
    if (number == nullptr) number = "";
    if (text == nullptr) text = "";
    const SubmitPlan plan = PlanSubmit(text);
    if (plan.parts == 0) return 0;  // longer than 8 parts: nothing goes

    std::lock_guard<CellLock> guard(cell.lock);
    if (cell.callState.load() != kNoCall) return 0;
    // Every long message gets a reference of its own, so that the receiver cannot mix the
    // parts of two; a short one goes without a header, as CellMessage sends it.
    const uint8_t concatenation = cell.NextConcatenationReference();
    for (int part = 1; part <= plan.parts; ++part) {
        SmsPdu pdu;
        if (!FillSubmitPart(pdu, number, report, validity, text, concatenation, part)) return 0;
        int32_t reference = 0;
        if (!Submit(cell, pdu, &reference)) return 0;
        if (references != nullptr) references[part - 1] = reference;
        if (sent != nullptr) *sent = part;
    }
    return 1;
}

}  // namespace tarvo
