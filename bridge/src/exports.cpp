// The bridge's C interface: each export finds the slot's object and calls the internals or
// the driver export of the same verb. No exception crosses this layer.
#include "bridge_object.h"
#include "cell_object.h"
#include "slot_table.h"
#include "tarvo/tarvo_help.h"

namespace {

// The driver context of an open slot, or none. A slot that is still being opened counts as
// taken but has no context yet: a call on it is refused like one on an empty slot.
CellHandle openContext(uint32_t slot) {
    return tarvo::bridge::slotContext(slot);
}

}  // namespace

extern "C" {

int32_t InitializeCellObject(uint32_t slot, const char *portName, const char *trafficLogPath,
                             tarvo::bridge::Receiver window, uint32_t message) {
    // Without a receiver every notification of the slot would be lost.
    if (window == nullptr) return 0;
    try {
        return tarvo::bridge::initializeCellObject(slot, portName, trafficLogPath, window, message);
    } catch (...) {
        return 0;
    }
}

void InvalidateCellObject(uint32_t slot) {
    try {
        tarvo::bridge::invalidateCellObject(slot);
    } catch (...) {
        // Nothing in the release is expected to throw; the boundary stays closed regardless.
    }
}

int32_t CellObjectDial(uint32_t slot, const char *number) {
    CellHandle cell = openContext(slot);
    return cell != nullptr ? CellDial(cell, number) : 0;
}

int32_t CellObjectDtmf(uint32_t slot, int32_t tone, int32_t duration) {
    CellHandle cell = openContext(slot);
    return cell != nullptr ? CellDtmf(cell, tone, duration) : 0;
}

int32_t CellObjectHup(uint32_t slot) {
    CellHandle cell = openContext(slot);
    return cell != nullptr ? CellHup(cell) : 0;
}

int32_t CellObjectMute(uint32_t slot, int32_t mute) {
    CellHandle cell = openContext(slot);
    return cell != nullptr ? CellMute(cell, mute) : 0;
}

int32_t CellObjectSpVolume(uint32_t slot, uint32_t level) {
    CellHandle cell = openContext(slot);
    return cell != nullptr ? CellSpVolume(cell, level) : 0;
}

int32_t CellObjectMessage(uint32_t slot, const char *number, int32_t report, int32_t validity,
                          const char *text, int32_t *reference) {
    if (number == nullptr || text == nullptr) return 0;
    CellHandle cell = openContext(slot);
    return cell != nullptr ? CellMessage(cell, number, report, validity, text, reference) : 0;
}

int32_t CellObjectSmsMemory(uint32_t slot, int32_t storage, StorageInfo *info) {
    CellHandle cell = openContext(slot);
    return cell != nullptr ? CellSmsMemory(cell, storage, info) : 0;
}

int32_t CellObjectReadSms(uint32_t slot, int32_t storage, int32_t index, SmsRecord *record) {
    CellHandle cell = openContext(slot);
    return cell != nullptr ? CellReadSms(cell, storage, index, record) : 0;
}

int32_t CellObjectDeleteSms(uint32_t slot, int32_t storage, int32_t index) {
    CellHandle cell = openContext(slot);
    return cell != nullptr ? CellDeleteSms(cell, storage, index) : 0;
}

int32_t CellObjectPhoneStatus(uint32_t slot, PhoneStatus *status) {
    CellHandle cell = openContext(slot);
    return cell != nullptr ? CellPhoneStatus(cell, status) : 0;
}

int32_t CellObjectCommand(uint32_t slot, const char *command, char *answer, uint32_t answerSize,
                          int32_t timeoutMs) {
    if (answer != nullptr && answerSize != 0) answer[0] = '\0';
    CellHandle cell = openContext(slot);
    return cell != nullptr ? CellCommand(cell, command, answer, answerSize, timeoutMs) : 0;
}

int32_t CellObjectCancelCommand(uint32_t slot) {
    CellHandle cell = openContext(slot);
    return cell != nullptr ? CellCancelCommand(cell) : 0;
}

int32_t CellObjectLongMessage(uint32_t slot, const char *number, int32_t report, int32_t validity,
                              const char *text, int32_t *references, int32_t *sent) {
    if (sent != nullptr) *sent = 0;
    if (number == nullptr || text == nullptr) return 0;
    CellHandle cell = openContext(slot);
    return cell != nullptr ? CellLongMessage(cell, number, report, validity, text, references, sent)
                           : 0;
}

int32_t CellObjectJoinMessages(uint32_t slot, int32_t join) {
    CellHandle cell = openContext(slot);
    return cell != nullptr ? CellJoinMessages(cell, join) : 0;
}

int32_t CellObjectReadSmsPart(uint32_t slot, int32_t storage, int32_t index, SmsRecord *record,
                              SmsPartInfo *part) {
    CellHandle cell = openContext(slot);
    return cell != nullptr ? CellReadSmsPart(cell, storage, index, record, part) : 0;
}

}  // extern "C"
