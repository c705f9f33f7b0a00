// The window "Трафик линии" on the Windows API: the traffic log as it grows, read from the file
// the driver appends to (the core's LogTail), so it shows the same bytes the file holds; lines
// to the phone in blue and from it in green; the list follows the end unless the operator has
// scrolled up; pause (Ctrl+P), a filter by text and by direction, find (Ctrl+F, F3), and copy
// (Ctrl+C). The list is virtual: a log of hundreds of thousands of lines costs no more than
// the rows on show.
#pragma once

#include <functional>
#include <string>

#include "log_tail.h"
#include "tool_window.h"
#include "traffic_lines.h"

namespace tarvo::console::win32 {

class TTrafficForm : public ToolWindow {
  public:
    static constexpr const wchar_t *kClassName = L"TTrafficForm";
    // How often the file is looked at.
    static constexpr UINT kPollMs = 200;

    // `logPath` names the file to follow; asked again on every look, so the window follows
    // the log the main window uses.
    TTrafficForm(HWND owner, std::function<std::string()> logPath);
    ~TTrafficForm() override;

    // Reads what the file has new now (the timer does this every kPollMs).
    void Poll();
    void SetPaused(bool paused);
    // Selects the next shown line that holds the find text, after the current one; false when
    // there is none.
    bool FindNext();
    // The selected lines onto the clipboard.
    void CopySelection();

  private:
    void OnCreate() override;
    void OnCommand(int id, int code, HWND control) override;
    LRESULT OnNotify(const NMHDR &header) override;
    void OnShow(bool shown) override;
    void OnTimer(UINT_PTR id) override;
    void OnLaidOut() override;

    void ApplyFilter();
    void ShowRows(bool toEnd);
    void ShowState();

    std::function<std::string()> logPath_;
    LogTail tail_;
    TrafficLines lines_;
    bool paused_ = false;
    HFONT fixedFont_ = nullptr;
    std::wstring shownText_;  // the text of the row the list asked for last
};

}  // namespace tarvo::console::win32
