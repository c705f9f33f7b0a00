#include "window_delivery.h"

#include <memory>
#include <new>

#include "bridge_object.h"

namespace tarvo::bridge {
namespace {

// Marks the delivery handled when the receiver's handle returns, also by an exception, so
// that the dispatcher waiting for it is never left behind.
class MarkDoneOnExit {
  public:
    explicit MarkDoneOnExit(Delivery &delivery) : delivery_(delivery) {}
    MarkDoneOnExit(const MarkDoneOnExit &) = delete;
    MarkDoneOnExit &operator=(const MarkDoneOnExit &) = delete;
    ~MarkDoneOnExit() {
        std::lock_guard guard(delivery_.mutex);
        delivery_.state = Delivery::State::Done;
        delivery_.changed.notify_all();
    }

  private:
    Delivery &delivery_;
};

// The task posted to the receiver; arg is a heap copy of the shared pointer, owned here.
void runDelivery(void *arg) {
    std::unique_ptr<std::shared_ptr<Delivery>> holder(
        static_cast<std::shared_ptr<Delivery> *>(arg));
    Delivery &delivery = **holder;
    {
        std::lock_guard guard(delivery.mutex);
        if (delivery.state != Delivery::State::Pending) return;  // given up by a release
        delivery.state = Delivery::State::Running;
        delivery.handlingThread = std::this_thread::get_id();
    }
    MarkDoneOnExit markDone(delivery);
    delivery.window->handle(delivery.window, delivery.message, delivery.wParam, delivery.lParam);
}

bool finished(Delivery::State state) {
    return state == Delivery::State::Done || state == Delivery::State::Cancelled;
}

}  // namespace

void sendToWindow(BridgeObject &object, uintptr_t wParam, intptr_t lParam) {
    CellWindow *window = object.window;
    if (window == nullptr || window->post == nullptr || window->handle == nullptr) return;

    std::shared_ptr<Delivery> delivery = newDelivery(object, wParam, lParam);
    if (!delivery) return;
    auto *holder = new (std::nothrow) std::shared_ptr<Delivery>(delivery);
    if (holder == nullptr) return;
    // Either a release sees this delivery and can give it up, or this does not post at all.
    if (!enterInFlight(object, delivery)) {
        delete holder;
        return;
    }
    try {
        window->post(window, runDelivery, holder);
    } catch (...) {
        // A receiver written in C++ may let an exception out of post, and nothing may leave
        // the dispatcher thread. Whether the task was queued is unknown, so it is cancelled
        // rather than freed: if it runs, it frees its state and does nothing.
        std::lock_guard guard(delivery->mutex);
        if (delivery->state == Delivery::State::Pending)
            delivery->state = Delivery::State::Cancelled;
    }
    {
        std::unique_lock guard(delivery->mutex);
        delivery->changed.wait(guard, [&] { return finished(delivery->state); });
    }
    leaveInFlight(object);
}

void beforeDispatcherStarts(BridgeObject &) {}

bool giveUpPendingDelivery(BridgeObject &object) {
    const std::shared_ptr<Delivery> delivery = inFlight(object);
    if (!delivery) return false;
    std::lock_guard guard(delivery->mutex);
    switch (delivery->state) {
        case Delivery::State::Pending:
            delivery->state = Delivery::State::Cancelled;
            delivery->changed.notify_all();
            return false;
        case Delivery::State::Running:
            return delivery->handlingThread == std::this_thread::get_id();
        case Delivery::State::Done:
        case Delivery::State::Cancelled:
            return false;
    }
    return false;
}

void awaitDispatcher(BridgeObject &object) {
    object.dispatcherThread.join();
}

}  // namespace tarvo::bridge
