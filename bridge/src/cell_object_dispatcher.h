// The dispatcher thread of a slot.
#ifndef TARVO_BRIDGE_CELL_OBJECT_DISPATCHER_H
#define TARVO_BRIDGE_CELL_OBJECT_DISPATCHER_H

namespace tarvo::bridge {

struct BridgeObject;

// The thread's body: takes the queued nodes one by one and hands each to the receiver,
// waiting until it has been handled before the next. Ends when it sees stopRequested; nodes
// still queued then stay for the release to free.
void CellObjectDispatcher(BridgeObject *object);

// Starts the dispatcher thread of an object whose window and message are set. Returns false
// when the thread cannot be started.
bool startDispatcher(BridgeObject &object);

enum class DispatcherStop {
    Joined,      // the thread has ended; the caller frees the queue and the object
    LeftToFree,  // called from inside this slot's own handler: the thread frees the object
};

// Requests the stop, gives up a delivery that has not started, and waits for the thread to
// end (a delivery that has started is waited for). When called from inside the receiver's
// handler of this very slot, that handler is the delivery the thread waits for: the thread is
// then not waited for but left to free the object once the handler has returned.
DispatcherStop stopDispatcher(BridgeObject &object);

}  // namespace tarvo::bridge

#endif  // TARVO_BRIDGE_CELL_OBJECT_DISPATCHER_H
