#include "slot_table.h"

namespace tarvo::bridge {
namespace {

// No lock: calls that concern one slot come from one thread at a time, and no export runs
// for a slot while it is being opened or released. Constant-initialised to all empty and
// without a destructor, so it is still intact when the unload releases the open slots.
constinit BridgeObject *slotTable[kSlotCount] = {};

}  // namespace

BridgeObject *slotObject(uint32_t slot) {
    if (slot >= kSlotCount) return nullptr;
    return slotTable[slot];
}

void setSlotObject(uint32_t slot, BridgeObject *object) {
    slotTable[slot] = object;
}

}  // namespace tarvo::bridge
