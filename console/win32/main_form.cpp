/*
 * Runs the main window of a console that initialises a device on a port, dials, hangs up and sends
 * SMS. The window procedure turns messages into calls on a MainConsole, which reads and changes
 * the controls through the MainView interface that the form implements. After a command, a volume
 * change or a lost line the form asks the console again which actions are enabled and greys the
 * buttons to match. The controls come from one table and are placed anew for each size and DPI.
 * The secondary windows are created when first opened, and are closed before the console is told
 * that the form goes.
 */
#include "main_form.h"

#include <commctrl.h>
#include <shlobj.h>

#include <array>
#include <utility>

#include "control_ids.h"
#include "control_table.h"
#include "dpi.h"
#include "file_name.h"
#include "file_name_edit.h"
#include "library.h"
#include "sms_counter.h"
#include "tarvo_application.h"
#include "utf16.h"

namespace tarvo::console::win32 {
namespace {

// The driver said the line is lost: handled once the notification that said so is over.
constexpr UINT kLineLostMessage = WM_APP + 1;

// The client area of the design, 96 dpi.
constexpr SIZE kDesignedClient{350, 551};
// Used both to create the window and to work out its size in OnCreate; the two must agree, or the
// client area misses the designed size.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
// The counter's colour for a text that cannot go.
constexpr COLORREF kWarningColor = RGB(0xB0, 0x00, 0x00);

// The two browse buttons use plain BS_PUSHBUTTON instead, so Tab passes them by.
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
// SS_NOPREFIX draws an ampersand as it stands instead of underlining the next letter.
constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_TABSTOP;

// The form, in the window order: each label right before the control it names, and the tab
// order of each group as designed (the journal first, then the groups; in the first group the
// initialisation button, the port box, the two file names; in the last the report box, the
// memo and its send button). Group boxes are siblings of their controls, drawn behind them.
// Places are in the client area at 96 dpi; the journal grows with the window.
constexpr std::array<ControlRow, 26> kControls = {{
    {IDC_LOG_TEXT_LABEL, L"Static", L"Журнал:", kLabel, 0, 8, 416, 43, 13, kAutoWidth},
    {IDC_LOG_MEMO, L"Edit", L"",
     ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL |
         WS_TABSTOP,
     WS_EX_CLIENTEDGE, 9, 435, 336, 108, kStretchRight | kStretchDown},

    {IDC_CONNECT_GB, L"Button", L"Подключение", BS_GROUPBOX, 0, 8, 8, 337, 129, kFixed},
    {IDC_INIT_BUTTON, L"Button", L"Инициализация", kButton, 0, 232, 22, 97, 25, kFixed},
    {IDC_DEVICE_LABEL, L"Static", L"Порт:", kLabel, 0, 16, 28, 28, 13, kAutoWidth},
    {IDC_DEVICE_COMBOBOX, L"ComboBox", L"",
     CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP,
     0, 56, 24, 65, 200, kFixed},
    {IDC_CONF_LABEL, L"Static", L"Файл конфигурации:", kLabel, 0, 16, 48, 107, 13, kAutoWidth},
    {IDC_CONF_FILENAME_EDIT, L"Edit", L"", kEdit, WS_EX_CLIENTEDGE, 16, 64, 292, 21, kFixed},
    {IDC_CONF_BROWSE_BUTTON, L"Button", L"...", BS_PUSHBUTTON, 0, 308, 64, 21, 21, kFixed},
    {IDC_LOG_LABEL, L"Static", L"Журнал работы:", kLabel, 0, 16, 88, 83, 13, kAutoWidth},
    {IDC_LOG_FILENAME_EDIT, L"Edit", L"", kEdit, WS_EX_CLIENTEDGE, 16, 104, 292, 21, kFixed},
    {IDC_LOG_BROWSE_BUTTON, L"Button", L"...", BS_PUSHBUTTON, 0, 308, 104, 21, 21, kFixed},

    {IDC_CALL_TEST_GB, L"Button", L"Тест дозвона", BS_GROUPBOX, 0, 8, 144, 337, 105, kFixed},
    {IDC_PHONE_LABEL, L"Static", L"Номер телефона:", kLabel, 0, 16, 159, 89, 13, kAutoWidth},
    {IDC_PHONE_NUMBER_EDIT, L"Edit", L"", kEdit, WS_EX_CLIENTEDGE, 16, 174, 129, 21, kFixed},
    {IDC_DIAL_BUTTON, L"Button", L"Набрать", kButton, 0, 150, 172, 75, 25, kFixed},
    {IDC_HUP_BUTTON, L"Button", L"Положить", kButton, 0, 232, 172, 73, 25, kFixed},
    {IDC_SP_VOLUME_LABEL, L"Static", L"Громкость:", kLabel, 0, 16, 199, 58, 13, kAutoWidth},
    {IDC_SP_VOLUME_TRACKBAR, TRACKBAR_CLASSW, L"",
     TBS_HORZ | TBS_AUTOTICKS | TBS_BOTTOM | WS_TABSTOP, 0, 16, 216, 150, 25, kFixed},
    {IDC_MUTE_CHECKBOX, L"Button", L"Приглушить", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 176, 220, 105,
     17, kFixed},

    {IDC_SMS_TEST_GB, L"Button", L"Тест отправки SMS", BS_GROUPBOX, 0, 8, 256, 337, 153, kFixed},
    {IDC_SMS_REPORT_CHECK, L"Button", L"Отчет о доставке", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 16, 366,
     113, 17, kFixed},
    {IDC_SMS_LABEL, L"Static", L"Текст сообщения: ", kLabel, 0, 16, 276, 96, 13, kAutoWidth},
    {IDC_SMS_MEMO, L"Edit", L"",
     ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 16,
     296, 321, 65, kFixed},
    // The counter: right of the memo's label, aligned to the memo's right edge; after the memo
    // in the window order, so that the label before the memo is the memo's own.
    {IDC_SMS_COUNT_LABEL, L"Static", L"", SS_RIGHT | SS_NOPREFIX | SS_NOTIFY, 0, 112, 275, 225, 15,
     kFixed},
    {IDC_SMS_SEND_BUTTON, L"Button", L"Отправить SMS", kButton, 0, 240, 368, 97, 25, kFixed},
}};

// The controls that start an operation, whose presses queued during one are dropped.
constexpr std::array<int, 4> kOperationButtons = {IDC_INIT_BUTTON, IDC_DIAL_BUTTON, IDC_HUP_BUTTON,
                                                  IDC_SMS_SEND_BUTTON};

// The menu "Окна" and its keys, which work from every control of the window.
constexpr std::array<ACCEL, 4> kKeys = {{
    {FVIRTKEY | FCONTROL, 'M', IDM_STORAGES},
    {FVIRTKEY | FCONTROL, 'T', IDM_TRAFFIC},
    {FVIRTKEY | FCONTROL, 'I', IDM_STATUS},
    {FVIRTKEY | FCONTROL, 'L', IDM_TERMINAL},
}};

// The part of each caption after the tab only shows the key; the key itself works through kKeys,
// so a change must be made in both places. The popup belongs to the bar once appended, and the bar
// to the window it is created with, which destroys both.
HMENU CreateWindowsMenu() {
    HMENU windows = CreatePopupMenu();
    AppendMenuW(windows, MF_STRING, IDM_STORAGES, L"&Память SMS…\tCtrl+M");
    AppendMenuW(windows, MF_STRING, IDM_TRAFFIC, L"&Трафик линии…\tCtrl+T");
    AppendMenuW(windows, MF_STRING, IDM_STATUS, L"Телефон и &сеть…\tCtrl+I");
    AppendMenuW(windows, MF_STRING, IDM_TERMINAL, L"Терминал &AT…\tCtrl+L");
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(windows), L"&Окна");
    return bar;
}

// The browse dialogs' filters: the configuration file's first entry names *.ini and lists
// *.conf, as the form always had it.
constexpr wchar_t kConfigurationFilter[] = L"Ini-файлы (*.ini)\0*.conf\0Все файлы (*.*)\0*.*\0";
// The written zero ends the last pattern and the literal's own closing zero follows it; the two
// together end the list for the dialog.
constexpr wchar_t kLogFilter[] = L"Все файлы (*.*)\0*.*\0";

// The traffic log's default place: beside the program, as on a bench PC where the console runs
// from its own folder. A folder the user may not write to (the console installed under Program
// Files) would leave the log unwritten without a word, so then it goes to the user's local
// application data.
std::string DefaultTrafficLogPath() {
    // File names are appended to this without a separator, so it has to end with one.
    const std::string folder = ProgramFolder();
    // The process id keeps two consoles started at the same time from probing with the same name.
    const std::wstring probe =
        Utf16(folder) + L".tarvo-write-test-" + std::to_wstring(GetCurrentProcessId());
    // The folder is tested by really creating a file in it. CREATE_NEW fails rather than touch a
    // file that exists, and the delete-on-close flag removes the probe with CloseHandle.
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return folder + kTrafficLogFileName;
    }
    wchar_t data[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, data) !=
        S_OK) {
        // With no local application data folder to turn to, the program's folder is named after
        // all.
        return folder + kTrafficLogFileName;
    }
    const std::wstring own = std::wstring(data) + L"\\TarvoTest";
    // The result is not looked at: the call also fails when the folder is there from an earlier
    // run, and the path is the same either way.
    CreateDirectoryW(own.c_str(), nullptr);
    return Utf8(own) + "\\" + kTrafficLogFileName;
}

