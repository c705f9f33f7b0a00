// The 32 numbered slots of the bridge.
#ifndef TARVO_BRIDGE_SLOT_TABLE_H
#define TARVO_BRIDGE_SLOT_TABLE_H

#include <cstdint>

#include "tarvo/tarvo.h"

namespace tarvo::bridge {

struct BridgeObject;

inline constexpr uint32_t kSlotCount = 32;

// The object of an open slot; null for an empty slot and for every number of 32 or more.
BridgeObject *slotObject(uint32_t slot);

// Enters an object in a slot (null empties it). The slot number must be below kSlotCount.
void setSlotObject(uint32_t slot, BridgeObject *object);

// The driver context of an open slot, for the forwarders: read without touching the object,
// which a release on another thread may be freeing. A forwarder that races the release hands
// the driver a handle that is closing or closed, which the driver refuses at once.
CellHandle slotContext(uint32_t slot);
void setSlotContext(uint32_t slot, CellHandle context);

}  // namespace tarvo::bridge

#endif  // TARVO_BRIDGE_SLOT_TABLE_H
