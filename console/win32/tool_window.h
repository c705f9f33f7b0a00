// A window of the menu "Окна": a top-level window owned by the main window (above it, and gone
// with it), its controls from one table laid out at its monitor's DPI and following its size,
// its keys in an accelerator table, and a background job that asks the phone beside it, whose
// reports run on the window's thread. Closing it hides it; the main window destroys it.
//
// A window of its own derives from it, handles what it needs (OnCommand, OnNotify, ...) and
// calls Create at the end of its constructor.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <span>

#include "background_job.h"
#include "control_table.h"

namespace tarvo::console::win32 {

class ToolWindow {
  public:
    virtual ~ToolWindow();
    ToolWindow(const ToolWindow &) = delete;
    ToolWindow &operator=(const ToolWindow &) = delete;

    HWND window() const { return window_; }
    // Shows it and brings it to the front.
    void Present();
    bool visible() const { return window_ != nullptr && IsWindowVisible(window_) != FALSE; }
    UINT dpi() const { return dpi_; }

  protected:
    struct Design {
        const wchar_t *className;
        const wchar_t *caption;
        std::span<const ControlRow> controls;
        SIZE client;                  // the client area of the design, at 96 dpi
        std::span<const ACCEL> keys;  // sent as WM_COMMAND
    };
    ToolWindow() = default;
    void Create(HWND owner, const Design &design);

    HWND Control(int id) const { return GetDlgItem(window_, id); }
    BackgroundJob &job() { return *job_; }
    // Cancels the job and waits for its call under way; a window's destructor does this first,
    // before the members its reports would touch go.
    void EndJob();
    HFONT font() const { return font_; }

    virtual void OnCreate() {}
    virtual void OnCommand(int /*id*/, int /*code*/, HWND /*control*/) {}
    virtual LRESULT OnNotify(const NMHDR & /*header*/) { return 0; }
    virtual void OnShow(bool /*shown*/) {}
    virtual void OnTimer(UINT_PTR /*id*/) {}
    // A static control's colours (WM_CTLCOLORSTATIC); null for the default ones.
    virtual HBRUSH OnColor(HDC /*dc*/, HWND /*control*/) { return nullptr; }
    // Controls placed anew (after a resize or a change of DPI).
    virtual void OnLaidOut() {}

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Place();

    HWND window_ = nullptr;
    Design design_{};
    HFONT font_ = nullptr;
    UINT dpi_ = 96;
    HACCEL keys_ = nullptr;
    std::unique_ptr<BackgroundJob> job_;
};

// A list view's column titles and widths (at 96 dpi).
struct ListColumn {
    const wchar_t *title;
    int width;
};
void AddListColumns(HWND list, std::span<const ListColumn> columns, UINT dpi);
// A list view's rows, in the order shown, that are selected.
std::vector<int> SelectedRows(HWND list);

}  // namespace tarvo::console::win32
