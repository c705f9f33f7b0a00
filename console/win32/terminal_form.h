// The window "Терминал AT" on the Windows API: a command line with its history (Up and Down)
// and, above it, the dialogue, each command with the phone's whole answer, refusals and
// silence marked with ✗. A command runs on the window's background job, so the main window
// goes on while the phone answers; one command at a time. What the core's rules refuse is
// refused with the reason and nothing sent; a command that changes what the driver relies on
// goes only after a question, and the window then offers to initialise the phone again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tarvo_help.h"
#include "tool_window.h"

namespace tarvo::console::win32 {

class TTerminalForm : public ToolWindow {
  public:
    static constexpr const wchar_t *kClassName = L"TTerminalForm";

    // What the main window lends the terminal.
    struct Hooks {
        // Whether a dialled call waits for its result: the driver sends no command then.
        std::function<bool()> dialPending;
        // Initialises the phone again as the main window does; true when that succeeded.
        std::function<bool()> reinitialize;
    };

    TTerminalForm(HWND owner, const TTarvoHelp &binding, std::uint32_t slot, Hooks hooks);
    ~TTerminalForm() override;

    void SetReady(bool ready);
    // Sends the command line's text (Enter): refused with the reason, asked about, or sent.
    void Send();
    // The offer after a command that changed the driver's settings.
    void Reinitialize();
    bool busy() { return job().Running(); }
    // Returns once no command is under way, for a release of the slot.
    void StopWork();

    // Commands kept for Up and Down.
    static constexpr std::size_t kHistoryMax = 100;

  private:
    void OnCreate() override;
    void OnCommand(int id, int code, HWND control) override;
    void OnLaidOut() override;

    static LRESULT CALLBACK CommandLineProcedure(HWND edit, UINT message, WPARAM wParam,
                                                 LPARAM lParam, UINT_PTR id, DWORD_PTR self);
    void Write(const std::string &line);
    void Remember(const std::string &command);
    void StepHistory(int step);
    void ShowOffer(bool shown);
    void UpdateControls();
    int TimeoutSeconds() const;

    const TTarvoHelp &binding_;
    const std::uint32_t slot_;
    Hooks hooks_;
    bool ready_ = false;
    bool offerShown_ = false;
    HFONT fixedFont_ = nullptr;
    std::size_t dialogueLines_ = 0;
    std::vector<std::string> history_;
    std::size_t historyAt_ = 0;  // history_.size(): the line being typed
    std::string draft_;          // the line being typed, while the history is shown
};

}  // namespace tarvo::console::win32
