/*
 * Holds a dialogue of AT commands with the phone in one slot: a typed line is checked, run on a
 * background job, and its answers are appended to a bounded text box. Send makes a TerminalCommand
 * kept in running_, which the job, the cancel and both timers share until the job's closing
 * function clears it. Commands that change driver settings bring up an offer to reinitialize,
 * carried out through a hook. UpdateControls derives the buttons from ready_, the job and
 * running_, so it is called after a change to any of them.
 */
#include "terminal_form.h"

#include <array>
#include <utility>

#include "at_command.h"
#include "control_ids.h"
#include "dpi.h"
#include "terminal_text.h"
#include "utf16.h"

namespace tarvo::console::win32 {
namespace {

// The dialogue keeps this many lines; older ones go, so a long session does not grow without
// end.
constexpr std::size_t kDialogueLines = 20000;

// The timers of the running state's seconds and of a cancel told to the driver again.
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 1000;
constexpr UINT_PTR kCancelTimer = 2;

// SS_NOPREFIX shows an ampersand as it is, instead of turning it into an underlined letter.
constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;

// Each row gives id, class, text, style, extended style, left, top, width, height and how it
// follows a resize. Positions belong to the 620 by 440 design passed to Create: the dialogue
// starts at 8 and is 604 wide, so it ends at 612 and leaves a margin of 8 on the right, as the
// buttons at 476 + 136 and 528 + 84 do.
constexpr std::array<ControlRow, 13> kControls = {{
    {IDC_TERMINAL_DIALOGUE_LABEL, L"Static", L"Команды и ответы:", kLabel, 0, 8, 8, 120, 13,
     kAutoWidth},
    {IDC_TERMINAL_DIALOGUE, L"Edit", L"",
     ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 8, 24,
     604, 300, kStretchRight | kStretchDown},
    {IDC_TERMINAL_REINIT_TEXT, L"Static", L"", kLabel, 0, 8, 332, 460, 30,
     kStretchRight | kFollowBottom},
    {IDC_TERMINAL_REINIT_BUTTON, L"Button", L"Инициализировать заново", kButton, 0, 476, 334, 136,
     25, kFollowRight | kFollowBottom},
    {IDC_TERMINAL_COMMAND_LABEL, L"Static", L"Команда:", kLabel, 0, 8, 374, 56, 13,
     kAutoWidth | kFollowBottom},
    {IDC_TERMINAL_COMMAND, L"Edit", L"", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 70, 370,
     358, 21, kStretchRight | kFollowBottom},
    {IDC_TERMINAL_SEND, L"Button", L"Отправить", kButton, 0, 436, 369, 84, 23,
     kFollowRight | kFollowBottom},
    {IDC_TERMINAL_CANCEL, L"Button", L"Отмена", kButton, 0, 528, 369, 84, 23,
     kFollowRight | kFollowBottom},
    {IDC_TERMINAL_STATE, L"Static", L"", kLabel | SS_ENDELLIPSIS, 0, 8, 408, 380, 15,
     kStretchRight | kFollowBottom},
    {IDC_TERMINAL_TIMEOUT_LABEL, L"Static", L"Ждать ответа:", kLabel, 0, 400, 408, 90, 13,
     kFollowRight | kFollowBottom},
    // Digits typed; "авто" is the box's own word for 0, written by the window.
    {IDC_TERMINAL_TIMEOUT, L"Edit", L"авто", ES_NUMBER | WS_TABSTOP, WS_EX_CLIENTEDGE, 494, 404, 48,
     21, kFollowRight | kFollowBottom},
    {IDC_TERMINAL_TIMEOUT_SPIN, UPDOWN_CLASSW, L"",
     UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 542, 404, 16, 21,
     kFollowRight | kFollowBottom},
    {IDC_TERMINAL_TIMEOUT_UNIT, L"Static", L"с", kLabel, 0, 564, 408, 20, 13,
     kFollowRight | kFollowBottom},
}};

constexpr std::array<ACCEL, 1> kKeys = {{{FVIRTKEY, VK_ESCAPE, IDM_CANCEL}}};

}  // namespace

TTerminalForm::TTerminalForm(HWND owner, const TTarvoHelp &binding, std::uint32_t slot, Hooks hooks)
    : binding_(binding), slot_(slot), hooks_(std::move(hooks)) {
    Create(owner, Design{kClassName, L"Терминал AT", kControls, SIZE{620, 440}, kKeys});
}

// The job's functions capture this, so the work is ended before anything they could reach is taken
// down.
TTerminalForm::~TTerminalForm() {
    StopWork();  // a scan of minutes is cancelled, not waited for
    if (toolTips_ != nullptr) DestroyWindow(toolTips_);
    if (fixedFont_ != nullptr) DeleteObject(fixedFont_);
}

void TTerminalForm::OnCreate() {
    // The up-down counts, and the window writes the box's text: its lowest step is a word.
    HWND spin = Control(IDC_TERMINAL_TIMEOUT_SPIN);
    // The buddy is set without UDS_SETBUDDYINT, so the up-down does not write numbers into the box
    // by itself; ShowTimeout does that and can put a word there.
    SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Control(IDC_TERMINAL_TIMEOUT)), 0);
    SendMessageW(spin, UDM_SETRANGE32, kTerminalAutoTimeout, kTerminalMostTimeoutSeconds);
    ShowTimeout(kTerminalAutoTimeout);
    // Zero lifts the edit control's default limit of about 32 thousand characters. The line breaks
    // between 20000 dialogue lines alone take nearly 40000, so the default would cut the dialogue
    // off long before kDialogueLines is reached.
    SendMessageW(Control(IDC_TERMINAL_DIALOGUE), EM_SETLIMITTEXT, 0, 0);
    SendMessageW(Control(IDC_TERMINAL_COMMAND), EM_SETLIMITTEXT, 4096, 0);
    // The form's address travels as the subclass's reference data and comes back as `self` in
    // CommandLineProcedure, which is static and has no other way to the form.
    SetWindowSubclass(Control(IDC_TERMINAL_COMMAND), &TTerminalForm::CommandLineProcedure, 1,
                      reinterpret_cast<DWORD_PTR>(this));
    ShowOffer(false);
    CreateToolTips();
    OnLaidOut();
    // The window opens for typing.
    SetFocus(Control(IDC_TERMINAL_COMMAND));
    UpdateControls();
}

