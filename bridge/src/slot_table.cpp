#include "slot_table.h"

#include <atomic>

namespace tarvo::bridge {
namespace {

// No lock: a slot is opened and released from one thread at a time. Constant-initialised to
// all empty and without a destructor, so it is still intact when the unload releases the open
// slots. Atomic, since forwarders on other threads may read a slot while it changes.
constinit std::atomic<BridgeObject *> slotTable[kSlotCount] = {};
constinit std::atomic<CellHandle> slotContexts[kSlotCount] = {};

}  // namespace

BridgeObject *slotObject(uint32_t slot) {
    if (slot >= kSlotCount) return nullptr;
    return slotTable[slot].load();
}

void setSlotObject(uint32_t slot, BridgeObject *object) {
    slotTable[slot].store(object);
}

CellHandle slotContext(uint32_t slot) {
    if (slot >= kSlotCount) return nullptr;
    return slotContexts[slot].load();
}

void setSlotContext(uint32_t slot, CellHandle context) {
    slotContexts[slot].store(context);
}

}  // namespace tarvo::bridge
