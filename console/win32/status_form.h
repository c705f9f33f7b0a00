// The window "Телефон и сеть" on the Windows API: what the phone says of itself and of its
// network, field by field in the core's words (a field it does not give reads "неизвестно",
// greyed), the signal also as a bar. The phone is asked on the window's background job, never
// holding up the main window: when the window opens, on "Обновить" (F5) and every few seconds
// while it is on show, each time only after the last answer is in. A refusal asked for with
// "Обновить" goes to the journal.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

#include "tarvo_help.h"
#include "tool_window.h"

namespace tarvo::console::win32 {

class TStatusForm : public ToolWindow {
  public:
    static constexpr const wchar_t *kClassName = L"TStatusForm";

    // `dialPending` tells whether a dialled call waits for its result: the driver answers
    // nothing of the phone's status then, and the window waits for it without asking.
    TStatusForm(HWND owner, const TTarvoHelp &binding, std::uint32_t slot,
                std::function<bool()> dialPending);
    ~TStatusForm() override;

    void SetReady(bool ready);
    // The operator's request: asks now, or once more after a query that runs.
    void Refresh();
    bool busy() { return job().Running(); }
    // Returns once no query is under way, for a release of the slot.
    void StopWork();

  private:
    void OnCreate() override;
    void OnCommand(int id, int code, HWND control) override;
    void OnShow(bool shown) override;
    void OnTimer(UINT_PTR id) override;

    void Start(bool requested);
    void Show(const PhoneStatus &status);
    void Failed(std::exception_ptr error, bool requested);
    void Finished();
    void ArmTimer();
    void UpdateControls();
    void SetState(const std::string &text);

    const TTarvoHelp &binding_;
    const std::uint32_t slot_;
    std::function<bool()> dialPending_;
    bool ready_ = false;
    bool requestPending_ = false;
};

}  // namespace tarvo::console::win32
