// The console's main window: port and traffic-log choice, initialisation, call tests, SMS test,
// and the journal that shows every notification of the phone and every failure. Its menu bar
// opens the SMS storages, traffic, phone status and AT terminal windows; closing it closes
// them.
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

class TMainForm : public QWidget {
    Q_OBJECT
  public:
    // The message number the bridge delivers notifications with (WM_USER + 1001).
    static constexpr std::uint32_t WM_CELL_NOTIFY = 2025;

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
    void ReinitActionExecute();
    // Releases the slot after the other windows' calls have ended; the window is then not
    // initialised.
    void ReleaseSlot();
    // The driver said the line to the phone is lost.
    void LineLost();
    // A dialled call waits for its result: from a dial the driver took until the call's
    // result is reported. The driver sends no other command meanwhile.
    bool dialPending() const { return dialPending_; }
    // The traffic log in use: the one the slot was opened with, else the one the edit names.
    QString TrafficLogPath() const;

    // The window handle given to the bridge.
    CellWindow *cellWindow() { return &window_; }
    Journal *journal() const;
    bool initialized() const { return FInitialized; }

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
    // Runs one operator's operation, then sets the level and the mute state the track bar and
    // the mute box were left at meanwhile.
    void Run(void (TMainForm::*method)());
    // Runs one operation; what it raises goes to the application's exception handler. The
    // window's thread is busy while it runs, so what the operator does meanwhile waits in the
    // queue and is handled when it ends. Presses of the buttons that start an operation are
    // dropped then: they were meant for a window that was not listening, and would start the
    // operation again; a double click on one of them, or on the mute box, is one click at any
    // time (eventFilter). Everything else takes effect: typing, clicks into fields, the track
    // bar and the mute box, whose state goes to the phone once the operation is over.
    void Operation(void (TMainForm::*method)());
    void HandleQueuedInput();
    // Tells the windows of the menu bar whether the slot is open.
    void SetWindowsReady(bool ready);
    // The SMS test: a text of one SMS goes as it always has, a longer one in parts.
    void SendOneMessage(const QString &number, const QString &text);
    void SendLongMessage(const QString &number, const QString &text, int parts);
    // The counter above the SMS text: characters, parts, what is left, the alphabet.
    void ShowSmsCount();
    // A message came from `number`: the number field holds it for an answer, and a storages
    // window on show lists the message.
    void MessageFrom(const QString &number);

    std::unique_ptr<Ui::TMainForm> ui_;
    QWidget *body_ = nullptr;  // the designed form, below the menu bar
    QMenuBar *menuBar_ = nullptr;
    std::unique_ptr<TTarvoHelp> FBinding;
    bool FInitialized = false;
    bool dialPending_ = false;
    bool busy_ = false;
    bool lineLost_ = false;  // said by the driver, the slot not yet released
    // The controls and actions that start an operation: a double click on one is one click.
    std::array<QObject *, 10> operationControls_{};
    // The buttons and actions among them whose presses queued during an operation are dropped.
    std::array<QObject *, 8> droppedPresses_{};
    bool levelPending_ = false;  // the track bar moved while an operation ran
    int levelSet_ = -1;          // the level last handed to the phone
    bool mutePending_ = false;   // the mute box was clicked while an operation ran
    int muteSet_ = -1;           // the mute state the phone last took: 0, 1, -1 not known
    QString usedLogPath_;
    FormCellWindow window_;
    std::unique_ptr<TStorageForm> storageForm_;
    std::unique_ptr<TTrafficForm> trafficForm_;
    std::unique_ptr<TStatusForm> statusForm_;
    std::unique_ptr<TTerminalForm> terminalForm_;
};
