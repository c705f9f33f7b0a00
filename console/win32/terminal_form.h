// The window "Терминал AT" on the Windows API: a command line with its history (Up and Down)
// and, above it, the dialogue, each command with the phone's whole answer, refusals and
// silence marked with ✗. A command runs on the window's background job, so the main window
// goes on while the phone answers; one command at a time. What the core's rules refuse is
// refused with the reason and nothing sent; a command that changes what the driver relies on
// goes only after a question, and the window then offers to initialise the phone again.
//
// The time a command is given is the operator's, or with the box at "авто" its kind's (a
// network scan waits minutes); while it runs the state line says so with the seconds gone, and
// "Отмена" or Esc ends it at once (the core's TerminalCommand). Releasing the slot (closing the
// console, initialising the phone again) cancels it too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarvo_help.h"
#include "terminal_command.h"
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
    ~TTerminalForm() override;  // cancels a command under way

    void SetReady(bool ready);
    // Sends the command line's text (Enter): refused with the reason, asked about, or sent.
    void Send();
    // The offer after a command that changed the driver's settings.
    void Reinitialize();
    bool busy() { return job().Running(); }
    // Ends the command under way at once (Esc, "Отмена").
    void Cancel();
    // Returns once no command is under way, for a release of the slot: one under way is
    // cancelled, not waited for.
    void StopWork();

    // Commands kept for Up and Down.
    static constexpr std::size_t kHistoryMax = 100;

  private:
    void OnCreate() override;
    void OnCommand(int id, int code, HWND control) override;
    LRESULT OnNotify(const NMHDR &header) override;
    void OnTimer(UINT_PTR id) override;
    void OnLaidOut() override;

    static LRESULT CALLBACK CommandLineProcedure(HWND edit, UINT message, WPARAM wParam,
                                                 LPARAM lParam, UINT_PTR id, DWORD_PTR self);
    void Write(const std::string &line);
    void Remember(const std::string &command);
    void StepHistory(int step);
    void ShowOffer(bool shown);
    void UpdateControls();
    // The time-out box: its seconds (kTerminalAutoTimeout for "авто"), and its text put right.
    int TimeoutSeconds() const;
    void ShowTimeout(int seconds);
    void CreateToolTips();
    // The running state with the seconds gone, once a second.
    void ShowRunning();
    // Tells the driver to end the command cancelled, again until the worker has reached it.
    void TellDriver();
    TerminalCommand::CancelInDriver CancelInDriver() const;

    const TTarvoHelp &binding_;
    const std::uint32_t slot_;
    Hooks hooks_;
    bool ready_ = false;
    bool offerShown_ = false;
    HFONT fixedFont_ = nullptr;
    HWND toolTips_ = nullptr;
    // The command under way, shared with its worker; none between commands.
    std::shared_ptr<TerminalCommand> running_;
    std::size_t dialogueLines_ = 0;
    std::vector<std::string> history_;
    std::size_t historyAt_ = 0;  // history_.size(): the line being typed
    std::string draft_;          // the line being typed, while the history is shown
};

}  // namespace tarvo::console::win32
