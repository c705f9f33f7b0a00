// The slot's first-in first-out queue of notifications.
#include "bridge_object.h"

#include <new>

#include "window_delivery.h"

namespace tarvo::bridge {

void appendNode(BridgeObject &object, NotificationNode *node) {
    std::lock_guard guard(object.lock);
    node->next = nullptr;
    // Head and tail are null together, so a null tail means the queue is empty.
    if (object.tail == nullptr) {
        object.head = node;
    } else {
        object.tail->next = node;
    }
    object.tail = node;
}

NotificationNode *detachHead(BridgeObject &object) {
    std::lock_guard guard(object.lock);
    NotificationNode *node = object.head;
    if (node == nullptr) return nullptr;
    object.head = node->next;
    // Taking the last node must clear tail too, or the next append would link onto a node already
    // deleted and leave head null.
    if (object.head == nullptr) object.tail = nullptr;
    node->next = nullptr;
    return node;
}

void freeQueuedNodes(BridgeObject &object) {
    NotificationNode *node = nullptr;
    {
        std::lock_guard guard(object.lock);
        node = object.head;
        object.head = nullptr;
        object.tail = nullptr;
    }
    while (node != nullptr) {
        NotificationNode *next = node->next;
        delete node;
        node = next;
    }
}

std::shared_ptr<Delivery> newDelivery(const BridgeObject &object, uintptr_t wParam,
                                      intptr_t lParam) {
    std::shared_ptr<Delivery> delivery;
    try {
        delivery = std::make_shared<Delivery>();
    } catch (const std::bad_alloc &) {
        // Null makes sendToWindow drop this notification; an exception would escape the dispatcher
        // thread.
        return nullptr;
    }
    delivery->window = object.window;
    delivery->message = object.message;
    delivery->wParam = wParam;
    delivery->lParam = lParam;
    return delivery;
}

bool enterInFlight(BridgeObject &object, const std::shared_ptr<Delivery> &delivery) {
    std::lock_guard guard(object.lock);
    // stopDispatcher sets the flag before inFlight() takes this lock. If that call locks first,
    // the flag is seen here and nothing is posted; if this one does, the release finds the stored
    // delivery.
    if (object.stopRequested.load()) return false;
    object.inFlight = delivery;
    return true;
}

void leaveInFlight(BridgeObject &object) {
    std::lock_guard guard(object.lock);
    object.inFlight.reset();
}

std::shared_ptr<Delivery> inFlight(BridgeObject &object) {
    std::lock_guard guard(object.lock);
    // The returned copy keeps the delivery alive for the release even after leaveInFlight drops
    // the object's reference.
    return object.inFlight;
}

}  // namespace tarvo::bridge
