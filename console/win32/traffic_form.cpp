/*
 * Follows a growing log and shows it in a list that stores no text of its own. A timer runs Poll,
 * which takes new lines from tail_, appends them to lines_ and tells the list only how many rows
 * there are; the list then asks OnNotify for each row's text and colour as it paints. A row number
 * in the list is thus an index into lines_ under the current filter, and whatever changes lines_
 * must be followed by ShowRows. The timer runs only while the window is shown and not paused,
 * which OnShow and SetPaused keep between them.
 */
#include "traffic_form.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "control_ids.h"
#include "dpi.h"
#include "utf16.h"

namespace tarvo::console::win32 {
namespace {

constexpr UINT_PTR kPollTimer = 1;
// A log that already holds much is shown in steps of this many bytes, one per look, so the
// window answers while it fills.
constexpr std::size_t kBytesPerPoll = 4 * 1024 * 1024;

// SS_NOPREFIX shows an "&" as it is; the state line is built from a path and the find text, which
// may hold one.
constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;

// Positions and sizes belong to the 720 x 480 design at 96 dpi: the list, 704 wide from 8, ends at
// 712 and leaves 8 on the right as on the left. LVS_OWNERDATA is what makes the list ask for its
// rows through LVN_GETDISPINFOW.
constexpr std::array<ControlRow, 12> kControls = {{
    {IDC_TRAFFIC_PAUSE, L"Button", L"Пауза", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 8, 8, 70, 17, kFixed},
    {IDC_TRAFFIC_FILTER_LABEL, L"Static", L"Фильтр:", kLabel, 0, 90, 10, 45, 13, kAutoWidth},
    {IDC_TRAFFIC_FILTER, L"Edit", L"", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 140, 6, 320,
     21, kStretchRight},
    {IDC_TRAFFIC_DIRECTION_LABEL, L"Static", L"Направление:", kLabel, 0, 470, 10, 80, 13,
     kFollowRight},
    {IDC_TRAFFIC_DIRECTION, L"ComboBox", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 556, 6,
     156, 120, kFollowRight},
    {IDC_TRAFFIC_FIND_LABEL, L"Static", L"Поиск:", kLabel, 0, 8, 38, 45, 13, kAutoWidth},
    {IDC_TRAFFIC_FIND, L"Edit", L"", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 60, 34, 460, 21,
     kStretchRight},
    {IDC_TRAFFIC_FIND_BUTTON, L"Button", L"Найти", kButton, 0, 528, 33, 84, 23, kFollowRight},
    {IDC_TRAFFIC_COPY, L"Button", L"Копировать", kButton, 0, 620, 33, 92, 23, kFollowRight},
    {IDC_TRAFFIC_LIST_LABEL, L"Static", L"Строки журнала работы:", kLabel, 0, 8, 64, 150, 13,
     kAutoWidth},
    {IDC_TRAFFIC_LIST, WC_LISTVIEWW, L"",
     LVS_REPORT | LVS_OWNERDATA | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS | WS_TABSTOP | WS_BORDER,
     0, 8, 80, 704, 368, kStretchRight | kStretchDown},
    {IDC_TRAFFIC_STATE, L"Static", L"", kLabel | SS_ENDELLIPSIS, 0, 8, 456, 704, 15,
     kStretchRight | kFollowBottom},
}};

// The letters are virtual-key codes, not characters, so they work under a Russian keyboard layout
// too.
constexpr std::array<ACCEL, 4> kKeys = {{
    {FVIRTKEY | FCONTROL, 'F', IDM_TRAFFIC_FIND_FOCUS},
    {FVIRTKEY, VK_F3, IDM_TRAFFIC_FIND_NEXT},
    {FVIRTKEY | FCONTROL, 'P', IDM_TRAFFIC_PAUSE},
    {FVIRTKEY | FCONTROL, 'C', IDM_TRAFFIC_COPY},
}};

// Lines to the phone in blue (what the bench said), from it in green (what the phone said).
constexpr COLORREF kToPhone = RGB(0x00, 0x40, 0xB0);
constexpr COLORREF kFromPhone = RGB(0x00, 0x78, 0x30);

}  // namespace

TTrafficForm::TTrafficForm(HWND owner, std::function<std::string()> logPath)
    : logPath_(std::move(logPath)) {
    // OnCreate runs inside this call, so the members it uses must be initialised by now.
    Create(owner, Design{kClassName, L"Трафик линии", kControls, SIZE{720, 480}, kKeys});
}

TTrafficForm::~TTrafficForm() {
    EndJob();
    if (fixedFont_ != nullptr) DeleteObject(fixedFont_);
}

void TTrafficForm::OnCreate() {
    HWND direction = Control(IDC_TRAFFIC_DIRECTION);
    // ApplyFilter casts the chosen index straight to Direction, so the order of these items must
    // match that enum's values.
    for (const wchar_t *item : {L"в обе стороны", L">> к телефону", L"<< от телефона"}) {
        SendMessageW(direction, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    SendMessageW(direction, CB_SETCURSEL, 0, 0);
    const std::array<ListColumn, 1> column = {{{L"", 680}}};
    AddListColumns(Control(IDC_TRAFFIC_LIST), column, dpi());
    // The layout made during creation came before the list had a column, so its width is set again
    // here.
    OnLaidOut();
    ShowState();
}

void TTrafficForm::OnLaidOut() {
    // One column, as wide as the list; a fixed-pitch font, as the log is written.
    HWND list = Control(IDC_TRAFFIC_LIST);
    RECT client{};
    GetClientRect(list, &client);
    // The design width is the floor: at 96 dpi a client 900 wide gives a column of 900, and one
    // 500 wide keeps 680 and scrolls sideways.
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, std::max<LONG>(client.right, Scale(680, dpi())));
    HFONT old = fixedFont_;
    fixedFont_ = CreateFixedFont(dpi());
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(fixedFont_), TRUE);
    if (old != nullptr) DeleteObject(old);
}

void TTrafficForm::OnShow(bool shown) {
    if (!shown) {
        // A hidden window reads nothing; on show it catches up from where it stopped.
        KillTimer(window(), kPollTimer);
        return;
    }
    // Looking at once shows new lines without waiting for the first tick. While paused this does
    // nothing, and no timer is started.
    Poll();
    if (!paused_) SetTimer(window(), kPollTimer, kPollMs, nullptr);
}

void TTrafficForm::OnTimer(UINT_PTR id) {
    if (id == kPollTimer) Poll();
}

void TTrafficForm::Poll() {
    if (paused_) return;
    tail_.SetPath(logPath_ ? logPath_() : std::string());
    HWND list = Control(IDC_TRAFFIC_LIST);
    // Following the end unless the operator has scrolled away from it.
    const auto top = static_cast<std::size_t>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    const auto page = static_cast<std::size_t>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
    const bool atEnd = top + page >= lines_.rowCount();
    const LogTail::Chunk chunk = tail_.Poll(kBytesPerPoll);
    if (chunk.restarted) lines_.Clear();
    lines_.Append(chunk.lines);
    // A restart without new lines still has to reach the list, or it would keep its old row count
    // over an emptied lines_.
    if (chunk.restarted || !chunk.lines.empty()) ShowRows(atEnd);
    ShowState();
}

void TTrafficForm::ShowRows(bool toEnd) {
    HWND list = Control(IDC_TRAFFIC_LIST);
    // The count goes first, since the last row cannot be scrolled to before the list knows of it.
    // LVSICF_NOSCROLL keeps the place of an operator who reads further up.
    SendMessageW(list, LVM_SETITEMCOUNT, lines_.rowCount(), LVSICF_NOSCROLL);
    if (toEnd && lines_.rowCount() > 0) {
        SendMessageW(list, LVM_ENSUREVISIBLE, lines_.rowCount() - 1, FALSE);
    }
    // A new filter can leave the count as it was with other text in the rows, so the whole list is
    // repainted.
    InvalidateRect(list, nullptr, FALSE);
}

void TTrafficForm::SetPaused(bool paused) {
    // Set before Poll, which returns at once while it is true.
    paused_ = paused;
    // For the Ctrl+P path, where the box has not been clicked. BM_SETCHECK sends no BN_CLICKED, so
    // this does not come back through OnCommand.
    SendMessageW(Control(IDC_TRAFFIC_PAUSE), BM_SETCHECK, paused ? BST_CHECKED : BST_UNCHECKED, 0);
    if (paused) {
        KillTimer(window(), kPollTimer);
    } else {
        Poll();
        // For a hidden window the timer is left to OnShow.
        if (visible()) SetTimer(window(), kPollTimer, kPollMs, nullptr);
    }
    ShowState();
}

void TTrafficForm::ApplyFilter() {
    const auto direction =
        static_cast<Direction>(SendMessageW(Control(IDC_TRAFFIC_DIRECTION), CB_GETCURSEL, 0, 0));
    lines_.SetFilter(WindowTextUtf8(Control(IDC_TRAFFIC_FILTER)), direction);
    HWND list = Control(IDC_TRAFFIC_LIST);
    // The rows are others now: nothing of the old selection applies.
    LVITEMW none{};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    ShowRows(true);
    ShowState();
}

bool TTrafficForm::FindNext() {
    const std::string text = WindowTextUtf8(Control(IDC_TRAFFIC_FIND));
    if (text.empty() || lines_.rowCount() == 0) return false;
    HWND list = Control(IDC_TRAFFIC_LIST);
    const LRESULT current =
        SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED);
    // The search goes on from the focused row; with none focused it gets no starting row.
    std::optional<std::size_t> after;
    if (current >= 0) after = static_cast<std::size_t>(current);
    const std::optional<std::size_t> row = lines_.Find(text, after);
    if (!row) {
        SetWindowTextUtf8(Control(IDC_TRAFFIC_STATE), TrafficNotFoundText(text));
        return false;
    }
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // Row -1 means all rows. Without this each find would add to the selection, and CopySelection
    // would copy every earlier hit as well.
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    // The focus set here is where the next call starts from.
    SendMessageW(list, LVM_SETITEMSTATE, *row, reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_ENSUREVISIBLE, *row, FALSE);
    ShowState();
    return true;
}

