// The console's main window on the Windows API: port and traffic-log choice, initialisation,
// call tests, SMS test, and the journal that shows every notification of the phone and every
// failure. A view over the core's MainConsole, which decides what each operation does and what
// the journal says; this window shows it and passes the operator's actions in.
//
// One window procedure dispatches each message to a small handler; the controls come from one
// table (main_form_layout.cpp) of standard classes whose window text is their caption, each
// edit and box right after its label. The bridge sends every notification of slot 0 to this
// window as message 2025 (WM_CELL_NOTIFY), on the window's own thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "main_console.h"
#include "port_box.h"
#include "status_form.h"
#include "storage_form.h"
#include "terminal_form.h"
#include "traffic_form.h"

namespace tarvo::console::win32 {

// The window's caption, also the title of the program's messages.
inline constexpr const wchar_t *kFormCaption = L"Орвик: Тестирование сотового телефона";

class TMainForm : private MainView {
  public:
    static constexpr const wchar_t *kClassName = L"TMainForm";

    // FormCreate: loads the libraries and creates the window, hidden. Raises what the binding
    // raises (a library missing), and then no window exists.
    explicit TMainForm(const TTarvoHelp::LibraryFiles &libraries = {});
    ~TMainForm();
    TMainForm(const TMainForm &) = delete;
    TMainForm &operator=(const TMainForm &) = delete;

    HWND window() const { return window_; }
    // The DPI the window is laid out for: its monitor's.
    UINT dpi() const { return dpi_; }
    void Show(int how);
    // Shows a port in the port box, as if the operator had chosen it.
    void SetPort(const std::string &port);
    // The application-wide exception handler's work: "Ошибка: " + message into the journal.
    void AppException(const std::string &message);

    // The windows of the menu "Окна"; created when first opened.
    TStorageForm *OpenStorages();
    TTrafficForm *OpenTraffic();
    TStatusForm *OpenStatus();
    TTerminalForm *OpenTerminal();

  private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void OnCreate();
    void OnCommand(int id, int code, HWND control);
    void OnHScroll(HWND control);
    void OnSize();
    void OnDpiChanged(UINT dpi, const RECT &suggested);
    LRESULT OnCtlColorStatic(HDC dc, HWND control);
    void OnClose();
    void OnDestroy();
    // The windows of the menu go first: a read, query or command still running uses the
    // binding, and the slot is released only once none does.
    void CloseWindows();

    HWND Control(int id) const { return GetDlgItem(window_, id); }
    void CreateToolTips();
    void SetToolTip(HWND control, const std::wstring &text);
    void ActionListUpdate();
    // The counter above the SMS text: characters, parts, what is left, the alphabet.
    void ShowSmsCount();
    // Whether a message is a press of a button that starts an operation: dropped when it was
    // queued while an operation ran.
    bool IsOperationPress(const MSG &message) const;
    // Whether a message is the second click of a double click on a control that starts an
    // operation: the operator means one operation.
    bool IsOperationDoubleClick(const MSG &message) const;

    // MainView: the controls as the core reads and sets them.
    std::string PortName() const override;
    std::string ConfigurationFileName() const override;
    std::string TrafficLogFileName() const override;
    std::string PhoneNumber() const override;
    std::string MemoText() const override;
    bool ReportChecked() const override;
    bool MuteChecked() const override;
    int LevelPosition() const override;
    CellReceiver Receiver() override { return window_; }
    void WriteJournalLine(const std::string &line) override;
    void SetPhoneNumber(const std::string &number) override;
    void SetMuteChecked(bool checked) override;
    void SetSendEnabled(bool enabled) override;
    void HandleQueuedInput() override;
    void PostLineLost() override;
    void DiscardGivenUpDeliveries() override {}
    void HandleException(std::exception_ptr error) override;
    void SetWindowsReady(bool ready) override;
    void StopWindowsWork() override;
    void MessageAnnounced() override;

    std::unique_ptr<MainConsole> console_;
    HWND window_ = nullptr;
    HACCEL keys_ = nullptr;
    std::unique_ptr<TStorageForm> storageForm_;
    std::unique_ptr<TTrafficForm> trafficForm_;
    std::unique_ptr<TStatusForm> statusForm_;
    std::unique_ptr<TTerminalForm> terminalForm_;
    HWND toolTips_ = nullptr;
    HFONT font_ = nullptr;
    UINT dpi_ = 96;
    std::vector<PortEntry> ports_;
    int levelShown_ = 0;       // the track bar's position last reported
    bool smsSendable_ = true;  // the counter's colour
    HBRUSH journalBrush_ = nullptr;
};

}  // namespace tarvo::console::win32
