/*
 * Gives every tool window its common life, with derived classes filling in the virtual On...
 * calls. During CreateWindowExW the system calls Procedure, which ties the handle to the object,
 * and Handle builds the font, the job and the controls and then calls OnCreate, all before Create
 * goes on. After that Handle turns messages into virtual calls and lays the controls out again
 * when size or DPI changes. Creation and layout share the font and the DPI, so both are set before
 * Place runs.
 */
#include "tool_window.h"

#include <vector>

#include "dpi.h"
#include "tarvo_application.h"

namespace tarvo::console::win32 {
namespace {

// The job has posted reports: they run now, on the window's thread.
constexpr UINT kJobMessage = WM_APP + 2;

}  // namespace

// Call it from the derived constructor's body: WM_CREATE arrives inside this call, and a virtual
// call made while a base constructor runs would not reach the derived OnCreate.
void ToolWindow::Create(HWND owner, const Design &design) {
    design_ = design;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ToolWindow::Procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = design.className;
    RegisterClassExW(&windowClass);
    CreateWindowExW(0, design.className, design.caption, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, instance, this);
    // The return value above is not used, as Procedure stores the handle in window_ when
    // WM_NCCREATE comes.
    if (window_ == nullptr) return;
    // CreateAcceleratorTableW takes a non-const pointer, so the keys are copied. Without keys the
    // window is added with a null table.
    std::vector<ACCEL> keys(design.keys.begin(), design.keys.end());
    if (!keys.empty()) keys_ = CreateAcceleratorTableW(keys.data(), static_cast<int>(keys.size()));
    TarvoApplication::Instance().AddWindow(window_, keys_);
}

ToolWindow::~ToolWindow() {
    EndJob();
    if (window_ != nullptr) {
        TarvoApplication::Instance().RemoveWindow(window_);
        // DestroyWindow sends messages while the derived part is already gone; with no object
        // stored, Procedure hands them to DefWindowProcW and Handle is not entered.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (keys_ != nullptr) DestroyAcceleratorTable(keys_);
    if (font_ != nullptr) DeleteObject(font_);
}

void ToolWindow::EndJob() {
    if (!job_) return;
    job_->Cancel();
    job_->Wait();
}

void ToolWindow::Present() {
    // SW_SHOW alone would leave a minimised window minimised.
    ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window_);
}

LRESULT CALLBACK ToolWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto *self = static_cast<ToolWindow *>(
            reinterpret_cast<const CREATESTRUCTW *>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE has brought the object's
    // pointer; they get the default handling.
    auto *self = reinterpret_cast<ToolWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

LRESULT ToolWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            dpi_ = WindowDpi(window_);
            font_ = CreateFormFont(dpi_);
            // The callback holds a copy of the handle. Posting does not wait, and RunPosted then
            // runs on the window's thread.
            HWND self = window_;
            job_ =
                std::make_unique<BackgroundJob>([self] { PostMessageW(self, kJobMessage, 0, 0); });
            CreateControls(window_, design_.controls, font_);
            const SIZE size = WindowSizeForClient(
                {Scale(design_.client.cx, dpi_), Scale(design_.client.cy, dpi_)},
                WS_OVERLAPPEDWINDOW, 0, false, dpi_);
            SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            // SetWindowPos leads to WM_SIZE only when the size changes, so the first layout is
            // asked for outright. OnLaidOut therefore runs before OnCreate.
            Place();
            Guarded([&] { OnCreate(); });
            return 0;
        }
        case WM_COMMAND:
            Guarded(
                [&] { OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)); });
            return 0;
        case WM_NOTIFY: {
            LRESULT result = 0;
            Guarded([&] { result = OnNotify(*reinterpret_cast<const NMHDR *>(lParam)); });
            return result;
        }
        case WM_TIMER:
            Guarded([&] { OnTimer(wParam); });
            return 0;
        case kJobMessage:
            Guarded([&] { job_->RunPosted(); });
            return 0;
        case WM_SHOWWINDOW:
            Guarded([&] { OnShow(wParam != FALSE); });
            break;
        case WM_SIZE:
            Place();
            return 0;
        case WM_DPICHANGED: {
            const RECT &suggested = *reinterpret_cast<const RECT *>(lParam);
            // The new font and DPI must be set before SetWindowPos, whose WM_SIZE runs Place with
            // them. The old font is deleted only after Place has passed on the new one.
            HFONT old = font_;
            dpi_ = HIWORD(wParam);
            font_ = CreateFormFont(dpi_);
            SetWindowPos(window_, nullptr, suggested.left, suggested.top,
                         suggested.right - suggested.left, suggested.bottom - suggested.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            Place();
            if (old != nullptr) DeleteObject(old);
            return 0;
        }
        case WM_CTLCOLORSTATIC: {
            const auto dc = reinterpret_cast<HDC>(wParam);
            const auto control = reinterpret_cast<HWND>(lParam);
            HBRUSH brush = OnColor(dc, control);
            if (brush != nullptr) return reinterpret_cast<LRESULT>(brush);
            // Read-only and disabled edits send this message too. A longer class name is cut to 15
            // characters, which still cannot equal "Edit".
            wchar_t name[16];
            if (GetClassNameW(control, name, 16) > 0 && lstrcmpiW(name, L"Edit") == 0) {
                // A read-only text (a dialogue, a message) reads like a memo: on the window
                // colour.
                SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
                SetBkColor(dc, GetSysColor(COLOR_WINDOW));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
            }
            break;
        }
        case WM_CLOSE:
            // Hidden, not destroyed: it opens again as it was left.
            ShowWindow(window_, SW_HIDE);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void ToolWindow::Place() {
    if (font_ == nullptr) return;
    PlaceControls(window_, design_.controls, design_.client, font_, dpi_);
    OnLaidOut();
}

void AddListColumns(HWND list, std::span<const ListColumn> columns, UINT dpi) {
    int index = 0;
    for (const ListColumn &column : columns) {
        LVCOLUMNW entry{};
        entry.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        entry.pszText = const_cast<wchar_t *>(column.title);
        entry.cx = Scale(column.width, dpi);
        entry.iSubItem = index;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&entry));
        ++index;
    }
    // A mask of 0 replaces the whole extended style, so flags set on the list earlier are cleared.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP | LVS_EX_DOUBLEBUFFER);
}

std::vector<int> SelectedRows(HWND list) {
    std::vector<int> rows;
    // The search starts after the row given, and -1 stands before the first. With rows 2 and 5
    // selected the calls give 2, 5, then -1, which ends the loop.
    for (LRESULT row = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
         row >= 0;
         row = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED)) {
        rows.push_back(static_cast<int>(row));
    }
    return rows;
}

}  // namespace tarvo::console::win32