void TTrafficForm::CopySelection() {
    std::wstring text;
    for (const int row : SelectedRows(Control(IDC_TRAFFIC_LIST))) {
        text += Utf16(lines_.Row(static_cast<std::size_t>(row))) + L"\r\n";
    }
    // Tested before the clipboard is opened, so copying with nothing selected leaves its content
    // alone.
    if (text.empty() || !OpenClipboard(window())) return;
    EmptyClipboard();
    // CF_UNICODETEXT ends with a zero, hence the + 1: a row "OK" with its line end is 4
    // characters, so 5 x 2 = 10 bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void *target = GlobalLock(memory)) {
            std::memcpy(target, text.c_str(), bytes);
            GlobalUnlock(memory);
            // On success the system owns the memory and it must not be freed here; on failure it
            // is still ours.
            if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

void TTrafficForm::OnCommand(int id, int code, HWND /*control*/) {
    switch (id) {
        case IDC_TRAFFIC_PAUSE:
            if (code == BN_CLICKED) {
                // The automatic check box has already changed its own mark when BN_CLICKED comes,
                // so the mark is read, while the key below flips paused_.
                SetPaused(SendMessageW(Control(IDC_TRAFFIC_PAUSE), BM_GETCHECK, 0, 0) ==
                          BST_CHECKED);
            }
            return;
        case IDM_TRAFFIC_PAUSE:
            SetPaused(!paused_);
            return;
        case IDC_TRAFFIC_FILTER:
            if (code == EN_CHANGE) ApplyFilter();
            return;
        case IDC_TRAFFIC_DIRECTION:
            if (code == CBN_SELCHANGE) ApplyFilter();
            return;
        case IDC_TRAFFIC_FIND_BUTTON:
        case IDM_TRAFFIC_FIND_NEXT:
            FindNext();
            return;
        case IDOK:
            // Enter in the find field finds.
            if (GetFocus() == Control(IDC_TRAFFIC_FIND)) FindNext();
            return;
        case IDM_TRAFFIC_FIND_FOCUS:
            SetFocus(Control(IDC_TRAFFIC_FIND));
            SendMessageW(Control(IDC_TRAFFIC_FIND), EM_SETSEL, 0, -1);
            return;
        case IDC_TRAFFIC_COPY:
            CopySelection();
            return;
        case IDM_TRAFFIC_COPY:
            // Ctrl+C copies the chosen lines from the list, and as ever in a field.
            if (GetFocus() == Control(IDC_TRAFFIC_LIST)) {
                CopySelection();
            } else if (GetFocus() != nullptr) {
                // The accelerator takes Ctrl+C before the field sees it, so the copy is passed on
                // by hand.
                SendMessageW(GetFocus(), WM_COPY, 0, 0);
            }
            return;
        default:
            return;
    }
}

LRESULT TTrafficForm::OnNotify(const NMHDR &header) {
    if (header.idFrom != IDC_TRAFFIC_LIST) return 0;
    if (header.code == LVN_GETDISPINFOW) {
        auto &info = const_cast<NMLVDISPINFOW &>(reinterpret_cast<const NMLVDISPINFOW &>(header));
        const auto row = static_cast<std::size_t>(info.item.iItem);
        // The cast to an unsigned type turns a negative row into a huge one, so this one test
        // refuses both ends.
        if ((info.item.mask & LVIF_TEXT) == 0 || row >= lines_.rowCount()) return 0;
        // The list copies the text before it asks again.
        shownText_ = Utf16(lines_.Row(row));
        // The list reads the text after this method has returned, so it must point into a member,
        // not a local.
        info.item.pszText = shownText_.data();
        return 0;
    }
    if (header.code == NM_CUSTOMDRAW) {
        auto &draw = const_cast<NMLVCUSTOMDRAW &>(reinterpret_cast<const NMLVCUSTOMDRAW &>(header));
        // Item stages are sent only if asked for here; the colour is then chosen row by row.
        if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (draw.nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
        const auto row = static_cast<std::size_t>(draw.nmcd.dwItemSpec);
        if (row >= lines_.rowCount()) return CDRF_DODEFAULT;
        switch (DirectionOf(lines_.Row(row))) {
            case Direction::ToPhone:
                draw.clrText = kToPhone;
                break;
            case Direction::FromPhone:
                draw.clrText = kFromPhone;
                break;
            case Direction::Any:
                draw.clrText = GetSysColor(COLOR_WINDOWTEXT);
                break;
        }
        return CDRF_NEWFONT;
    }
    return 0;
}

void TTrafficForm::ShowState() {
    SetWindowTextUtf8(Control(IDC_TRAFFIC_STATE), TrafficStateText(tail_.path(), lines_.lineCount(),
                                                                   lines_.rowCount(), paused_));
}

}  // namespace tarvo::console::win32
