// Opening and releasing slots.
#ifndef TARVO_BRIDGE_CELL_OBJECT_H
#define TARVO_BRIDGE_CELL_OBJECT_H

#include <cstdint>

#include "receiver.h"

namespace tarvo::bridge {

// Opens a driver context in an empty slot with its queue and dispatcher. Returns 1 when the
// slot was opened; 0 for a number of 32 or more, an open slot (left untouched), or any
// failure, after which the slot is empty and nothing of the attempt remains.
int32_t initializeCellObject(uint32_t slot, const char *portName, const char *trafficLogPath,
                             Receiver window, uint32_t message);

// Releases an open slot: the driver context first, so that no callback reaches the object
// any more, then the dispatcher, the queued notifications (never delivered) and the object.
// Does nothing for an empty slot or a number of 32 or more.
void invalidateCellObject(uint32_t slot);

// Releases every open slot, 0 to 31 in that order; the library's unload does this.
void invalidateAllCellObjects();

}  // namespace tarvo::bridge

#endif  // TARVO_BRIDGE_CELL_OBJECT_H
