// The slot's first-in first-out queue of notifications.
#include "bridge_object.h"

namespace tarvo::bridge {

void appendNode(BridgeObject &object, NotificationNode *node) {
    std::lock_guard guard(object.lock);
    node->next = nullptr;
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

}  // namespace tarvo::bridge
