#include "status_form.h"

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "control_ids.h"
#include "status_text.h"
#include "tarvo_application.h"
#include "terminal_text.h"
#include "utf16.h"

namespace tarvo::console::win32 {
namespace {

constexpr UINT_PTR kRefreshTimer = 1;
constexpr int kFields = 11;
constexpr int kSignalField = 6;
constexpr int kRowHeight = 21;
constexpr SIZE kDesign{460, 10 + kFields *kRowHeight + 44};

// The label of field i is IDC_STATUS_FIRST_LABEL + 2i, its value the identifier after it.
int LabelId(int field) {
    return IDC_STATUS_FIRST_LABEL + 2 * field;
}

// The fields' labels and values in the window order, each value right after its label (the
// signal's bar right after its value), then the state line and the button.
std::vector<ControlRow> Controls() {
    static const std::vector<std::wstring> labels = [] {
        std::vector<std::wstring> texts;
        for (const StatusField &field : StatusLabels()) texts.push_back(Utf16(field.label));
        return texts;
    }();
    static const std::wstring notAsked = Utf16(kNotAskedValue);
    std::vector<ControlRow> controls;
    for (int i = 0; i < kFields; ++i) {
        const int y = 10 + i * kRowHeight;
        controls.push_back({LabelId(i), L"Static", labels[static_cast<std::size_t>(i)].c_str(),
                            SS_LEFT | SS_NOPREFIX, 0, 10, y, 120, 15, kAutoWidth});
        if (i == kSignalField) {
            controls.push_back({LabelId(i) + 1, L"Static", notAsked.c_str(), SS_LEFT | SS_NOPREFIX,
                                0, 140, y, 190, 15, kStretchRight});
            controls.push_back({IDC_STATUS_SIGNAL_BAR, PROGRESS_CLASSW, L"", 0, 0, 340, y + 1, 110,
                                12, kFollowRight});
            continue;
        }
        controls.push_back({LabelId(i) + 1, L"Static", notAsked.c_str(), SS_LEFT | SS_NOPREFIX, 0,
                            140, y, 310, 15, kStretchRight});
    }
    const int bottom = kDesign.cy;
    controls.push_back({IDC_STATUS_STATE, L"Static", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0,
                        10, bottom - 30, 340, 15, kStretchRight | kFollowBottom});
    controls.push_back({IDC_STATUS_REFRESH, L"Button", L"Обновить", BS_PUSHBUTTON | WS_TABSTOP, 0,
                        360, bottom - 34, 90, 23, kFollowRight | kFollowBottom});
    return controls;
}

const std::vector<ControlRow> &ControlTable() {
    static const std::vector<ControlRow> controls = Controls();
    return controls;
}

constexpr std::array<ACCEL, 1> kKeys = {{{FVIRTKEY, VK_F5, IDM_REFRESH}}};

std::string Now() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
    return text;
}

}  // namespace

TStatusForm::TStatusForm(HWND owner, const TTarvoHelp &binding, std::uint32_t slot,
                         std::function<bool()> dialPending)
    : binding_(binding), slot_(slot), dialPending_(std::move(dialPending)) {
    Create(owner, Design{kClassName, L"Телефон и сеть", ControlTable(), kDesign, kKeys});
}

TStatusForm::~TStatusForm() {
    EndJob();
}

void TStatusForm::OnCreate() {
    SendMessageW(Control(IDC_STATUS_SIGNAL_BAR), PBM_SETRANGE32, 0, 31);
    EnableWindow(Control(IDC_STATUS_SIGNAL_BAR), FALSE);
    UpdateControls();
}

void TStatusForm::SetReady(bool ready) {
    ready_ = ready;
    if (!ready_) KillTimer(window(), kRefreshTimer);
    if (ready_ && visible()) Start(false);
    UpdateControls();
}

void TStatusForm::OnShow(bool shown) {
    if (shown) {
        Start(false);
        return;
    }
    // Nothing is asked for a window nobody sees; a query under way ends by itself.
    KillTimer(window(), kRefreshTimer);
    requestPending_ = false;
}

void TStatusForm::StopWork() {
    KillTimer(window(), kRefreshTimer);
    requestPending_ = false;
    EndJob();
}

void TStatusForm::Refresh() {
    Start(true);
}

void TStatusForm::OnTimer(UINT_PTR id) {
    if (id != kRefreshTimer) return;
    KillTimer(window(), kRefreshTimer);
    Start(false);
}

void TStatusForm::OnCommand(int id, int code, HWND /*control*/) {
    if ((id == IDC_STATUS_REFRESH && code == BN_CLICKED) || id == IDM_REFRESH) Refresh();
}

void TStatusForm::Start(bool requested) {
    if (!ready_) return;
    if (busy()) {
        // The query under way ends first; asking on top of it would only queue behind it.
        requestPending_ = requestPending_ || requested;
        return;
    }
    KillTimer(window(), kRefreshTimer);
    if (dialPending_ && dialPending_()) {
        // The driver sends nothing while a dial waits for its result, and refuses at once.
        SetState(kStatusWaitsForDial);
        ArmTimer();
        return;
    }
    SetState(kStatusAsking);
    const TTarvoHelp &binding = binding_;
    const std::uint32_t slot = slot_;
    BackgroundJob &running = job();
    running.Start(
        [this, &binding, slot, &running, requested] {
            PhoneStatus status{};
            try {
                binding.CellObjectPhoneStatus(slot, status);
            } catch (...) {
                running.Post([this, requested, error = std::current_exception()] {
                    Failed(error, requested);
                });
                return;
            }
            running.Post([this, status] { Show(status); });
        },
        [this] { Finished(); });
    UpdateControls();
}

void TStatusForm::Show(const PhoneStatus &status) {
    int signalLevel = -1;
    const std::vector<StatusField> fields = StatusFields(status, signalLevel);
    for (int i = 0; i < kFields && static_cast<std::size_t>(i) < fields.size(); ++i) {
        HWND value = Control(LabelId(i) + 1);
        SetWindowTextUtf8(value, fields[static_cast<std::size_t>(i)].value);
        // A value the phone did not give reads "неизвестно", greyed.
        EnableWindow(value, fields[static_cast<std::size_t>(i)].known);
    }
    HWND bar = Control(IDC_STATUS_SIGNAL_BAR);
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(signalLevel >= 0 ? signalLevel : 0), 0);
    EnableWindow(bar, signalLevel >= 0);
    SetState(StatusUpdatedText(Now()));
}

void TStatusForm::Failed(std::exception_ptr error, bool requested) {
    // What was shown stays: it is the last the phone said. A query the operator asked for
    // reports its refusal in the journal; the ones that come every few seconds would only
    // fill it.
    SetState(StatusRefusedText(Now()));
    if (requested) TarvoApplication::Instance().HandleException(error);
}

void TStatusForm::Finished() {
    UpdateControls();
    if (requestPending_) {
        requestPending_ = false;
        Start(true);
        return;
    }
    ArmTimer();
}

void TStatusForm::ArmTimer() {
    if (ready_ && visible()) SetTimer(window(), kRefreshTimer, kStatusRefreshMs, nullptr);
}

void TStatusForm::SetState(const std::string &text) {
    SetWindowTextUtf8(Control(IDC_STATUS_STATE), text);
}

void TStatusForm::UpdateControls() {
    EnableWindow(Control(IDC_STATUS_REFRESH), ready_ && !busy());
    if (!ready_) SetState(kNotInitializedState);
}

}  // namespace tarvo::console::win32