// The second click of a quick pair arrives as WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN, so both
// count as presses. WM_SYSKEYDOWN brings the keys pressed together with Alt.
bool IsPress(const MSG &message) {
    switch (message.message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            return true;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // Tab only passes the focus on.
            return message.wParam != VK_TAB;
        default:
            return false;
    }
}

}  // namespace

// The console is made before the window because CreateWindowExW runs OnCreate before it returns,
// and OnCreate already asks the console which actions are enabled. The console gets the view while
// no control exists yet.
TMainForm::TMainForm(const TTarvoHelp::LibraryFiles &libraries) {
    MainView &view = *this;
    console_ = std::make_unique<MainConsole>(view, libraries);

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TMainForm::WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // A window class takes a system colour as its index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);
    // A system brush: it is shared and is not deleted in the destructor.
    journalBrush_ = GetSysColorBrush(COLOR_WINDOW);
    // The last argument hands the form to WindowProcedure, which stores the window handle in
    // window_, so the return value is not needed. The default place and size are provisional;
    // OnCreate sets the real ones.
    CreateWindowExW(0, kClassName, kFormCaption, kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, CW_USEDEFAULT, nullptr, CreateWindowsMenu(), instance, this);
    if (window_ == nullptr) {
        throw Exception("Не удалось создать окно (ошибка " + std::to_string(GetLastError()) + ")");
    }
    // The call takes a pointer to non-const entries, hence the copy of the constant table.
    std::array<ACCEL, kKeys.size()> keys = kKeys;
    keys_ = CreateAcceleratorTableW(keys.data(), static_cast<int>(keys.size()));
    TarvoApplication::Instance().AddWindow(window_, keys_);
    // The filter captures this form, so the destructor has to take it away before the form is
    // gone.
    TarvoApplication::Instance().SetFilter(
        [this](const MSG &message) { return IsOperationDoubleClick(message); });
}

