#include "main_console.h"

#include <utility>

#include "journal_text.h"
#include "sms_counter.h"

namespace tarvo::console {

MainConsole::MainConsole(MainView &view, const TTarvoHelp::LibraryFiles &libraries)
    : view_(view), FBinding(std::make_unique<TTarvoHelp>(libraries)) {}

MainConsole::~MainConsole() = default;

void MainConsole::Run(Action action) {
    Operation(action);
    // The track bar moved or the mute box was clicked while the window was busy: the phone
    // gets the level and the state they were left at, not every step on the way. They may
    // change again while those are set.
    while (!busy_ && (levelPending_ || mutePending_)) {
        if (std::exchange(mutePending_, false)) {
            if ((view_.MuteChecked() ? 1 : 0) != muteSet_) Operation(Action::Mute);
        } else if (std::exchange(levelPending_, false)) {
            if (view_.LevelPosition() != levelSet_) Operation(Action::Level);
        }
    }
    // The line was lost while the operation ran: the slot goes now.
    if (!busy_ && lineLost_) LineLost();
}

void MainConsole::MuteClicked() {
    // Clicked while the window is busy: the box shows the click at once, and the phone gets
    // the state the box is left in once the operation is over.
    if (busy_) {
        mutePending_ = true;
        return;
    }
    Run(Action::Mute);
}

void MainConsole::LevelChanged() {
    // Moved while the window is busy: the level is set once the operation is over.
    if (busy_) {
        levelPending_ = true;
        return;
    }
    Run(Action::Level);
}

void MainConsole::Operation(Action action) {
    // Nothing the operator presses reaches here while another operation runs; this only keeps
    // a second one from starting inside the first if something else should trigger it.
    if (busy_) return;
    busy_ = true;
    std::exception_ptr error;
    try {
        Execute(action);
    } catch (...) {
        error = std::current_exception();
    }
    view_.HandleQueuedInput();
    busy_ = false;
    if (error) view_.HandleException(error);
}

void MainConsole::Execute(Action action) {
    switch (action) {
        case Action::Initialize:
            InitActionExecute();
            return;
        case Action::Dial:
            DialActionExecute();
            return;
        case Action::HangUp:
            HUpActionExecute();
            return;
        case Action::Mute:
            MuteActionExecute();
            return;
        case Action::Level:
            SpVolumeTrackBarChange();
            return;
        case Action::SendSms:
            SendSMSExecute();
            return;
        case Action::Reinitialize:
            ReleaseSlot();
            // A failure leaves the window not initialised: the initialisation button is there
            // again.
            InitActionExecute();
            return;
    }
}

void MainConsole::InitActionExecute() {
    lineLost_ = false;  // a lost line of the context before has been dealt with
    const std::string log = view_.TrafficLogFileName();
    FBinding->InitializeCellObject(kSlot, view_.PortName(), view_.ConfigurationFileName(), log,
                                   view_.Receiver(), WM_CELL_NOTIFY);
    FInitialized = true;
    usedLogPath_ = log;
    view_.SetWindowsReady(true);
    // The parts of a long message come to the journal as one message.
    FBinding->CellObjectJoinMessages(kSlot, true);
}

bool MainConsole::Reinitialize() {
    if (busy_) return false;
    Run(Action::Reinitialize);
    return FInitialized;
}

void MainConsole::ReleaseSlot() {
    // The bridge opens and releases a slot only while nothing else calls on it: the other
    // windows' calls end first (each within its time-out), and none starts until the slot is
    // open again.
    view_.SetWindowsReady(false);
    view_.StopWindowsWork();
    FInitialized = false;
    dialPending_ = false;
    FBinding->InvalidateCellObject(kSlot);
    view_.DiscardGivenUpDeliveries();
}

void MainConsole::LineLost() {
    // Inside an operation the slot is not released under its feet: the operation's end does it.
    lineLost_ = true;
    if (busy_) return;
    lineLost_ = false;
    if (FInitialized) ReleaseSlot();
}

void MainConsole::DialActionExecute() {
    FBinding->CellObjectDial(kSlot, view_.PhoneNumber());
    // Taken: the driver sends nothing else until the call's result is in.
    dialPending_ = true;
}

void MainConsole::HUpActionExecute() {
    FBinding->CellObjectHup(kSlot);
}

void MainConsole::MuteActionExecute() {
    const bool mute = view_.MuteChecked();
    try {
        FBinding->CellObjectMute(kSlot, mute);
        muteSet_ = mute ? 1 : 0;
    } catch (...) {
        // The box tells the microphone's state: a refused switch leaves it as it was.
        view_.SetMuteChecked(!mute);
        throw;
    }
}

void MainConsole::SpVolumeTrackBarChange() {
    levelSet_ = view_.LevelPosition();
    FBinding->CellObjectSpVolume(kSlot, levelSet_);
}

void MainConsole::SendSMSExecute() {
    view_.SetSendEnabled(false);
    const std::string number = MustBeEight(view_.PhoneNumber());
    const std::string memo = view_.MemoText();
    const std::string text = MemoLongMessage(memo);
    const int parts = CountSms(text).message.parts;
    if (parts == 1) {
        SendOneMessage(number, MemoMessage(memo));
    } else {
        SendLongMessage(number, text, parts);
    }
    view_.SetSendEnabled(true);
}

void MainConsole::SendOneMessage(const std::string &number, const std::string &text) {
    try {
        std::int32_t reference = 0;
        FBinding->CellObjectMessage(kSlot, number, view_.ReportChecked(), kValidityMinutes, text,
                                    reference);
        Write(SentLine(number));
    } catch (const ETarvoTextError &e) {
        // Nothing was sent: the operator learns which characters to change.
        AppException(e.Message());
        Write(SendFailedLine(number));
    } catch (...) {
        // The operator learns which send failed; the reason stays out of the journal.
        Write(SendFailedLine(number));
    }
}

void MainConsole::SendLongMessage(const std::string &number, const std::string &text, int parts) {
    TTarvoHelp::PartReferences references{};
    std::int32_t sent = 0;
    try {
        FBinding->CellObjectLongMessage(kSlot, number, view_.ReportChecked(), kValidityMinutes,
                                        text, references, sent);
        Write(SentLine(number));
        for (const std::string &line : PartsSentLines(references, sent)) Write(line);
    } catch (const ETarvoTextError &e) {
        // Nothing was sent: too long a text, or characters the phone cannot be given.
        AppException(e.Message());
        Write(SendFailedLine(number));
    } catch (...) {
        // The parts go in order, and the first one refused ends the message: those before it
        // went, and the far end gets them as an incomplete message.
        Write(SendFailedLine(number));
        for (const std::string &line : PartsFailedLines(references, sent, parts)) Write(line);
    }
}

void MainConsole::WMCellNotify(std::uintptr_t wParam, std::intptr_t lParam) {
    const Notification notification = DescribeNotification(wParam, lParam);
    // Whatever the result, the dial no longer waits for it.
    if (notification.callResult) dialPending_ = false;
    for (const std::string &line : notification.lines) Write(line);
    if (notification.lineLost) {
        // The context can do nothing more: it is released once this delivery is over, and the
        // initialisation button opens the port again.
        view_.PostLineLost();
    }
    if (notification.from) {
        // Ready to dial back or answer by SMS.
        view_.SetPhoneNumber(MustBeEight(TrimBlanksAndControls(*notification.from)));
        // The phone has stored it: a storages window on show lists it.
        view_.MessageAnnounced();
    }
}

void MainConsole::AppException(const std::string &message) {
    Write(ErrorLine(message));
}

void MainConsole::Write(const std::string &text) {
    for (const std::string &line : JournalLines(text)) view_.WriteJournalLine(line);
}

void MainConsole::FormDestroy() {
    if (!FBinding) return;
    // Releasing the slot on this thread cannot hang: the bridge gives up deliveries that have
    // not started, and none can be running while this thread is here.
    FBinding->InvalidateCellObject(kSlot);
    view_.DiscardGivenUpDeliveries();
    FBinding.reset();
}

MainConsole::Enabled MainConsole::ActionsEnabled() const {
    Enabled enabled;
    enabled.initialize = !FInitialized;
    enabled.dial = FInitialized;
    enabled.hangUp = FInitialized;
    enabled.mute = FInitialized;
    enabled.sendSms = FInitialized;
    enabled.level = FInitialized;
    return enabled;
}

std::string MainConsole::TrafficLogPath() const {
    return FInitialized ? usedLogPath_ : view_.TrafficLogFileName();
}

}  // namespace tarvo::console
