// The synchronous hand-over of one notification to the receiver's thread.
#ifndef TARVO_BRIDGE_WINDOW_DELIVERY_H
#define TARVO_BRIDGE_WINDOW_DELIVERY_H

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "receiver.h"

namespace tarvo::bridge {

struct BridgeObject;

// One notification on its way to the receiver (window_delivery.cpp with a CellWindow,
// window_delivery_windows.cpp with SendMessageA).
//
// With a CellWindow it is shared by the dispatcher and the task it posts to the receiver. The
// task may run long after the slot has been released (the receiver's queue is not ours to
// empty), so it touches only this record, which it co-owns, and calls the receiver only while
// the delivery is pending. On Windows the state tells a release on the window's thread whether
// it runs inside the handling of this very message.
struct Delivery {
    enum class State {
        Pending,    // posted (sent); the receiver has not begun to handle it
        Running,    // the receiver handles it, on handlingThread
        Done,       // the receiver has returned
        Cancelled,  // given up before it started; the task will do nothing
    };

    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Pending;    // guarded by mutex
    std::thread::id handlingThread;  // guarded by mutex; set when Running

    Receiver window = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// A delivery of (wParam, lParam) to the object's receiver; none without memory.
std::shared_ptr<Delivery> newDelivery(const BridgeObject &object, uintptr_t wParam,
                                      intptr_t lParam);
// Makes the delivery the object's one in flight, unless a stop has been requested (false).
// Checked under the lock that a release takes to find the delivery in flight: either the
// release sees this delivery, or this sees the stop and nothing is handed over.
bool enterInFlight(BridgeObject &object, const std::shared_ptr<Delivery> &delivery);
// The delivery in flight is over.
void leaveInFlight(BridgeObject &object);
// The delivery in flight, if any.
std::shared_ptr<Delivery> inFlight(BridgeObject &object);

// Readies the hand-over before the object's dispatcher starts (on Windows: the DLL stays loaded
// from now on, since the dispatcher runs its code).
void beforeDispatcherStarts(BridgeObject &object);

// Has the receiver handle (message, wParam, lParam) on its own thread and waits until it has,
// or until a release gives the delivery up before it started. The data lParam points to must
// stay valid until this returns. A failure to hand the message over (no memory, no window) is
// ignored like a failed send: the notification is dropped.
void sendToWindow(BridgeObject &object, uintptr_t wParam, intptr_t lParam);

// Called by the releasing thread after it has set stopRequested: gives up the delivery the
// dispatcher waits for if it has not started (where the platform can). Returns true when that
// delivery is being handled on the calling thread, i.e. the release was called from inside the
// receiver's handler of this very slot, so the dispatcher cannot end before the caller returns.
bool giveUpPendingDelivery(BridgeObject &object);

// Waits for the dispatcher thread to end and joins it. On the receiver's own thread (Windows)
// the wait lets the message the dispatcher is sending through.
void awaitDispatcher(BridgeObject &object);

}  // namespace tarvo::bridge

#endif  // TARVO_BRIDGE_WINDOW_DELIVERY_H