// The order matters. The filter goes first, as it points to this form. If the window still exists,
// DestroyWindow runs OnDestroy, which calls the console, so console_ is released last. The font is
// deleted after the controls that draw with it. When the window was closed before, OnDestroy has
// set window_ to null and that step is skipped.
TMainForm::~TMainForm() {
    TarvoApplication::Instance().SetFilter({});
    CloseWindows();
    if (window_ != nullptr) DestroyWindow(window_);
    if (keys_ != nullptr) DestroyAcceleratorTable(keys_);
    if (font_ != nullptr) DeleteObject(font_);
    console_.reset();
}

void TMainForm::Show(int how) {
    ShowWindow(window_, how);
    UpdateWindow(window_);
}

// Windows sends a message or two before WM_NCCREATE, such as WM_GETMINMAXINFO; the user data is
// still null then and they get the default handling. WM_NCCREATE brings the form's pointer, which
// is kept with the window for the messages that follow.
LRESULT CALLBACK TMainForm::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto *form = static_cast<TMainForm *>(
            reinterpret_cast<const CREATESTRUCTW *>(lParam)->lpCreateParams);
        // Set here and not after CreateWindowExW, because OnCreate runs inside that call and needs
        // the handle.
        form->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto *form = reinterpret_cast<TMainForm *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return form->Handle(message, wParam, lParam);
}

