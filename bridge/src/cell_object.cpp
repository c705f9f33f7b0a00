#include "cell_object.h"

#include <new>

#include "bridge_object.h"
#include "cell_object_callback.h"
#include "cell_object_dispatcher.h"
#include "slot_table.h"

namespace tarvo::bridge {
namespace {

// Stops the dispatcher of an object that no callback can reach any more, frees the queued
// notifications without delivering them, then the object with its event and lock, and
// empties the slot.
void releaseObject(uint32_t slot, BridgeObject *object) {
    switch (stopDispatcher(*object)) {
        case DispatcherStop::Joined:
            freeQueuedNodes(*object);
            delete object;
            break;
        case DispatcherStop::LeftToFree:
            break;
    }
    setSlotObject(slot, nullptr);
}

}  // namespace

int32_t initializeCellObject(uint32_t slot, const char *portName, const char *trafficLogPath,
                             Receiver window, uint32_t message) {
    if (slot >= kSlotCount) return 0;
    if (slotObject(slot) != nullptr) return 0;

    // The lock and the wake-up event come with the object; the slot counts as taken from here.
    auto *object = new (std::nothrow) BridgeObject{};
    if (object == nullptr) return 0;
    setSlotObject(slot, object);
    object->window = window;
    object->message = message;

    if (!startDispatcher(*object)) {
        delete object;
        setSlotObject(slot, nullptr);
        return 0;
    }

    // The driver's monitor thread may call back before InitializeCell returns; the queue and
    // the dispatcher are ready for it, and the callback does not use the context.
    CellHandle context = InitializeCell(portName, trafficLogPath, CellObjectCallback, object);
    if (context != nullptr) {
        object->context = context;
        setSlotContext(slot, context);
        return 1;
    }

    // No driver context, so no callback can come any more; nothing queued is delivered.
    releaseObject(slot, object);
    return 0;
}

void invalidateCellObject(uint32_t slot) {
    BridgeObject *object = slotObject(slot);
    if (object == nullptr) return;

    // Forwarders find no context from here on; one that has it already gets a closed handle.
    setSlotContext(slot, nullptr);
    // When InvalidateCell returns the driver's monitor thread has ended, so no callback can
    // reach the object while it is torn down.
    InvalidateCell(object->context);
    object->context = nullptr;

    releaseObject(slot, object);
}

void invalidateAllCellObjects() {
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) invalidateCellObject(slot);
}

}  // namespace tarvo::bridge
