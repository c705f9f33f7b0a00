// The hand-over on Windows: SendMessageA to the receiver's window. The window procedure runs on
// the thread that owns the window, when that thread takes sent messages; SendMessageA returns
// once it has.
//
// A release on the window's own thread must not wait for a dispatcher that waits in
// SendMessageA for that very thread: its wait takes the sent messages meanwhile, so the one
// being sent is handled inside the release. A release from inside the window procedure that
// handles this slot's message cannot wait for it at all: a hook on the window's thread, in place
// while the message is sent, sees the procedure begin, so that the release can tell.
#include <pthread.h>

#include <memory>
#include <mutex>

#include "bridge_object.h"
#include "slot_table.h"
#include "window_delivery.h"

namespace tarvo::bridge {
namespace {

// The deliveries being sent, at most one per slot, for the hook.
std::mutex sendingLock;
Delivery *sending[kSlotCount] = {};

// Runs on the window's thread before the window procedure gets a sent message: marks the
// delivery it is, if any, as being handled on this thread.
LRESULT CALLBACK SeeSentMessage(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto *sent = reinterpret_cast<const CWPSTRUCT *>(lParam);
        std::lock_guard guard(sendingLock);
        for (Delivery *delivery : sending) {
            if (delivery == nullptr || delivery->window != sent->hwnd ||
                delivery->message != sent->message || delivery->wParam != sent->wParam ||
                delivery->lParam != sent->lParam) {
                continue;
            }
            std::lock_guard deliveryGuard(delivery->mutex);
            if (delivery->state != Delivery::State::Pending) continue;
            delivery->state = Delivery::State::Running;
            delivery->handlingThread = std::this_thread::get_id();
            break;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Enters the delivery for the hook while it is sent.
class Sending {
  public:
    explicit Sending(Delivery &delivery) {
        std::lock_guard guard(sendingLock);
        for (Delivery *&entry : sending) {
            if (entry != nullptr) continue;
            entry = &delivery;
            entry_ = &entry;
            break;
        }
    }
    ~Sending() {
        std::lock_guard guard(sendingLock);
        if (entry_ != nullptr) *entry_ = nullptr;
    }
    Sending(const Sending &) = delete;
    Sending &operator=(const Sending &) = delete;

  private:
    Delivery **entry_ = nullptr;
};

DWORD WindowThread(HWND window) {
    return GetWindowThreadProcessId(window, nullptr);
}

}  // namespace

void beforeDispatcherStarts(BridgeObject &) {
    // The dispatcher runs this DLL's code, and joining it while Windows unloads the DLL would
    // deadlock: from now on a FreeLibrary leaves the DLL loaded (see dll_main_windows.cpp).
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&SeeSentMessage), &self);
}

void sendToWindow(BridgeObject &object, uintptr_t wParam, intptr_t lParam) {
    const HWND window = object.window;
    const DWORD windowThread = WindowThread(window);
    if (windowThread == 0) return;  // no such window: a failed send

    std::shared_ptr<Delivery> delivery = newDelivery(object, wParam, lParam);
    if (!delivery || !enterInFlight(object, delivery)) return;
    {
        Sending entered(*delivery);
        HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, SeeSentMessage, nullptr, windowThread);
        SendMessageA(window, object.message, wParam, lParam);  // the result is not examined
        if (hook != nullptr) UnhookWindowsHookEx(hook);
    }
    {
        std::lock_guard guard(delivery->mutex);
        delivery->state = Delivery::State::Done;
    }
    leaveInFlight(object);
}

bool giveUpPendingDelivery(BridgeObject &object) {
    const std::shared_ptr<Delivery> delivery = inFlight(object);
    if (!delivery) return false;
    // A sent message cannot be taken back: one that has not begun is let through by
    // awaitDispatcher.
    std::lock_guard guard(delivery->mutex);
    return delivery->state == Delivery::State::Running &&
           delivery->handlingThread == std::this_thread::get_id();
}

void awaitDispatcher(BridgeObject &object) {
    if (WindowThread(object.window) == GetCurrentThreadId()) {
        const HANDLE thread = pthread_gethandle(object.dispatcherThread.native_handle());
        for (;;) {
            // Handles the messages sent to this thread, the dispatcher's among them, and
            // nothing else; then waits for the thread's end or the next sent message.
            MSG message;
            PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            if (MsgWaitForMultipleObjectsEx(1, &thread, INFINITE, QS_SENDMESSAGE,
                                            MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0) {
                break;
            }
        }
    }
    object.dispatcherThread.join();
}

}  // namespace tarvo::bridge
