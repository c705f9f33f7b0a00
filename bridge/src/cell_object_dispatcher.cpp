#include "cell_object_dispatcher.h"

#include <system_error>

#include "bridge_object.h"
#include "window_delivery.h"

namespace tarvo::bridge {

void CellObjectDispatcher(BridgeObject *object) {
    while (!object->stopRequested.load()) {
        NotificationNode *node = detachHead(*object);
        if (node == nullptr) {
            object->wakeEvent.wait();
            continue;
        }
        sendToWindow(*object, static_cast<uintptr_t>(static_cast<intptr_t>(node->event)),
                     node->param);
        delete node;
    }
    if (object->freedByDispatcher.load()) {
        freeQueuedNodes(*object);
        delete object;
    }
}

bool startDispatcher(BridgeObject &object) {
    beforeDispatcherStarts(object);
    try {
        object.dispatcherThread = std::thread(CellObjectDispatcher, &object);
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

DispatcherStop stopDispatcher(BridgeObject &object) {
    object.stopRequested.store(true);
    object.wakeEvent.signal();
    if (giveUpPendingDelivery(object)) {
        // The thread waits for the handler this call is made from; it sees the flag once that
        // handler returns, and nothing of the object is touched here after the detach.
        object.freedByDispatcher.store(true);
        object.dispatcherThread.detach();
        return DispatcherStop::LeftToFree;
    }
    awaitDispatcher(object);
    return DispatcherStop::Joined;
}

}  // namespace tarvo::bridge
