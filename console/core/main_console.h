// The main window's rules, without any windowing library: what each operation hands the
// binding, what the journal gets, what may happen while an operation runs, and when the window
// is initialised. The Qt form and the Win32 window each implement MainView over their own
// controls and pass the operator's actions in; everything they show is decided here.
//
// Everything runs on the window's thread. An operation blocks that thread while the phone
// answers (seconds, on a slow phone); what the operator does meanwhile waits in the window's
// queue and is handled when it ends (MainView::HandleQueuedInput): presses of the buttons that
// start an operation are dropped, since they were meant for a window that was not listening;
// typing, the track bar and the mute box take effect, and the phone gets the level and the
// mute state they were left at once the operation is over.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "tarvo_help.h"

namespace tarvo::console {

// The message number the bridge delivers notifications with (WM_USER + 1001).
inline constexpr std::uint32_t WM_CELL_NOTIFY = 2025;
// The main window uses slot 0 for everything.
inline constexpr std::uint32_t kSlot = 0;
// Validity period of every SMS sent from the window, in minutes.
inline constexpr std::int32_t kValidityMinutes = 360;

// The main window as the rules see it. Texts in UTF-8.
class MainView {
  public:
    // What the controls hold now.
    virtual std::string PortName() const = 0;               // the port box's device
    virtual std::string ConfigurationFileName() const = 0;  // without quotes
    virtual std::string TrafficLogFileName() const = 0;     // without quotes
    virtual std::string PhoneNumber() const = 0;
    virtual std::string MemoText() const = 0;  // lines separated by LF or CR LF
    virtual bool ReportChecked() const = 0;
    virtual bool MuteChecked() const = 0;
    virtual int LevelPosition() const = 0;
    // The window as the bridge's receiver of slot 0.
    virtual CellReceiver Receiver() = 0;

    virtual void WriteJournalLine(const std::string &line) = 0;  // one line, no line break
    virtual void SetPhoneNumber(const std::string &number) = 0;
    virtual void SetMuteChecked(bool checked) = 0;
    virtual void SetSendEnabled(bool enabled) = 0;  // the SMS send button

    // Handles everything that queued while an operation ran, notifications included, but
    // drops the presses of the buttons that start an operation.
    virtual void HandleQueuedInput() = 0;
    // Calls MainConsole::LineLost once the message being handled is over.
    virtual void PostLineLost() = 0;
    // The slot was released: deliveries the bridge gave up may still wait in the window's
    // queue; they must not reach a slot opened again.
    virtual void DiscardGivenUpDeliveries() = 0;
    // Hands a failure to the application-wide exception handler (AppException).
    virtual void HandleException(std::exception_ptr error) = 0;

    // The other windows: whether the slot is open; their calls on it ended; a message or
    // report came (a storages window on show lists it).
    virtual void SetWindowsReady(bool ready) = 0;
    virtual void StopWindowsWork() = 0;
    virtual void MessageAnnounced() = 0;

  protected:
    ~MainView() = default;
};

class MainConsole {
  public:
    // The operations the operator starts.
    enum class Action { Initialize, Dial, HangUp, Mute, Level, SendSms, Reinitialize };

    // FormCreate's binding: loads the libraries, and raises what TTarvoHelp raises (a library
    // missing); then no window is to be shown.
    MainConsole(MainView &view, const TTarvoHelp::LibraryFiles &libraries);
    ~MainConsole();
    MainConsole(const MainConsole &) = delete;
    MainConsole &operator=(const MainConsole &) = delete;

    // Runs one action as an operation, then sets the level and the mute state the track bar
    // and the mute box were left at meanwhile; failures go to the exception handler.
    void Run(Action action);
    // The mute box was clicked, the track bar moved: now, or once the running operation is
    // over.
    void MuteClicked();
    void LevelChanged();

    // The handlers themselves, each raising what the binding raises.
    void InitActionExecute();
    void DialActionExecute();
    void HUpActionExecute();
    void MuteActionExecute();
    void SpVolumeTrackBarChange();
    void SendSMSExecute();

    // Opens the slot again, as InitActionExecute does, after the other windows' calls on it
    // have ended: for a phone whose settings a command of the operator's has changed. True
    // when the phone is initialised afterwards; false when that failed (the window is then
    // not initialised, and the initialisation button is there to try again) or when another
    // operation runs.
    bool Reinitialize();
    // Releases the slot after the other windows' calls have ended; the window is then not
    // initialised.
    void ReleaseSlot();
    // The driver said the line to the phone is lost: the slot goes, now or once the running
    // operation is over, and the initialisation button opens the port again.
    void LineLost();

    // Writes one notification into the journal (window message 2025).
    void WMCellNotify(std::uintptr_t wParam, std::intptr_t lParam);
    // The application-wide exception handler's work: "Ошибка: " + message into the journal.
    void AppException(const std::string &message);
    // Writes `text` into the journal, a line for each of its lines.
    void Write(const std::string &text);

    // Releases slot 0 and unloads the libraries; the other windows are gone by then.
    void FormDestroy();

    // What the window enables (the action list's update).
    struct Enabled {
        bool initialize = false;
        bool dial = false;
        bool hangUp = false;
        bool mute = false;
        bool sendSms = false;
        bool level = false;  // the volume label and the track bar
    };
    Enabled ActionsEnabled() const;

    bool initialized() const { return FInitialized; }
    // A dialled call waits for its result: from a dial the driver took until the call's
    // result is reported. The driver sends no other command meanwhile.
    bool dialPending() const { return dialPending_; }
    bool busy() const { return busy_; }
    // The traffic log in use: the one the slot was opened with, else the one the edit names.
    std::string TrafficLogPath() const;
    const TTarvoHelp &binding() const { return *FBinding; }

  private:
    void Operation(Action action);
    void Execute(Action action);
    void SendOneMessage(const std::string &number, const std::string &text);
    void SendLongMessage(const std::string &number, const std::string &text, int parts);

    MainView &view_;
    std::unique_ptr<TTarvoHelp> FBinding;
    bool FInitialized = false;
    bool dialPending_ = false;
    bool busy_ = false;
    bool lineLost_ = false;      // said by the driver, the slot not yet released
    bool levelPending_ = false;  // the track bar moved while an operation ran
    int levelSet_ = -1;          // the level last handed to the phone
    bool mutePending_ = false;   // the mute box was clicked while an operation ran
    int muteSet_ = -1;           // the mute state the phone last took: 0, 1, -1 not known
    std::string usedLogPath_;
};

}  // namespace tarvo::console
