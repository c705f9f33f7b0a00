// The console's application object on Windows: the message loop of every window of the
// console, their keyboard navigation (IsDialogMessage) and keys (accelerator tables), and the
// application-wide exception handler: an exception that escapes a window's handler is handed
// to the installed handler (the main window's AppException) instead of ending the program.
// Nothing may unwind through Windows' own frames, so every window procedure runs its handlers
// inside Guarded.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace tarvo::console::win32 {

class TarvoApplication {
  public:
    using Handler = std::function<void(const std::string &message)>;
    // Tells whether a message is to be dropped before it is dispatched.
    using Filter = std::function<bool(const MSG &message)>;

    static TarvoApplication &Instance();

    // Installs the handler that receives the message of every exception nobody caught. Until
    // one is installed, messages go to a message box.
    void SetExceptionHandler(Handler handler);
    // Hands the exception `error` (an Exception or a std::exception) to the handler.
    void HandleException(std::exception_ptr error);

    // A top-level window of the console: Tab and the arrow keys move between its controls,
    // and `keys` (may be null) are its shortcuts, sent to it as WM_COMMAND.
    void AddWindow(HWND window, HACCEL keys);
    void RemoveWindow(HWND window);
    // Messages the whole application drops, whenever they come.
    void SetFilter(Filter filter);

    // Runs the message loop until WM_QUIT; returns its exit code.
    int Run();
    // Handles the messages waiting in the queue now (sent ones included), dropping those
    // `drop` names as well; returns when the queue is empty. A WM_QUIT met is left for Run.
    void HandleQueued(const Filter &drop);

  private:
    void Dispatch(MSG &message);

    struct Window {
        HWND window;
        HACCEL keys;
    };
    Handler handler_;
    Filter filter_;
    std::vector<Window> windows_;
};

// Runs `body` and hands whatever it raises to the application-wide handler.
template <typename Body>
void Guarded(Body &&body) {
    try {
        body();
    } catch (...) {
        TarvoApplication::Instance().HandleException(std::current_exception());
    }
}

}  // namespace tarvo::console::win32
