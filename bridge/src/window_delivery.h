// The synchronous hand-over of one notification to the receiver's thread.
#ifndef TARVO_BRIDGE_WINDOW_DELIVERY_H
#define TARVO_BRIDGE_WINDOW_DELIVERY_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tarvo/tarvo_help.h"

namespace tarvo::bridge {

struct BridgeObject;

// Shared by the dispatcher and the task it posts to the receiver. The task may run long after
// the slot has been released (the receiver's queue is not ours to empty), so it touches only
// this record, which it co-owns, and calls the receiver only while the delivery is pending.
struct Delivery {
    enum class State {
        Pending,    // posted; the task has not run yet
        Running,    // the task is inside handle on handlingThread
        Done,       // handle has returned
        Cancelled,  // given up before it started; the task will do nothing
    };

    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Pending;    // guarded by mutex
    std::thread::id handlingThread;  // guarded by mutex; set when Running

    CellWindow *window = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Posts handle(window, message, wParam, lParam) to the receiver's thread and waits until it
// has run, or until a release gives the delivery up before it started. The data lParam
// points to must stay valid until this returns. A failure to hand the message over (no
// memory, no window) is ignored like a failed send: the notification is dropped.
void sendToWindow(BridgeObject &object, uintptr_t wParam, intptr_t lParam);

// Called by the releasing thread after it has set stopRequested: gives up the delivery the
// dispatcher waits for if it has not started. Returns true when that delivery is being
// handled on the calling thread, i.e. the release was called from inside the receiver's
// handler of this very slot, so the dispatcher cannot end before the caller returns.
bool giveUpPendingDelivery(BridgeObject &object);

}  // namespace tarvo::bridge

#endif  // TARVO_BRIDGE_WINDOW_DELIVERY_H
