// The driver's C interface: each export turns the handle into the context and calls the
// C++ internals. No exception crosses this layer: a failure is the export's 0 (or none).
#include "cell_context.h"
#include "context_registry.h"
#include "operations.h"
#include "tarvo/tarvo.h"

namespace {

// A handle that is not live (closed, closing, or never given out) does nothing. The scope
// counts the export as running on the context, and finishes a close that one of its
// notifications asked for once the operation has returned.
template <typename Operation>
int32_t Guarded(CellHandle handle, Operation operation) noexcept {
    CellContext *cell = tarvo::AcquireCell(handle);
    if (cell == nullptr) return 0;
    tarvo::ExportScope scope(*cell);
    if (cell->lineLost.load()) return 0;
    try {
        return operation(*cell);
    } catch (...) {
        return 0;
    }
}

}  // namespace

extern "C" {

CellHandle InitializeCell(const char *portName, const char *trafficLogPath, CellCallback callback,
                          void *userData) {
    try {
        return tarvo::OpenCell(portName, trafficLogPath, callback, userData);
    } catch (...) {
        return nullptr;
    }
}

void InvalidateCell(CellHandle cell) {
    if (cell == nullptr) return;
    try {
        tarvo::CloseCell(cell);
    } catch (...) {
        // Nothing leaves the driver; a close that failed half-way leaves the context behind.
    }
}

int32_t CellDial(CellHandle cell, const char *number) {
    return Guarded(cell, [&](CellContext &c) { return tarvo::Dial(c, number); });
}

int32_t CellDtmf(CellHandle cell, int32_t tone, int32_t duration) {
    return Guarded(cell, [&](CellContext &c) { return tarvo::Dtmf(c, tone, duration); });
}

int32_t CellHup(CellHandle cell) {
    return Guarded(cell, [&](CellContext &c) { return tarvo::HangUp(c); });
}

int32_t CellMute(CellHandle cell, int32_t mute) {
    return Guarded(cell, [&](CellContext &c) { return tarvo::Mute(c, mute); });
}

int32_t CellSpVolume(CellHandle cell, uint32_t level) {
    return Guarded(cell, [&](CellContext &c) { return tarvo::SetSpeakerVolume(c, level); });
}

int32_t CellMessage(CellHandle cell, const char *number, int32_t report, int32_t validity,
                    const char *text, int32_t *reference) {
    // A missing number or text is a caller's mistake, not an empty one: nothing goes to an
    // empty address. An empty text stays an empty text.
    if (number == nullptr || text == nullptr) return 0;
    return Guarded(cell, [&](CellContext &c) {
        return tarvo::SendMessage(c, number, report, validity, text, reference);
    });
}

int32_t CellSmsMemory(CellHandle cell, int32_t storage, StorageInfo *info) {
    return Guarded(cell, [&](CellContext &c) { return tarvo::SmsMemory(c, storage, info); });
}

int32_t CellReadSms(CellHandle cell, int32_t storage, int32_t index, SmsRecord *record) {
    return Guarded(cell, [&](CellContext &c) { return tarvo::ReadSms(c, storage, index, record); });
}

int32_t CellDeleteSms(CellHandle cell, int32_t storage, int32_t index) {
    return Guarded(cell, [&](CellContext &c) { return tarvo::DeleteSms(c, storage, index); });
}

int32_t CellPhoneStatus(CellHandle cell, PhoneStatus *status) {
    return Guarded(cell, [&](CellContext &c) { return tarvo::QueryPhoneStatus(c, status); });
}

int32_t CellCommand(CellHandle cell, const char *command, char *answer, uint32_t answerSize,
                    int32_t timeoutMs) {
    if (answer != nullptr && answerSize != 0) answer[0] = '\0';
    return Guarded(cell, [&](CellContext &c) {
        return tarvo::SendCommand(c, command, answer, answerSize, timeoutMs);
    });
}

// Not Guarded: it neither waits for the line nor counts as an export that the monitor steps
// aside for; holding the context keeps it from being freed meanwhile.
int32_t CellCancelCommand(CellHandle handle) {
    CellContext *cell = tarvo::AcquireCell(handle);
    if (cell == nullptr) return 0;
    int32_t result = 0;
    try {
        result = tarvo::CancelCommand(*cell);
    } catch (...) {
        result = 0;
    }
    tarvo::ReleaseCell(cell);
    return result;
}

int32_t CellLongMessage(CellHandle cell, const char *number, int32_t report, int32_t validity,
                        const char *text, int32_t *references, int32_t *sent) {
    if (sent != nullptr) *sent = 0;
    if (number == nullptr || text == nullptr) return 0;
    return Guarded(cell, [&](CellContext &c) {
        return tarvo::SendLongMessage(c, number, report, validity, text, references, sent);
    });
}

int32_t CellJoinMessages(CellHandle cell, int32_t join) {
    return Guarded(cell, [&](CellContext &c) { return tarvo::JoinMessages(c, join); });
}

int32_t CellReadSmsPart(CellHandle cell, int32_t storage, int32_t index, SmsRecord *record,
                        SmsPartInfo *part) {
    return Guarded(cell,
                   [&](CellContext &c) { return tarvo::ReadSms(c, storage, index, record, part); });
}

}  // extern "C"
