// The console's main window: port and traffic-log choice, initialisation, call tests, SMS test,
// and the journal that shows every notification of the phone and every failure. Its menu bar
// opens the SMS storages, traffic, phone status and AT terminal windows; closing it closes
// them.
//
// The window is a view: what it does and says is the core's MainConsole; the form shows it
// and passes the operator's actions in.
//
// Everything here runs on the window's thread. Notifications of the bridge reach the window
// through its CellWindow: the bridge's dispatcher posts a task, which runs on this thread and
// calls WMCellNotify.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "main_console.h"
#include "tarvo/tarvo_help.h"
#include "tarvo_help.h"

class Journal;
class QAbstractButton;
class QAction;
class QMenuBar;
class TStatusForm;
class TStorageForm;
class TTerminalForm;
class TTrafficForm;
namespace Ui {
class TMainForm;
}

class TMainForm : public QWidget, private tarvo::console::MainView {
    using MainView = tarvo::console::MainView;
    Q_OBJECT
  public:
    using TTarvoHelp = tarvo::console::TTarvoHelp;
    // The message number the bridge delivers notifications with (WM_USER + 1001).
    static constexpr std::uint32_t WM_CELL_NOTIFY = tarvo::console::WM_CELL_NOTIFY;

    // Runs FormCreate; raises what it raises (a library missing), and then no window exists.
    explicit TMainForm(const TTarvoHelp::LibraryFiles &libraries = {}, QWidget *parent = nullptr);
    // Runs FormDestroy.
    ~TMainForm() override;

    void FormCreate(const TTarvoHelp::LibraryFiles &libraries);
    void FormDestroy();

    void InitActionExecute();
    void DialActionExecute();
    void HUpActionExecute();
    void MuteActionExecute();
    void SpVolumeTrackBarChange();
    void SendSMSExecute();

    void InitActionUpdate();
    void DialActionUpdate();
    void HUpActionUpdate();
    void MuteActionUpdate();
    void SendSMSUpdate();
    void ActionListUpdate();

    // Writes one notification into the journal: wParam is the event code, lParam its
    // parameter (an address for the caller number and the SMS record, valid only during the
    // call).
    void WMCellNotify(std::uintptr_t wParam, std::intptr_t lParam);
    // The application-wide exception handler's work: "Ошибка: " + message into the journal.
    void AppException(const QString &message);

    // A number whose first character is '7' gets '8' in its place; nothing else changes.
    static QString MustBeEight(const QString &number);

    // Shows a port in the port box, as if the operator had chosen it.
    void SetPort(const QString &port);
    // What the port box names: the whole device path of the chosen entry, or the typed text.
    QString Port() const;

    // The windows of the menu bar; created when first opened.
    TStorageForm *OpenStorages();
    TTrafficForm *OpenTraffic();
    TStatusForm *OpenStatus();
    TTerminalForm *OpenTerminal();
    TStorageForm *storageForm() const { return storageForm_.get(); }
    TTrafficForm *trafficForm() const { return trafficForm_.get(); }
    TStatusForm *statusForm() const { return statusForm_.get(); }
    TTerminalForm *terminalForm() const { return terminalForm_.get(); }

    // Opens the slot again, as InitActionExecute does, after the other windows' calls on it
    // have ended: for a phone whose settings a command of the operator's has changed. True
    // when the phone is initialised afterwards; false when that failed (the window is then
    // not initialised, and the initialisation button is there to try again) or when another
    // operation runs.
    bool Reinitialize();
    // A dialled call waits for its result: from a dial the driver took until the call's
    // result is reported. The driver sends no other command meanwhile.
    bool dialPending() const { return console_->dialPending(); }
    // The traffic log in use: the one the slot was opened with, else the one the edit names.
    QString TrafficLogPath() const;

    // The window handle given to the bridge.
    CellWindow *cellWindow() { return &window_; }
    Journal *journal() const;
    bool initialized() const { return console_ && console_->initialized(); }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    struct FormCellWindow : CellWindow {
        TMainForm *form = nullptr;
    };
    static void PostTask(CellWindow *window, void (*task)(void *arg), void *arg);
    static void HandleMessage(CellWindow *window, std::uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam);

    void BindButton(QAbstractButton *button, QAction *action, bool showCaption);
    void Connect();
    void CreateMenu();
    void LayOutJournal();
    // The counter above the SMS text: characters, parts, what is left, the alphabet.
    void ShowSmsCount();

    // MainView: the controls as the core reads and sets them. A double click on a control
    // that starts an operation, or on the mute box, is one click at any time (eventFilter).
    std::string PortName() const override;
    std::string ConfigurationFileName() const override;
    std::string TrafficLogFileName() const override;
    std::string PhoneNumber() const override;
    std::string MemoText() const override;
    bool ReportChecked() const override;
    bool MuteChecked() const override;
    int LevelPosition() const override;
    tarvo::console::CellReceiver Receiver() override { return &window_; }
    void WriteJournalLine(const std::string &line) override;
    void SetPhoneNumber(const std::string &number) override;
    void SetMuteChecked(bool checked) override;
    void SetSendEnabled(bool enabled) override;
    void HandleQueuedInput() override;
    void PostLineLost() override;
    void DiscardGivenUpDeliveries() override;
    void HandleException(std::exception_ptr error) override;
    void SetWindowsReady(bool ready) override;
    void StopWindowsWork() override;
    void MessageAnnounced() override;

    std::unique_ptr<Ui::TMainForm> ui_;
    QWidget *body_ = nullptr;  // the designed form, below the menu bar
    QMenuBar *menuBar_ = nullptr;
    std::unique_ptr<tarvo::console::MainConsole> console_;
    // The controls and actions that start an operation: a double click on one is one click.
    std::array<QObject *, 10> operationControls_{};
    // The buttons and actions among them whose presses queued during an operation are dropped.
    std::array<QObject *, 8> droppedPresses_{};
    FormCellWindow window_;
    std::unique_ptr<TStorageForm> storageForm_;
    std::unique_ptr<TTrafficForm> trafficForm_;
    std::unique_ptr<TStatusForm> statusForm_;
    std::unique_ptr<TTerminalForm> terminalForm_;
};