LRESULT TMainForm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            OnCreate();
            return 0;
        case WM_COMMAND:
            Guarded(
                [&] { OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)); });
            // The command may have changed what is possible, for example by initialising the
            // device, so the buttons are brought up to date at once. The command may also have
            // ended the window, which ActionListUpdate checks for.
            ActionListUpdate();
            return 0;
        // A horizontal track bar reports its movements with this message, its own handle in
        // lParam.
        case WM_HSCROLL:
            Guarded([&] { OnHScroll(reinterpret_cast<HWND>(lParam)); });
            ActionListUpdate();
            return 0;
        case WM_SIZE:
            OnSize();
            return 0;
        case WM_DPICHANGED:
            // wParam carries the new DPI, and lParam the rectangle Windows proposes for the
            // window.
            OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT *>(lParam));
            return 0;
        case WM_CTLCOLORSTATIC:
            return OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        case WM_MEASUREITEM:
            // The port box is the one owner-drawn control; an id other than its own gets the
            // default handling.
            if (wParam != IDC_DEVICE_COMBOBOX) break;
            MeasurePortItem(window_, *reinterpret_cast<MEASUREITEMSTRUCT *>(lParam), font_);
            return TRUE;
        case WM_DRAWITEM:
            if (wParam != IDC_DEVICE_COMBOBOX) break;
            DrawPortItem(*reinterpret_cast<const DRAWITEMSTRUCT *>(lParam));
            return TRUE;
        case WM_CELL_NOTIFY:
            // Sent by the bridge's dispatcher, which waits until it has been handled; nothing
            // may unwind into it.
            Guarded([&] { console_->WMCellNotify(wParam, static_cast<std::intptr_t>(lParam)); });
            return 0;
        // Posted by PostLineLost, so it is handled from the message queue and not inside the call
        // that noticed the loss.
        case kLineLostMessage:
            Guarded([&] { console_->LineLost(); });
            ActionListUpdate();
            return 0;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_DESTROY:
            OnDestroy();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

