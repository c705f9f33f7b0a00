/*
 * Takes messages off the thread's queue and routes each one: the installed filter first, then the
 * shortcuts and dialog navigation of the registered window that holds the target, and ordinary
 * dispatch last. Run does this until the quit message, HandleQueued for what is already waiting,
 * and both go through Dispatch, so keys behave alike in either. Exceptions caught by Guarded end
 * in HandleException as plain text.
 */
#include "tarvo_application.h"

#include <algorithm>
#include <utility>

#include "exception.h"
#include "utf16.h"

namespace tarvo::console::win32 {
namespace {

// However much keeps coming (a timer, a flood of notifications), a pass over the queue ends.
constexpr int kMostQueuedMessages = 100000;

}  // namespace

TarvoApplication &TarvoApplication::Instance() {
    static TarvoApplication application;
    return application;
}

void TarvoApplication::SetExceptionHandler(Handler handler) {
    handler_ = std::move(handler);
}

void TarvoApplication::HandleException(std::exception_ptr error) {
    std::string message;
    try {
        message = ExceptionMessage(error);
    } catch (...) {
        message = "Неизвестная ошибка";
    }
    if (handler_) {
        handler_(message);
        return;
    }
    MessageBoxW(nullptr, Utf16(message).c_str(), L"TarvoTest", MB_OK | MB_ICONERROR);
}

void TarvoApplication::AddWindow(HWND window, HACCEL keys) {
    windows_.push_back(Window{window, keys});
}

void TarvoApplication::RemoveWindow(HWND window) {
    std::erase_if(windows_, [window](const Window &w) { return w.window == window; });
}

void TarvoApplication::SetFilter(Filter filter) {
    filter_ = std::move(filter);
}

void TarvoApplication::Dispatch(MSG &message) {
    if (filter_ && filter_(message)) return;
    // The window the message is for, and the top-level window of the console that holds it.
    const HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    for (const Window &window : windows_) {
        if (window.window != root) continue;
        // Shortcuts come before dialog navigation, because IsDialogMessageW takes Esc, Tab and the
        // arrows for itself and an accelerator on Esc would not be seen after it.
        if (window.keys != nullptr && TranslateAcceleratorW(window.window, window.keys, &message)) {
            return;
        }
        if (IsDialogMessageW(window.window, &message)) return;
        break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

int TarvoApplication::Run() {
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        // GetMessageW answers -1 on failure, so its BOOL has three outcomes; taken as plain true,
        // a failure would dispatch an unfilled message.
        if (got < 0) return 1;
        Dispatch(message);
    }
}

void TarvoApplication::HandleQueued(const Filter &drop) {
    MSG message;
    for (int i = 0; i < kMostQueuedMessages && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
         ++i) {
        if (message.message == WM_QUIT) {
            // Left for the loop, which ends on it.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (drop && drop(message)) continue;
        Dispatch(message);
    }
}

}  // namespace tarvo::console::win32
