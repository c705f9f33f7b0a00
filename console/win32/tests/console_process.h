// TarvoTest.exe as a test tool drives it: a process of its own, its windows found among the
// top-level windows by class and caption, and each control by its class and caption or by the
// label right before it in the window order. Everything goes through window messages, as an
// operator's clicks and keys do (BM_CLICK, WM_CHAR, WM_SETTEXT), and every wait is bounded.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace tarvo::test {

class ConsoleProcess {
  public:
    // Starts `program` in `folder` (its current folder, where it finds its DLLs first) with
    // `arguments`; Started() tells whether it runs.
    ConsoleProcess(const std::wstring &program, const std::wstring &arguments,
                   const std::wstring &folder);
    // Closes its windows and waits for it to end; one that does not end is killed.
    ~ConsoleProcess();
    ConsoleProcess(const ConsoleProcess &) = delete;
    ConsoleProcess &operator=(const ConsoleProcess &) = delete;

    bool Started() const { return process_ != nullptr; }
    // A top-level window of the process of the given class (and caption, when one is given),
    // waited for up to `timeout`; null when none came.
    HWND WaitForWindow(const wchar_t *className, const wchar_t *caption,
                       std::chrono::milliseconds timeout);
    // Closes `window` (WM_CLOSE) and waits for the process to end; its exit code, or -1 when it
    // did not end in time.
    int CloseAndWait(HWND window, std::chrono::milliseconds timeout);
    // Waits for the process to end by itself; its exit code, or -1.
    int WaitForExit(std::chrono::milliseconds timeout);
    DWORD id() const { return id_; }

  private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// The child of `parent` of the class, whose text is `caption`; null when there is none.
HWND FindControl(HWND parent, const wchar_t *className, const wchar_t *caption);
// The control right after the label `label` in the window order: the one it names.
HWND ControlAfterLabel(HWND parent, const wchar_t *label);
// The children of `parent` in the window order.
std::vector<HWND> Children(HWND parent);

// A control's text, read with WM_GETTEXT (another process's controls do not answer
// GetWindowText).
std::wstring TextOf(HWND control);
bool HasClass(HWND window, const wchar_t *className);
// Sets a control's text, as pasting it over what it held would.
bool SetText(HWND control, const std::wstring &text);
// Types `text` into a control, a character at a time; a line break as the Enter key.
bool Type(HWND control, const std::wstring &text);
// Clicks a button or a check box as the mouse does.
bool Click(HWND button);
// Presses a key on a control (a track bar's arrows).
bool PressKey(HWND control, UINT key);
bool IsChecked(HWND box);

// A journal's lines (an edit's text split at its line breaks); none for an empty one.
std::vector<std::wstring> LinesOf(HWND edit);
// Waits until the edit holds `line` (after `after` lines), at most `timeout`.
bool WaitForLine(HWND edit, const std::wstring &line, std::chrono::milliseconds timeout,
                 std::size_t after = 0);
// Waits until `condition` holds, at most `timeout`, looking every 20 ms.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        Sleep(20);
    }
}

// A list view (SysListView32) of another process, read as accessibility tools read one: the
// item structures the messages take live in that process's memory.
int ListRowCount(HWND list);
std::wstring ListText(HWND list, int row, int column);
// Every row, its cells joined by '|'.
std::vector<std::wstring> ListRows(HWND list, int columns);
// Chooses one row, as a click on it does.
bool SelectListRow(HWND list, int row);
// The first selected row, or -1.
int SelectedListRow(HWND list);

// A message box of the process, titled `caption`: its text, and a click on one of its buttons
// (IDYES, IDOK, ...). Waits for it up to `timeout`.
std::wstring MessageBoxText(HWND box);
HWND WaitForMessageBox(DWORD process, const wchar_t *caption, std::chrono::milliseconds timeout);

// A picture of `window` as it is on the screen, saved as PNG; false when it cannot be made.
bool SaveWindowPicture(HWND window, const std::wstring &path);

// UTF-8 of a text, for messages of the tests.
std::string Narrow(const std::wstring &text);

}  // namespace tarvo::test
