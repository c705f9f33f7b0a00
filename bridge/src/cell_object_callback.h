// The driver callback of every open slot.
#ifndef TARVO_BRIDGE_CELL_OBJECT_CALLBACK_H
#define TARVO_BRIDGE_CELL_OBJECT_CALLBACK_H

#include <cstdint>

namespace tarvo::bridge {

// Given to InitializeCell with the slot's BridgeObject as user data. Runs on the driver's
// monitor thread (and on the thread calling CellHup) with the driver's context lock held, so
// it only copies the notification into a node, queues it and wakes the dispatcher; it never
// calls the receiver and never waits for another thread.
void CellObjectCallback(int32_t event, intptr_t param, void *userData);

}  // namespace tarvo::bridge

#endif  // TARVO_BRIDGE_CELL_OBJECT_CALLBACK_H
