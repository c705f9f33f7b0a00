// One open slot: the driver context, the notification queue and its dispatcher.
#ifndef TARVO_BRIDGE_BRIDGE_OBJECT_H
#define TARVO_BRIDGE_BRIDGE_OBJECT_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "auto_reset_event.h"
#include "receiver.h"
#include "tarvo/tarvo.h"

namespace tarvo::bridge {

// A caller number is cut to this many characters; the copy keeps room for its terminator.
inline constexpr std::size_t kCallerNumberLength = 49;

// One queued notification. It belongs to the queue until the dispatcher detaches it, then to
// the dispatcher until the receiver has handled it (or the delivery was given up).
struct NotificationNode {
    NotificationNode *next = nullptr;
    char callerNumber[kCallerNumberLength + 1] = {};  // EventCallerId: the bridge's copy
    SmsRecord smsRecord = {};                         // EventSms: the bridge's copy
    // EventLongSms: the bridge's copy, made only for that event (it is 1388 bytes).
    std::unique_ptr<LongSmsRecord> longSmsRecord;
    int32_t event = 0;   // the code as the driver gave it
    intptr_t param = 0;  // what the receiver gets as lParam
};

struct Delivery;

struct BridgeObject {
    // Guards head, tail, the next links of the queued nodes and inFlight. Taken by the
    // driver's callback with the driver's context lock held, so nothing that waits is ever
    // done under it, and the driver is never called under it.
    std::mutex lock;
    std::thread dispatcherThread;
    AutoResetEvent wakeEvent;  // signalled after every append and once to stop
    NotificationNode *head = nullptr;
    NotificationNode *tail = nullptr;
    CellHandle context = nullptr;
    Receiver window = nullptr;
    uint32_t message = 0;
    // Written by the thread that releases the slot, read by the dispatcher without the lock.
    std::atomic<bool> stopRequested{false};
    // The delivery the dispatcher is waiting for, so that a release can give it up.
    std::shared_ptr<Delivery> inFlight;
    // Set when the slot was released from inside its own receiver's handler: the dispatcher
    // could not be joined then and frees the object itself once that handler has returned.
    std::atomic<bool> freedByDispatcher{false};
};

// Appends a node at the tail (the caller holds no lock; the queue's lock is taken here).
void appendNode(BridgeObject &object, NotificationNode *node);

// Detaches the oldest node, or returns null when the queue is empty.
NotificationNode *detachHead(BridgeObject &object);

// Frees every node still queued, without delivering it.
void freeQueuedNodes(BridgeObject &object);

}  // namespace tarvo::bridge

#endif  // TARVO_BRIDGE_BRIDGE_OBJECT_H