// Makes the font for the current DPI, gives it to both edits and only then deletes the old one,
// since a font must not be deleted while a control still draws with it. On the first call there is
// no old font.
void TTerminalForm::OnLaidOut() {
    // Commands and answers in a fixed-pitch font, as a terminal shows them.
    HFONT old = fixedFont_;
    fixedFont_ = CreateFixedFont(dpi());
    for (const int id : {IDC_TERMINAL_DIALOGUE, IDC_TERMINAL_COMMAND}) {
        SendMessageW(Control(id), WM_SETFONT, reinterpret_cast<WPARAM>(fixedFont_), TRUE);
    }
    if (old != nullptr) DeleteObject(old);
}

void TTerminalForm::SetReady(bool ready) {
    ready_ = ready;
    UpdateControls();
}

void TTerminalForm::CreateToolTips() {
    toolTips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window(), nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (toolTips_ == nullptr) return;
    SendMessageW(toolTips_, TTM_SETMAXTIPWIDTH, 0, 400);
    // These strings own the text that `tips` only points at, so they have to outlive the loop
    // below. The tooltip control keeps its own copy once a tool is added.
    const std::wstring timeoutHint = Utf16(TimeoutBoxHint());
    const std::wstring cancelHint = Utf16(kCancelHint);
    const std::pair<int, const wchar_t *> tips[] = {
        {IDC_TERMINAL_SEND, L"Отправить команду телефону (Enter)"},
        {IDC_TERMINAL_CANCEL, cancelHint.c_str()},
        {IDC_TERMINAL_TIMEOUT, timeoutHint.c_str()},
    };
    for (const auto &[id, text] : tips) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // TTF_IDISHWND makes uId a window handle instead of a number, and TTF_SUBCLASS lets the
        // tooltip watch that control's mouse messages itself, so the message loop need not relay
        // them.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = window();
        tool.uId = reinterpret_cast<UINT_PTR>(Control(id));
        tool.lpszText = const_cast<wchar_t *>(text);
        SendMessageW(toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

// The function returned captures the binding and the slot number, not the form, so it can be
// handed on without tying its use to the form's members.
TerminalCommand::CancelInDriver TTerminalForm::CancelInDriver() const {
    const TTarvoHelp &binding = binding_;
    const std::uint32_t slot = slot_;
    return [&binding, slot] { return binding.CellObjectCancelCommand(slot); };
}

// Does nothing without a running command, or when the command itself declines the cancel.
// Otherwise the state line changes first, the driver is told next, and UpdateControls then greys
// the button, because cancelled() is what it looks at.
void TTerminalForm::Cancel() {
    if (!busy() || !running_ || !running_->Cancel()) return;
    SetWindowTextUtf8(Control(IDC_TERMINAL_STATE), running_->State());
    TellDriver();
    UpdateControls();
}

// Each call stops the timer and starts it again only if the command asks for another try, so the
// repeats that come through OnTimer end by themselves once TellDriver returns false or running_ is
// empty.
void TTerminalForm::TellDriver() {
    KillTimer(window(), kCancelTimer);
    if (running_ && running_->TellDriver(CancelInDriver())) {
        SetTimer(window(), kCancelTimer, static_cast<UINT>(TerminalCommand::kCancelRetry.count()),
                 nullptr);
    }
}

void TTerminalForm::StopWork() {
    if (running_) running_->CancelNow(CancelInDriver());
    EndJob();
}

void TTerminalForm::ShowRunning() {
    if (!busy() || !running_) return;
    SetWindowTextUtf8(Control(IDC_TERMINAL_STATE), running_->State());
}

void TTerminalForm::OnTimer(UINT_PTR id) {
    if (id == kTickTimer) ShowRunning();
    if (id == kCancelTimer) TellDriver();
}

int TTerminalForm::TimeoutSeconds() const {
    return TimeoutBoxSeconds(WindowTextUtf8(Control(IDC_TERMINAL_TIMEOUT)));
}

// Sets the text and the up-down's position together. Changing the text also raises EN_CHANGE,
// whose handler sets the position from the same text, so the two agree and nothing loops.
void TTerminalForm::ShowTimeout(int seconds) {
    SetWindowTextUtf8(Control(IDC_TERMINAL_TIMEOUT), TimeoutBoxText(seconds));
    SendMessageW(Control(IDC_TERMINAL_TIMEOUT_SPIN), UDM_SETPOS32, 0, seconds);
}

LRESULT TTerminalForm::OnNotify(const NMHDR &header) {
    if (header.idFrom == IDC_TERMINAL_TIMEOUT_SPIN && header.code == UDN_DELTAPOS) {
        // A step from what the box holds now, typed or stepped to.
        const auto &step = reinterpret_cast<const NMUPDOWN &>(header);
        // The sum goes through the box's text and back, so the value shown is one the box would be
        // read as. With 30 typed and a delta of 1, 31 makes that trip. Stepping from the text
        // rather than iPos keeps a typed number from being lost.
        const int seconds = TimeoutBoxSeconds(TimeoutBoxText(TimeoutSeconds() + step.iDelta));
        ShowTimeout(seconds);
        return 1;  // the position is set above
    }
    return 0;
}

// The order matters: the line enters the history before any check, so a refused command can be
// recalled too, and the edit is emptied only after every refusal and the question are behind.
// Blank lines, a slot that is not ready and a running job end it without a trace.
void TTerminalForm::Send() {
    HWND line = Control(IDC_TERMINAL_COMMAND);
    const std::string command = WindowTextUtf8(line);
    if (command.find_first_not_of(" \t") == std::string::npos || !ready_ || busy()) return;
    Remember(command);

    // Refused here, the text stays in the line to be put right.
    std::string refusal = CommandRefusal(command);
    if (refusal.empty() && hooks_.dialPending && hooks_.dialPending()) {
        refusal = kDialPendingRefusal;
    }
    if (!refusal.empty()) {
        Write(CommandLine(VisibleCommand(command)));
        Write(NotSentLine(refusal));
        return;
    }
    // Worked out before sending, because both the question here and the offer after the job need
    // it. Answering No, the default button, leaves the line untouched and writes nothing to the
    // dialogue.
    const std::vector<std::string> changes = DriverSettingsChanged(command);
    if (!changes.empty() &&
        MessageBoxW(window(), Utf16(DriverSettingsQuestion(command, changes)).c_str(),
                    L"Терминал AT", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        return;
    }

    SetWindowTextW(line, L"");
    Write(CommandLine(command));
    running_ =
        std::make_shared<TerminalCommand>(command, TerminalTimeoutMs(command, TimeoutSeconds()));
    const TTarvoHelp &binding = binding_;
    const std::uint32_t slot = slot_;
    BackgroundJob &worker = job();
    // The job holds its own shared pointer to the command, so the object stays alive for it
    // whatever happens to running_. The answers are not written from the job but handed to Post,
    // with the vector copied since the local one ends with the lambda.
    worker.Start(
        [this, &binding, slot, &worker, run = running_] {
            const std::vector<DialogueLine> lines =
                run->Run([&binding, slot](const std::string &text, std::int32_t timeoutMs) {
                    return binding.CellObjectCommand(slot, text, timeoutMs);
                });
            worker.Post([this, lines] {
                for (const DialogueLine &said : lines) Write(said.text);
            });
        },
        [this, changes] {
            // Both timers stop before running_ is cleared, so neither a tick nor a repeated cancel
            // of this command carries over into the next one.
            KillTimer(window(), kTickTimer);
            KillTimer(window(), kCancelTimer);
            running_.reset();
            SetWindowTextW(Control(IDC_TERMINAL_STATE), L"");
            if (!changes.empty()) {
                // Sent, whatever the phone answered: a line of several commands may have
                // changed a setting before one of them failed.
                SetWindowTextUtf8(Control(IDC_TERMINAL_REINIT_TEXT), ReinitializeOffer(changes));
                ShowOffer(true);
            }
            UpdateControls();
        });
    ShowRunning();
    SetTimer(window(), kTickTimer, kTickMs, nullptr);
    UpdateControls();
}

void TTerminalForm::Reinitialize() {
    if (busy() || !hooks_.reinitialize) return;
    ShowOffer(false);
    Write(kReinitializingNote);
    // ready_ is read after the hook returns, since SetReady may have changed it meanwhile. A
    // refusal with ready_ still set brings the offer back for another try; with ready_ cleared
    // only the failure is noted.
    if (hooks_.reinitialize()) {
        Write(kReinitializedNote);
    } else if (ready_) {
        // The slot was not touched: the main window was busy with an operation of its own.
        Write(std::string(kRefusalMark) + kReinitializeBusy);
        ShowOffer(true);
    } else {
        Write(std::string(kRefusalMark) + kReinitializeFailed);
    }
    UpdateControls();
}

void TTerminalForm::Write(const std::string &line) {
    HWND dialogue = Control(IDC_TERMINAL_DIALOGUE);
    if (dialogueLines_ >= kDialogueLines) {
        // The oldest line goes.
        const auto second = static_cast<int>(SendMessageW(dialogue, EM_LINEINDEX, 1, 0));
        SendMessageW(dialogue, EM_SETSEL, 0, second);
        SendMessageW(dialogue, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
        --dialogueLines_;
    }
    std::wstring text = Utf16(line);
    const int length = GetWindowTextLengthW(dialogue);
    // The break goes before the new line, not after it, so the first line starts at the top and
    // the dialogue does not end in an empty one. EM_REPLACESEL works on a read-only edit, which
    // bars only the user's typing.
    if (length > 0) text.insert(0, L"\r\n");
    SendMessageW(dialogue, EM_SETSEL, static_cast<WPARAM>(length), length);
    SendMessageW(dialogue, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    ++dialogueLines_;
}

// A command equal to the last one is not stored twice: A, B, B leaves A, B. At most one entry is
// added, so dropping one from the front is enough to keep the limit. The position is then past the
// newest entry, which stands for the line being typed.
void TTerminalForm::Remember(const std::string &command) {
    if (history_.empty() || history_.back() != command) history_.push_back(command);
    if (history_.size() > kHistoryMax) history_.erase(history_.begin());
    historyAt_ = history_.size();
    draft_.clear();
}

// Positions run from 0, the oldest, to history_.size(), the draft. With three entries, Up from 3
// saves the draft and shows entry 2, the newest; Down from there returns to 3 and restores the
// draft. With an empty history both guards stop the step. Changes typed into a recalled entry are
// not kept.
void TTerminalForm::StepHistory(int step) {
    if (step < 0 && historyAt_ == 0) return;
    if (step > 0 && historyAt_ >= history_.size()) return;
    HWND line = Control(IDC_TERMINAL_COMMAND);
    // The line being typed is kept while the history is looked through.
    if (historyAt_ == history_.size()) draft_ = WindowTextUtf8(line);
    historyAt_ = step < 0 ? historyAt_ - 1 : historyAt_ + 1;
    SetWindowTextUtf8(line, historyAt_ == history_.size() ? draft_ : history_[historyAt_]);
    const int length = GetWindowTextLengthW(line);
    SendMessageW(line, EM_SETSEL, static_cast<WPARAM>(length), length);
}

LRESULT CALLBACK TTerminalForm::CommandLineProcedure(HWND edit, UINT message, WPARAM wParam,
                                                     LPARAM lParam, UINT_PTR /*id*/,
                                                     DWORD_PTR self) {
    auto *form = reinterpret_cast<TTerminalForm *>(self);
    if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
        form->StepHistory(wParam == VK_UP ? -1 : 1);
        return 0;
    }
    if (message == WM_KEYDOWN && wParam == VK_RETURN) {
        form->Send();
        return 0;
    }
    // Enter is the line's own: the window has no default button.
    if (message == WM_GETDLGCODE && lParam != 0 &&
        reinterpret_cast<const MSG *>(lParam)->message == WM_KEYDOWN &&
        reinterpret_cast<const MSG *>(lParam)->wParam == VK_RETURN) {
        // IsDialogMessageW asks this before it handles a key. Claiming Enter here lets its
        // WM_KEYDOWN reach the branch above that sends the command; Tab is not claimed, so it
        // still moves between the controls.
        return DLGC_WANTALLKEYS | DefSubclassProc(edit, message, wParam, lParam);
    }
    if (message == WM_CHAR && wParam == L'\r') return 0;  // no beep
    return DefSubclassProc(edit, message, wParam, lParam);
}

void TTerminalForm::OnCommand(int id, int code, HWND /*control*/) {
    if (id == IDC_TERMINAL_SEND && code == BN_CLICKED) Send();
    if (id == IDC_TERMINAL_CANCEL && code == BN_CLICKED) Cancel();
    // An accelerator arrives with a code of 1, not BN_CLICKED, so the code is not tested here.
    if (id == IDM_CANCEL) Cancel();  // Esc
    if (id == IDC_TERMINAL_REINIT_BUTTON && code == BN_CLICKED) Reinitialize();
    // The up-down steps from what was typed; the box left holding nothing, a 0 or too many
    // seconds says what it will give.
    if (id == IDC_TERMINAL_TIMEOUT && code == EN_CHANGE) {
        SendMessageW(Control(IDC_TERMINAL_TIMEOUT_SPIN), UDM_SETPOS32, 0, TimeoutSeconds());
    }
    // The text is tidied only when the box loses the focus; doing it at each change would rewrite
    // the number under the user's typing.
    if (id == IDC_TERMINAL_TIMEOUT && code == EN_KILLFOCUS) ShowTimeout(TimeoutSeconds());
}

void TTerminalForm::ShowOffer(bool shown) {
    offerShown_ = shown;
    ShowWindow(Control(IDC_TERMINAL_REINIT_TEXT), shown ? SW_SHOW : SW_HIDE);
    ShowWindow(Control(IDC_TERMINAL_REINIT_BUTTON), shown ? SW_SHOW : SW_HIDE);
}

void TTerminalForm::UpdateControls() {
    const bool running = busy();
    EnableWindow(Control(IDC_TERMINAL_SEND), ready_ && !running);
    // Available until the command is cancelled once; after that the repeats to the driver are the
    // timer's work.
    EnableWindow(Control(IDC_TERMINAL_CANCEL), running && running_ && !running_->cancelled());
    EnableWindow(Control(IDC_TERMINAL_REINIT_BUTTON), !running);
    // The notice of a slot that is not ready goes before everything else. With the slot ready and
    // a command running the state line is left alone, because ShowRunning writes it.
    if (!ready_) {
        SetWindowTextUtf8(Control(IDC_TERMINAL_STATE), kNotInitializedState);
    } else if (!running) {
        SetWindowTextW(Control(IDC_TERMINAL_STATE), L"");
    }
}

}  // namespace tarvo::console::win32
