// The 32 numbered slots of the bridge.
#ifndef TARVO_BRIDGE_SLOT_TABLE_H
#define TARVO_BRIDGE_SLOT_TABLE_H

#include <cstdint>

namespace tarvo::bridge {

struct BridgeObject;

inline constexpr uint32_t kSlotCount = 32;

// The object of an open slot; null for an empty slot and for every number of 32 or more.
BridgeObject *slotObject(uint32_t slot);

// Enters an object in a slot (null empties it). The slot number must be below kSlotCount.
void setSlotObject(uint32_t slot, BridgeObject *object);

}  // namespace tarvo::bridge

#endif  // TARVO_BRIDGE_SLOT_TABLE_H