// Runs inside CreateWindowExW, with window_ and console_ already set. The font comes before the
// controls, because the owner-drawn port box asks for its item height while it is being created
// and MeasurePortItem is given font_. The tool tips come before the first SMS count, since
// SetToolTip does nothing without them.
void TMainForm::OnCreate() {
    dpi_ = WindowDpi(window_);
    const UINT dpi = dpi_;
    font_ = CreateFormFont(dpi);
    CreateControls(window_, kControls, font_);
    // CreateControls makes the controls with zero size; this gives them their first places.
    OnSize();

    // The journal holds what the edit can hold, not the 32767 characters an edit starts with.
    SendMessageW(Control(IDC_LOG_MEMO), EM_SETLIMITTEXT, 0, 0);
    // The message memo gets the same limit, so a long text is taken in here and judged by CountSms
    // instead.
    SendMessageW(Control(IDC_SMS_MEMO), EM_SETLIMITTEXT, 0, 0);
    HWND level = Control(IDC_SP_VOLUME_TRACKBAR);
    // Five positions, 0 to 4. FALSE leaves the drawing to TBM_SETPOS below, which redraws.
    SendMessageW(level, TBM_SETRANGE, FALSE, MAKELPARAM(0, 4));
    // A click beside the thumb or a Page key moves one position; with so few, a larger step would
    // skip some.
    SendMessageW(level, TBM_SETPAGESIZE, 0, 1);
    // Setting the position by message sends no WM_HSCROLL, so the console is not told of a volume
    // change here.
    SendMessageW(level, TBM_SETPOS, TRUE, 0);
    ports_ = AvailablePorts();
    FillPortBox(Control(IDC_DEVICE_COMBOBOX), ports_);
    CreateToolTips();

    // FormCreate's defaults.
    SetFileNameOf(Control(IDC_LOG_FILENAME_EDIT), DefaultTrafficLogPath());
    // The empty memo has sent no EN_CHANGE yet, so the first count is shown by hand.
    ShowSmsCount();
    ActionListUpdate();

    // The designed client area, centred on the monitor the window is on.
    const SIZE size = WindowSizeForClient(
        {Scale(kDesignedClient.cx, dpi), Scale(kDesignedClient.cy, dpi)}, kStyle, 0, true, dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    // The work area leaves out the taskbar, and its left and top are not zero on each monitor, so
    // they are added to the centring offset. A window 366 wide in a work area of 1920 starts (1920
    // - 366) / 2 = 777 from its left.
    const RECT &work = monitor.rcWork;
    SetWindowPos(window_, nullptr, work.left + (work.right - work.left - size.cx) / 2,
                 work.top + (work.bottom - work.top - size.cy) / 2, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The journal stands first in the tab order, so the focus is put on the initialisation button
    // explicitly.
    SetFocus(Control(IDC_INIT_BUTTON));
}

// Registers the port box, its inner edit and the SMS counter with one tool tip window. The texts
// start empty and are filled in by SetToolTip, which finds a tool again by the same pair of hwnd
// and uId that is given here.
void TMainForm::CreateToolTips() {
    toolTips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    // Lines of the counter's rules and of a port's device.
    SendMessageW(toolTips_, TTM_SETMAXTIPWIDTH, 0, 600);
    HWND box = Control(IDC_DEVICE_COMBOBOX);
    COMBOBOXINFO parts{};
    parts.cbSize = sizeof parts;
    // The edit inside the port box is a window of its own and takes the mouse over the field. If
    // the call fails, hwndItem stays null from the initialisation and the loop skips it.
    GetComboBoxInfo(box, &parts);
    for (HWND control : {box, parts.hwndItem, Control(IDC_SMS_COUNT_LABEL)}) {
        if (control == nullptr) continue;
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // uId is a window handle, and the tip watches that window's mouse messages itself, so none
        // need relaying. The counter is a static control and gets mouse messages because the table
        // gives it SS_NOTIFY.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = window_;
        tool.uId = reinterpret_cast<UINT_PTR>(control);
        tool.lpszText = const_cast<wchar_t *>(L"");
        SendMessageW(toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    SetToolTip(box, PortToolTip(box));
}

void TMainForm::SetToolTip(HWND control, const std::wstring &text) {
    // Null before CreateToolTips and again after OnDestroy.
    if (toolTips_ == nullptr) return;
    const auto update = [&](HWND tool) {
        TTTOOLINFOW info{};
        info.cbSize = sizeof info;
        info.hwnd = window_;
        info.uId = reinterpret_cast<UINT_PTR>(tool);
        info.lpszText = const_cast<wchar_t *>(text.c_str());
        SendMessageW(toolTips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    };
    update(control);
    // The port box's field is an edit of its own: it shows the same tip.
    if (control == Control(IDC_DEVICE_COMBOBOX)) {
        COMBOBOXINFO parts{};
        parts.cbSize = sizeof parts;
        if (GetComboBoxInfo(control, &parts) && parts.hwndItem != nullptr) update(parts.hwndItem);
    }
}

// Button cases check the notification code, since a button can report more than clicks. The menu
// cases do not: the code is 0 from the menu and 1 from an accelerator key, and both should open
// the window.
void TMainForm::OnCommand(int id, int code, HWND control) {
    // Asked of the console at the moment of the command, not read from the buttons, whose look may
    // lag behind.
    const MainConsole::Enabled enabled = console_->ActionsEnabled();
    switch (id) {
        // A disabled action does nothing, however its button was pressed.
        case IDC_INIT_BUTTON:
            if (code == BN_CLICKED && enabled.initialize)
                console_->Run(MainConsole::Action::Initialize);
            return;
        case IDC_DIAL_BUTTON:
            if (code == BN_CLICKED && enabled.dial) console_->Run(MainConsole::Action::Dial);
            return;
        case IDC_HUP_BUTTON:
            if (code == BN_CLICKED && enabled.hangUp) console_->Run(MainConsole::Action::HangUp);
            return;
        case IDC_MUTE_CHECKBOX:
            if (code == BN_CLICKED && enabled.mute) console_->MuteClicked();
            return;
        case IDC_SMS_SEND_BUTTON:
            if (code == BN_CLICKED && enabled.sendSms) console_->Run(MainConsole::Action::SendSms);
            return;
        case IDC_CONF_BROWSE_BUTTON:
            if (code == BN_CLICKED) {
                BrowseFileName(window_, Control(IDC_CONF_FILENAME_EDIT), kConfigurationFilter,
                               L"Файл конфигурации");
            }
            return;
        case IDC_LOG_BROWSE_BUTTON:
            if (code == BN_CLICKED) {
                BrowseFileName(window_, Control(IDC_LOG_FILENAME_EDIT), kLogFilter,
                               L"Журнал работы");
            }
            return;
        case IDC_SMS_MEMO:
            // Counts again at each edit, so the counter and its colour follow the typing.
            if (code == EN_CHANGE) ShowSmsCount();
            return;
        case IDC_DEVICE_COMBOBOX:
            // CBN_EDITCHANGE covers a name typed into the field, the other two a choice from the
            // list.
            if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE || code == CBN_SELENDOK) {
                SetToolTip(control, PortToolTip(control));
            }
            return;
        case IDM_STORAGES:
            OpenStorages();
            return;
        case IDM_TRAFFIC:
            OpenTraffic();
            return;
        case IDM_STATUS:
            OpenStatus();
            return;
        case IDM_TERMINAL:
            OpenTerminal();
            return;
        default:
            return;
    }
}

void TMainForm::OnHScroll(HWND control) {
    if (control != Control(IDC_SP_VOLUME_TRACKBAR)) return;
    // Every position the track bar reports on its way is one change, as the operator moves it.
    const int position = static_cast<int>(SendMessageW(control, TBM_GETPOS, 0, 0));
    // A drag ends with further reports of the position already reached. Dragging from 0 to 2 may
    // report 1, 2 and 2 again; the console hears of 1 and 2.
    if (position == levelShown_) return;
    // Stored before the call, so a repeat that arrives while the console is at work is dropped
    // too.
    levelShown_ = position;
    console_->LevelChanged();
}

void TMainForm::OnSize() {
    // Without a font the controls have not been created, and there is nothing to place.
    if (font_ == nullptr) return;
    // PlaceControls works from the difference to the design. A client area of 400 by 600 at 96 dpi
    // is 50 wider and 49 taller than 350 by 551, so the journal grows from 336 by 108 to 386 by
    // 157; the other controls keep their places.
    PlaceControls(window_, kControls, kDesignedClient, font_, dpi_);
}

void TMainForm::OnDpiChanged(UINT dpi, const RECT &suggested) {
    // Another monitor: the fonts and the places for its DPI, the window where Windows
    // suggests, which keeps its client area the size of the design at the new DPI.
    HFONT old = font_;
    // The DPI and the font change before the window does, because SetWindowPos sends WM_SIZE when
    // the size differs and OnSize must already find the new values.
    dpi_ = dpi;
    font_ = CreateFormFont(dpi);
    SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Called even if WM_SIZE has just done it: a suggested size equal to the present one sends no
    // WM_SIZE, and the controls would keep the old font and places.
    OnSize();
    MEASUREITEMSTRUCT item{};
    MeasurePortItem(window_, item, font_);
    HWND box = Control(IDC_DEVICE_COMBOBOX);
    // Windows asks for the item height of this box only when it is created, so a new height has to
    // be set by hand: -1 is the field, 0 the items of the list, which share one height.
    SendMessageW(box, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), item.itemHeight);
    SendMessageW(box, CB_SETITEMHEIGHT, 0, item.itemHeight);
    // Deleted last, since the controls draw with the old font until OnSize has given them the new
    // one.
    if (old != nullptr) DeleteObject(old);
}

// A read-only edit asks for its colours with this message as a static control does, so both the
// journal and the labels come here.
LRESULT TMainForm::OnCtlColorStatic(HDC dc, HWND control) {
    if (control == Control(IDC_LOG_MEMO)) {
        // The journal is read-only, and reads like a memo: on the window colour.
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(journalBrush_);
    }
    // The default handling sets the colours of the device context itself, so the red has to be set
    // after it or it would be overwritten.
    const LRESULT brush = DefWindowProcW(window_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                         reinterpret_cast<LPARAM>(control));
    // A text that cannot go says so in red, before anything is sent.
    if (control == Control(IDC_SMS_COUNT_LABEL) && !smsSendable_) SetTextColor(dc, kWarningColor);
    return brush;
}

// The secondary windows go first, while the main window they were created with still exists.
void TMainForm::OnClose() {
    CloseWindows();
    DestroyWindow(window_);
}

// Called on closing, on destruction and from the destructor; resetting an empty pointer does
// nothing, so the repeats do no harm.
void TMainForm::CloseWindows() {
    storageForm_.reset();
    trafficForm_.reset();
    statusForm_.reset();
    terminalForm_.reset();
}

// WM_DESTROY arrives while the child controls still exist, so the console can still reach them in
// FormDestroy. The secondary windows are closed before that, as they work with the console's
// binding. window_ becomes null only after its last use here, and tells ActionListUpdate, the
// double-click filter and the destructor that the window is gone.
void TMainForm::OnDestroy() {
    CloseWindows();
    Guarded([&] { console_->FormDestroy(); });
    TarvoApplication::Instance().RemoveWindow(window_);
    if (toolTips_ != nullptr) DestroyWindow(toolTips_);
    toolTips_ = nullptr;
    window_ = nullptr;
    // Ends the message loop, and with it the program's run.
    PostQuitMessage(0);
}

// The console decides and this only shows it. The window may be gone when a command that closed it
// returns here, hence the check.
void TMainForm::ActionListUpdate() {
    if (window_ == nullptr) return;
    const MainConsole::Enabled enabled = console_->ActionsEnabled();
    EnableWindow(Control(IDC_INIT_BUTTON), enabled.initialize);
    EnableWindow(Control(IDC_DIAL_BUTTON), enabled.dial);
    EnableWindow(Control(IDC_HUP_BUTTON), enabled.hangUp);
    EnableWindow(Control(IDC_MUTE_CHECKBOX), enabled.mute);
    EnableWindow(Control(IDC_SMS_SEND_BUTTON), enabled.sendSms);
    // The label is greyed together with its track bar, so the two read as one control.
    EnableWindow(Control(IDC_SP_VOLUME_LABEL), enabled.level);
    EnableWindow(Control(IDC_SP_VOLUME_TRACKBAR), enabled.level);
}

void TMainForm::ShowSmsCount() {
    const SmsCount count = CountSms(MemoLongMessage(MemoText()));
    HWND label = Control(IDC_SMS_COUNT_LABEL);
    // Set before the label's text, because OnCtlColorStatic reads it when the label is painted.
    smsSendable_ = count.sendable();
    SetWindowTextUtf8(label, count.text);
    SetToolTip(label, Utf16(count.toolTip));
    InvalidateRect(label, nullptr, TRUE);
}

// Picks the messages HandleQueuedInput leaves out. A key message carries the window with the focus
// and a mouse message the one under the cursor, so a Space pressed on the dial button during an
// operation matches, while typing in the memo does not.
bool TMainForm::IsOperationPress(const MSG &message) const {
    if (!IsPress(message)) return false;
    for (const int id : kOperationButtons) {
        if (message.hwnd == Control(id)) return true;
    }
    return false;
}

// The filter for normal running. The mute box is included here though it is not among the
// operation buttons. The filter stays set after the window is destroyed, until the destructor
// runs, hence the check of window_.
bool TMainForm::IsOperationDoubleClick(const MSG &message) const {
    if (message.message != WM_LBUTTONDBLCLK || window_ == nullptr) return false;
    if (message.hwnd == Control(IDC_MUTE_CHECKBOX)) return true;
    for (const int id : kOperationButtons) {
        if (message.hwnd == Control(id)) return true;
    }
    return false;
}

void TMainForm::SetPort(const std::string &port) {
    HWND box = Control(IDC_DEVICE_COMBOBOX);
    SetPortOf(box, Utf16(port));
    // Refreshed here directly rather than left to the notifications OnCommand waits for.
    SetToolTip(box, PortToolTip(box));
}

void TMainForm::AppException(const std::string &message) {
    console_->AppException(message);
}

std::string TMainForm::PortName() const {
    // The text of the field, so a port typed by hand serves as well as one from the list.
    return WindowTextUtf8(Control(IDC_DEVICE_COMBOBOX));
}

std::string TMainForm::ConfigurationFileName() const {
    return FileNameOf(Control(IDC_CONF_FILENAME_EDIT));
}

std::string TMainForm::TrafficLogFileName() const {
    return FileNameOf(Control(IDC_LOG_FILENAME_EDIT));
}

std::string TMainForm::PhoneNumber() const {
    return WindowTextUtf8(Control(IDC_PHONE_NUMBER_EDIT));
}

std::string TMainForm::MemoText() const {
    return WindowTextUtf8(Control(IDC_SMS_MEMO));
}

bool TMainForm::ReportChecked() const {
    return SendMessageW(Control(IDC_SMS_REPORT_CHECK), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool TMainForm::MuteChecked() const {
    return SendMessageW(Control(IDC_MUTE_CHECKBOX), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// From 0 to 4, the range set in OnCreate.
int TMainForm::LevelPosition() const {
    return static_cast<int>(SendMessageW(Control(IDC_SP_VOLUME_TRACKBAR), TBM_GETPOS, 0, 0));
}

// The line break goes before a line, not after it, so the journal does not end in an empty line:
// "A" and then "B" give "A", a break, "B". The first line into an empty journal gets no break.
void TMainForm::WriteJournalLine(const std::string &line) {
    HWND journal = Control(IDC_LOG_MEMO);
    if (journal == nullptr) return;
    std::wstring text = Utf16(line);
    const int length = GetWindowTextLengthW(journal);
    if (length > 0) text.insert(0, L"\r\n");
    // At the end, whatever the operator has selected; the edit scrolls to it.
    SendMessageW(journal, EM_SETSEL, static_cast<WPARAM>(length), length);
    // EM_REPLACESEL works on a read-only edit too; FALSE keeps the added line out of the undo
    // buffer.
    SendMessageW(journal, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TMainForm::SetPhoneNumber(const std::string &number) {
    SetWindowTextUtf8(Control(IDC_PHONE_NUMBER_EDIT), number);
}

void TMainForm::SetMuteChecked(bool checked) {
    // BM_SETCHECK sends no BN_CLICKED, so this does not come back as MuteClicked.
    SendMessageW(Control(IDC_MUTE_CHECKBOX), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TMainForm::SetSendEnabled(bool enabled) {
    // Holds until the next ActionListUpdate, which sets the button again from ActionsEnabled.
    EnableWindow(Control(IDC_SMS_SEND_BUTTON), enabled);
}

// Commands handled here may run inside the operation that made the call; OnCommand's check of the
// enabled actions applies to them as well.
void TMainForm::HandleQueuedInput() {
    // Everything queued is handled now, notifications included; only the presses of the
    // buttons that start an operation go.
    TarvoApplication::Instance().HandleQueued(
        [this](const MSG &message) { return IsOperationPress(message); });
}

void TMainForm::PostLineLost() {
    // Posting returns at once; LineLost runs when the message is taken from the queue.
    PostMessageW(window_, kLineLostMessage, 0, 0);
}

void TMainForm::HandleException(std::exception_ptr error) {
    TarvoApplication::Instance().HandleException(std::move(error));
}

// A window that is not open is passed over and gets the state from console_->initialized() when it
// is opened. The traffic window is not told, as it is given the log's path and no binding.
void TMainForm::SetWindowsReady(bool ready) {
    if (storageForm_) storageForm_->SetReady(ready);
    if (statusForm_) statusForm_->SetReady(ready);
    if (terminalForm_) terminalForm_->SetReady(ready);
}

void TMainForm::StopWindowsWork() {
    if (storageForm_) storageForm_->StopWork();
    if (statusForm_) statusForm_->StopWork();
    if (terminalForm_) terminalForm_->StopWork();
}

void TMainForm::MessageAnnounced() {
    if (storageForm_) storageForm_->MessageAnnounced();
}

// Creates the window at the first call and brings the same one forward afterwards. The form keeps
// ownership: the pointer returned is good until CloseWindows.
TStorageForm *TMainForm::OpenStorages() {
    if (!storageForm_) {
        storageForm_ = std::make_unique<TStorageForm>(window_, console_->binding(), kSlot);
        storageForm_->SetReady(console_->initialized());
    }
    storageForm_->Present();
    return storageForm_.get();
}

TTrafficForm *TMainForm::OpenTraffic() {
    if (!trafficForm_) {
        trafficForm_ =
            std::make_unique<TTrafficForm>(window_, [this] { return console_->TrafficLogPath(); });
    }
    trafficForm_->Present();
    return trafficForm_.get();
}

TStatusForm *TMainForm::OpenStatus() {
    if (!statusForm_) {
        statusForm_ = std::make_unique<TStatusForm>(window_, console_->binding(), kSlot,
                                                    [this] { return console_->dialPending(); });
        statusForm_->SetReady(console_->initialized());
    }
    statusForm_->Present();
    return statusForm_.get();
}

TTerminalForm *TMainForm::OpenTerminal() {
    if (!terminalForm_) {
        TTerminalForm::Hooks hooks;
        hooks.dialPending = [this] { return console_->dialPending(); };
        // This does not come through the main window's WM_COMMAND, so the buttons are brought up
        // to date here.
        hooks.reinitialize = [this] {
            const bool done = console_->Reinitialize();
            ActionListUpdate();
            return done;
        };
        terminalForm_ =
            std::make_unique<TTerminalForm>(window_, console_->binding(), kSlot, std::move(hooks));
        terminalForm_->SetReady(console_->initialized());
    }
    terminalForm_->Present();
    return terminalForm_.get();
}

}  // namespace tarvo::console::win32
