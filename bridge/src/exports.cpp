// The bridge's C interface: each export finds the slot's object and calls the internals or
// the driver export of the same verb. No exception crosses this layer.
#include "bridge_object.h"
#include "cell_object.h"
#include "slot_table.h"
#include "tarvo/tarvo_help.h"

using tarvo::bridge::BridgeObject;
using tarvo::bridge::slotObject;

extern "C" {

int32_t InitializeCellObject(uint32_t slot, const char *portName, const char *trafficLogPath,
                             CellWindow *window, uint32_t message) {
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
    BridgeObject *object = slotObject(slot);
    return object != nullptr ? CellDial(object->context, number) : 0;
}

int32_t CellObjectDtmf(uint32_t slot, int32_t tone, int32_t duration) {
    BridgeObject *object = slotObject(slot);
    return object != nullptr ? CellDtmf(object->context, tone, duration) : 0;
}

int32_t CellObjectHup(uint32_t slot) {
    BridgeObject *object = slotObject(slot);
    return object != nullptr ? CellHup(object->context) : 0;
}

int32_t CellObjectMute(uint32_t slot, int32_t mute) {
    BridgeObject *object = slotObject(slot);
    return object != nullptr ? CellMute(object->context, mute) : 0;
}

int32_t CellObjectSpVolume(uint32_t slot, uint32_t level) {
    BridgeObject *object = slotObject(slot);
    return object != nullptr ? CellSpVolume(object->context, level) : 0;
}

int32_t CellObjectMessage(uint32_t slot, const char *number, int32_t report, int32_t validity,
                          const char *text, int32_t *reference) {
    BridgeObject *object = slotObject(slot);
    return object != nullptr
               ? CellMessage(object->context, number, report, validity, text, reference)
               : 0;
}

int32_t CellObjectSmsMemory(uint32_t slot, int32_t storage, StorageInfo *info) {
    BridgeObject *object = slotObject(slot);
    return object != nullptr ? CellSmsMemory(object->context, storage, info) : 0;
}

int32_t CellObjectReadSms(uint32_t slot, int32_t storage, int32_t index, SmsRecord *record) {
    BridgeObject *object = slotObject(slot);
    return object != nullptr ? CellReadSms(object->context, storage, index, record) : 0;
}

int32_t CellObjectDeleteSms(uint32_t slot, int32_t storage, int32_t index) {
    BridgeObject *object = slotObject(slot);
    return object != nullptr ? CellDeleteSms(object->context, storage, index) : 0;
}

}  // extern "C"
