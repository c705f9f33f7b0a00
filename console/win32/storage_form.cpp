/*
 * Shows the phone's SMS storages and the messages of one of them, and deletes messages from it.
 * StartRead runs ReadStorage on the window's background job; its steps come back through Post,
 * first to ShowStorages, then location by location to ShowSlot, and JobFinished closes the run.
 * Deleting takes the same route and ends in a new read. One job runs at a time: a refresh asked
 * for meanwhile is kept in refreshPending_ until JobFinished. Row n of the message list is
 * listing_.rows()[n], so the two must be cleared and extended together.
 */
#include "storage_form.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <utility>

#include "control_ids.h"
#include "storage_jobs.h"
#include "tarvo_application.h"
#include "terminal_text.h"
#include "utf16.h"

namespace tarvo::console::win32 {
namespace {

using Row = StorageListing::Row;

constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;
constexpr DWORD kList = LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP | WS_BORDER;

// Coordinates are for the 780 by 460 design size given in the constructor: the lists end at 8 +
// 764 = 772, which leaves a margin of 8. The message list takes up extra height, and the controls
// below it follow the bottom edge. The storage list allows a single selection because one storage
// is read at a time.
constexpr std::array<ControlRow, 12> kControls = {{
    {IDC_STORAGE_LIST_LABEL, L"Static", L"Память:", kLabel, 0, 8, 8, 60, 13, kAutoWidth},
    {IDC_STORAGE_LIST, WC_LISTVIEWW, L"", kList | LVS_SINGLESEL, 0, 8, 24, 764, 92, kStretchRight},
    {IDC_MESSAGE_LIST_LABEL, L"Static", L"Сообщения:", kLabel, 0, 8, 124, 80, 13, kAutoWidth},
    {IDC_MESSAGE_LIST, WC_LISTVIEWW, L"", kList, 0, 8, 140, 764, 176, kStretchRight | kStretchDown},
    {IDC_MESSAGE_TEXT_LABEL, L"Static", L"Текст:", kLabel, 0, 8, 324, 60, 13,
     kAutoWidth | kFollowBottom},
    {IDC_MESSAGE_TEXT, L"Edit", L"",
     ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 8,
     340, 764, 60, kStretchRight | kFollowBottom},
    {IDC_STORAGE_STATUS, L"Static", L"", kLabel | SS_ENDELLIPSIS, 0, 8, 412, 480, 15,
     kStretchRight | kFollowBottom},
    {IDC_READ_PROGRESS, PROGRESS_CLASSW, L"", 0, 0, 496, 410, 176, 16,
     kFollowRight | kFollowBottom},
    {IDC_STORAGE_CANCEL, L"Button", L"Отмена", kButton, 0, 680, 406, 92, 23,
     kFollowRight | kFollowBottom},
    {IDC_STORAGE_REFRESH, L"Button", L"Обновить", kButton, 0, 8, 432, 92, 23, kFollowBottom},
    {IDC_STORAGE_DELETE, L"Button", L"Удалить", kButton, 0, 480, 432, 92, 23,
     kFollowRight | kFollowBottom},
    {IDC_STORAGE_DELETE_REPORTS, L"Button", L"Удалить прочитанные отчёты", kButton, 0, 580, 432,
     192, 23, kFollowRight | kFollowBottom},
}};

// Del has an identifier of its own rather than the button's, which lets OnCommand look at the
// focus first.
constexpr std::array<ACCEL, 3> kKeys = {{
    {FVIRTKEY, VK_F5, IDM_REFRESH},
    {FVIRTKEY, VK_DELETE, IDM_DELETE},
    {FVIRTKEY, VK_ESCAPE, IDM_CANCEL},
}};

constexpr std::array<ListColumn, 3> kStorageColumns = {{
    {L"Память", 80},
    {L"Занято", 70},
    {L"Всего", 70},
}};

// The widths of the message list's columns, in the core's order.
constexpr std::array<int, StorageListing::ColumnCount> kMessageWidths = {60,  110, 110, 50,
                                                                         250, 40,  150};

constexpr COLORREF kIncompleteColor = RGB(0xB0, 0x00, 0x00);

void SetItemText(HWND list, int row, int column, const std::string &text) {
    // The item structure wants a writable buffer, hence the local string; the list copies the
    // text, so it may go when the call returns.
    std::wstring wide = Utf16(text);
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = wide.data();
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Adds an empty row; it has to exist before SetItemText can fill its cells.
void InsertRow(HWND list, int row) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    item.pszText = const_cast<wchar_t *>(L"");
    item.lParam = row;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// The exception_ptr keeps the exception alive until the posted call hands it to the application's
// handler, long after the job has left its catch block.
void RaiseInWindow(BackgroundJob &job, std::exception_ptr error) {
    job.Post([error] { TarvoApplication::Instance().HandleException(error); });
}

}  // namespace

TStorageForm::TStorageForm(HWND owner, const TTarvoHelp &binding, std::uint32_t slot)
    : binding_(binding), slot_(slot) {
    Create(owner, Design{kClassName, L"Память SMS", kControls, SIZE{780, 460}, kKeys});
}

TStorageForm::~TStorageForm() {
    // The job's functions hold `this`, so the job has to end here, while the members they use
    // still exist.
    EndJob();
}

void TStorageForm::OnCreate() {
    AddListColumns(Control(IDC_STORAGE_LIST), kStorageColumns, dpi());
    std::array<ListColumn, StorageListing::ColumnCount> columns{};
    // The columns hold bare pointers into these strings, so the titles must stay in place until
    // AddListColumns has returned.
    std::array<std::wstring, StorageListing::ColumnCount> titles;
    for (int c = 0; c < StorageListing::ColumnCount; ++c) {
        titles[static_cast<std::size_t>(c)] = Utf16(StorageListing::ColumnTitle(c));
        columns[static_cast<std::size_t>(c)] = {titles[static_cast<std::size_t>(c)].c_str(),
                                                kMessageWidths[static_cast<std::size_t>(c)]};
    }
    AddListColumns(Control(IDC_MESSAGE_LIST), columns, dpi());
    UpdateControls();
}

void TStorageForm::SetReady(bool ready) {
    ready_ = ready;
    // A hidden window is not read now; OnShow does it when nothing has been read yet.
    if (ready_ && visible()) Refresh();
    UpdateControls();
}

void TStorageForm::OnShow(bool shown) {
    // loaded_ is set when a read starts, so showing the window again keeps the rows it has; hiding
    // it stops the job.
    if (shown && ready_ && !loaded_) Refresh();
    if (!shown) Cancel();
    UpdateControls();
}

void TStorageForm::MessageAnnounced() {
    // Several messages announced during one read lead to a single new read, since Refresh merely
    // sets a flag while the job runs.
    if (visible()) Refresh();
}

void TStorageForm::Cancel() {
    if (!busy()) return;
    // Cleared before the job stops; otherwise JobFinished would start a new read right after the
    // operator cancelled.
    refreshPending_ = false;
    job().Cancel();
    SetStatus("Останавливается…");
}

void TStorageForm::StopWork() {
    EndJob();
}

// The selected row decides, and without one the storage listed last. The result is a name, not a
// row number, because ShowStorages rebuilds the list during the read.
std::string TStorageForm::ChosenStorage() const {
    const LRESULT chosen = SendMessageW(Control(IDC_STORAGE_LIST), LVM_GETNEXTITEM,
                                        static_cast<WPARAM>(-1), LVNI_SELECTED);
    if (chosen >= 0 && static_cast<std::size_t>(chosen) < storageNames_.size()) {
        return storageNames_[static_cast<std::size_t>(chosen)];
    }
    return listedName_;
}

// Lets a running job finish and reads again afterwards, unlike StartRead, which cancels it.
void TStorageForm::Refresh() {
    if (!ready_) return;
    if (busy()) {
        refreshPending_ = true;
        return;
    }
    StartRead(ChosenStorage());
}

void TStorageForm::StartRead(const std::string &storageName) {
    if (!ready_) return;
    if (busy()) {
        // Another storage chosen while one is read: that read gives way.
        job().Cancel();
        // The name is not kept: JobFinished calls Refresh, which takes the storage from the list's
        // selection, and the click has already moved that.
        refreshPending_ = true;
        return;
    }
    loaded_ = true;
    total_ = 0;
    listing_.Clear();
    SendMessageW(Control(IDC_MESSAGE_LIST), LVM_DELETEALLITEMS, 0, 0);
    SetWindowTextW(Control(IDC_MESSAGE_TEXT), L"");
    jobText_ = "Чтение памяти";
    SetStatus(jobText_ + "…");
    // A stand-by range until ShowStorages knows how many locations the storage has.
    SendMessageW(Control(IDC_READ_PROGRESS), PBM_SETRANGE32, 0, 1);
    SendMessageW(Control(IDC_READ_PROGRESS), PBM_SETPOS, 0, 0);

    const TTarvoHelp &binding = binding_;
    const std::uint32_t slot = slot_;
    BackgroundJob &running = job();
    running.Start(
        [this, &binding, slot, &running, storageName] {
            // The steps are called from the job, so they touch no control themselves. They post
            // copies, because their arguments may be gone by the time the posted call runs.
            StorageReadSteps steps;
            steps.storages = [this, &running](std::vector<StorageInfo> storages, int chosen) {
                running.Post([this, storages, chosen] { ShowStorages(storages, chosen); });
            };
            steps.location = [this, &running](std::int32_t index, std::optional<SmsRecord> record,
                                              SmsPartInfo part) {
                // The record travels by value inside the optional; ShowSlot gets a pointer into
                // the posted call's own copy, valid for that call, or null when there was no
                // record.
                running.Post([this, index, record, part] {
                    ShowSlot(index, record ? &*record : nullptr, part);
                });
            };
            steps.failure = [&running](std::exception_ptr error) { RaiseInWindow(running, error); };
            ReadStorage(binding, slot, storageName, running, steps);
        },
        [this] { JobFinished(); });
    // Comes after Start, so that busy() already holds and the progress bar and "Отмена" become
    // available.
    UpdateControls();
}

// `chosen` must be an index into `storages`, which therefore may not be empty here.
void TStorageForm::ShowStorages(const std::vector<StorageInfo> &storages, int chosen) {
    HWND list = Control(IDC_STORAGE_LIST);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    storageNames_.clear();
    for (const StorageInfo &info : storages) {
        // Taken before the name is added, so row numbers and positions in storageNames_ agree: 0,
        // 1, 2.
        const int row = static_cast<int>(storageNames_.size());
        storageNames_.emplace_back(info.name);
        InsertRow(list, row);
        SetItemText(list, row, 0, info.name);
        SetItemText(list, row, 1, std::to_string(info.used));
        SetItemText(list, row, 2, std::to_string(info.total));
    }
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    // Selecting from code starts no read, because OnNotify reacts to a click in this list and not
    // to a change of its selection.
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(chosen),
                 reinterpret_cast<LPARAM>(&state));
    const StorageInfo &storage = storages[static_cast<std::size_t>(chosen)];
    listedStorage_ = chosen;
    listedName_ = storage.name;
    total_ = storage.total;
    jobText_ = StorageReadingText(listedName_);
    // At least 1, so that a storage reporting no locations still gives the bar a range.
    SendMessageW(Control(IDC_READ_PROGRESS), PBM_SETRANGE32, 0, std::max(1, storage.total));
    SendMessageW(Control(IDC_READ_PROGRESS), PBM_SETPOS, 0, 0);
    SetStatus(jobText_ + "…");
}

void TStorageForm::ShowSlot(std::int32_t index, const SmsRecord *record, const SmsPartInfo &part) {
    SendMessageW(Control(IDC_READ_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(index), 0);
    SetStatus(StorageLocationText(jobText_, index, total_));
    // A part of a long message can join a row that is already there, so the row returned need not
    // be the last.
    const int row = listing_.Add(index, record, part);
    if (row < 0) return;  // an empty location
    HWND list = Control(IDC_MESSAGE_LIST);
    // With 3 rows listed, 3 means a new message and a row is inserted; 1 means row 1 has changed
    // and is written again.
    if (row >= SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) InsertRow(list, row);
    ShowRow(row);
}

void TStorageForm::ShowRow(int row) {
    HWND list = Control(IDC_MESSAGE_LIST);
    const Row &shown = listing_.rows()[static_cast<std::size_t>(row)];
    for (int c = 0; c < StorageListing::ColumnCount; ++c) SetItemText(list, row, c, shown.cells[c]);
}

// Ends reads and deletes alike. The job must no longer count as running here, or the Refresh below
// would just set the flag again.
void TStorageForm::JobFinished() {
    const bool cancelled = job().Cancelled();
    SendMessageW(Control(IDC_READ_PROGRESS), PBM_SETRANGE32, 0, 1);
    SendMessageW(Control(IDC_READ_PROGRESS), PBM_SETPOS, cancelled ? 0 : 1, 0);
    // The job may have ended before a storage list arrived; then there is no name to report.
    SetStatus(StorageDoneText(listedStorage_ >= 0 ? listedName_ : std::string(), listing_.found(),
                              cancelled));
    UpdateControls();
    if (refreshPending_) {
        // Cleared before Refresh, or the read it starts would be followed by another one, and so
        // on.
        refreshPending_ = false;
        Refresh();
    }
}

void TStorageForm::DeleteSelected() {
    std::vector<std::int32_t> indexes;
    int messages = 0;
    for (const int row : SelectedRows(Control(IDC_MESSAGE_LIST))) {
        const Row &selected = listing_.rows()[static_cast<std::size_t>(row)];
        if (selected.unread()) continue;
        // Rows and locations are counted apart for the question: a three-part and a one-part
        // message make 2 messages and 4 locations.
        ++messages;
        // Every part of a long message goes with it.
        indexes.insert(indexes.end(), selected.locations.begin(), selected.locations.end());
    }
    if (indexes.empty()) return;
    StartDelete(indexes, DeleteSelectedQuestion(messages, indexes.size(), listedName_));
}

void TStorageForm::DeleteReports() {
    std::vector<std::int32_t> indexes;
    // Goes through the whole listing, whatever is selected.
    for (const Row &row : listing_.rows()) {
        if (row.type == kReportType) {
            indexes.insert(indexes.end(), row.locations.begin(), row.locations.end());
        }
    }
    if (indexes.empty()) return;
    StartDelete(indexes, DeleteReportsQuestion(indexes.size(), listedName_));
}

void TStorageForm::StartDelete(const std::vector<std::int32_t> &indexes,
                               const std::string &question) {
    // Checked here as well as in UpdateControls, because the Del key arrives even while the button
    // is greyed.
    if (busy() || !ready_ || listedStorage_ < 0) return;
    if (MessageBoxW(window(), Utf16(question).c_str(), L"Память SMS", MB_YESNO | MB_ICONQUESTION) !=
        IDYES) {
        return;
    }
    jobText_ = "Удаление из " + listedName_;
    // The bar counts deleted locations, not messages, in step with the `done` that DeleteLocations
    // reports.
    SendMessageW(Control(IDC_READ_PROGRESS), PBM_SETRANGE32, 0,
                 static_cast<LPARAM>(indexes.size()));
    SendMessageW(Control(IDC_READ_PROGRESS), PBM_SETPOS, 0, 0);
    SetStatus(jobText_ + "…");
    const TTarvoHelp &binding = binding_;
    const std::uint32_t slot = slot_;
    const std::int32_t storage = listedStorage_;
    BackgroundJob &running = job();
    HWND progress = Control(IDC_READ_PROGRESS);
    // The job gets its own copy of the indexes, since the caller's vector is gone once this method
    // returns.
    running.Start(
        [&binding, slot, &running, storage, indexes, progress] {
            DeleteLocations(
                binding, slot, storage, indexes, running,
                [&running](std::exception_ptr error) { RaiseInWindow(running, error); },
                [&running, progress](int done) {
                    running.Post([progress, done] {
                        SendMessageW(progress, PBM_SETPOS, static_cast<WPARAM>(done), 0);
                    });
                });
        },
        [this] {
            // What the storage holds now, whether every delete went through or not.
            refreshPending_ = true;
            // Cancel clears the flag, but it is set again here at the end, so a cancelled delete
            // is followed by a new read too.
            JobFinished();
        });
    UpdateControls();
}

void TStorageForm::ShowSelection() {
    std::string texts;
    for (const int row : SelectedRows(Control(IDC_MESSAGE_LIST))) {
        if (!texts.empty()) texts += "\r\n\r\n";
        // The edit breaks lines at CR LF only.
        for (const char c : listing_.rows()[static_cast<std::size_t>(row)].detail) {
            // A lone LF gets a CR before it, and an existing pair stays as it is: "a\nb" and
            // "a\r\nb" both end up as "a\r\nb".
            if (c == '\n' && (texts.empty() || texts.back() != '\r')) texts += '\r';
            texts += c;
        }
    }
    SetWindowTextUtf8(Control(IDC_MESSAGE_TEXT), texts);
}

void TStorageForm::OnCommand(int id, int code, HWND /*control*/) {
    if (code != BN_CLICKED && code != 1 /* an accelerator */) return;
    switch (id) {
        case IDC_STORAGE_REFRESH:
        case IDM_REFRESH:
            // F5 also arrives while the button is greyed: during a job Refresh notes the request,
            // and before the phone is ready it does nothing.
            Refresh();
            return;
        case IDC_STORAGE_DELETE:
            DeleteSelected();
            return;
        case IDM_DELETE:
            // Del deletes what is chosen in the list, not what the cursor is on elsewhere.
            if (GetFocus() == Control(IDC_MESSAGE_LIST)) DeleteSelected();
            return;
        case IDC_STORAGE_DELETE_REPORTS:
            DeleteReports();
            return;
        case IDC_STORAGE_CANCEL:
        case IDM_CANCEL:
            Cancel();
            return;
        default:
            return;
    }
}

LRESULT TStorageForm::OnNotify(const NMHDR &header) {
    if (header.idFrom == IDC_STORAGE_LIST && header.code == NM_CLICK) {
        const auto &click = reinterpret_cast<const NMITEMACTIVATE &>(header);
        // A click beside the rows reports item -1.
        if (click.iItem >= 0 && static_cast<std::size_t>(click.iItem) < storageNames_.size()) {
            const std::string &name = storageNames_[static_cast<std::size_t>(click.iItem)];
            // A click on the listed storage reads it again when idle but does not restart a job
            // under way; another storage goes to StartRead, which cancels that job.
            if (name != listedName_ || !busy()) StartRead(name);
        }
        return 0;
    }
    if (header.idFrom != IDC_MESSAGE_LIST) return 0;
    switch (header.code) {
        case LVN_ITEMCHANGED:
            ShowSelection();
            UpdateControls();
            return 0;
        case LVN_GETINFOTIPW: {
            auto &tip =
                const_cast<NMLVGETINFOTIPW &>(reinterpret_cast<const NMLVGETINFOTIPW &>(header));
            if (tip.iItem < 0 || static_cast<std::size_t>(tip.iItem) >= listing_.rows().size()) {
                return 0;
            }
            const std::wstring text =
                Utf16(listing_.rows()[static_cast<std::size_t>(tip.iItem)].toolTip);
            if (!text.empty() && tip.cchTextMax > 0) {
                // Cuts the text to the list's buffer, terminator included. With an empty toolTip
                // the buffer is left as the list filled it.
                lstrcpynW(tip.pszText, text.c_str(), tip.cchTextMax);
            }
            return 0;
        }
        case NM_CUSTOMDRAW:
            // The cast is needed because DrawMessageRow answers by writing the colour into the
            // list's own structure.
            return DrawMessageRow(
                const_cast<NMLVCUSTOMDRAW &>(reinterpret_cast<const NMLVCUSTOMDRAW &>(header)));
        default:
            return 0;
    }
}

// The list asks in stages: the answer for the whole control requests a call per row, the answer
// for a row requests one per cell, and the cell's call sets the colour.
LRESULT TStorageForm::DrawMessageRow(NMLVCUSTOMDRAW &draw) const {
    switch (draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            return CDRF_NOTIFYSUBITEMDRAW;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
            const auto row = static_cast<std::size_t>(draw.nmcd.dwItemSpec);
            // StartRead empties listing_ before the list, so a row may be drawn that has nothing
            // behind it any more.
            if (row >= listing_.rows().size()) return CDRF_DODEFAULT;
            const Row &shown = listing_.rows()[row];
            // A location not read is greyed; an incomplete message is marked in red.
            if (shown.unread()) {
                draw.clrText = GetSysColor(COLOR_GRAYTEXT);
            } else if (shown.incomplete && draw.iSubItem == StorageListing::ColumnStatus) {
                draw.clrText = kIncompleteColor;
            } else {
                // Set explicitly, because a colour given to one cell carries over to the next: the
                // red of the status would otherwise run on along the row.
                draw.clrText = GetSysColor(COLOR_WINDOWTEXT);
            }
            return CDRF_NEWFONT;
        }
        default:
            return CDRF_DODEFAULT;
    }
}

void TStorageForm::SetStatus(const std::string &text) {
    SetWindowTextUtf8(Control(IDC_STORAGE_STATUS), text);
}

void TStorageForm::UpdateControls() {
    const bool running = busy();
    ShowWindow(Control(IDC_READ_PROGRESS), running ? SW_SHOW : SW_HIDE);
    EnableWindow(Control(IDC_STORAGE_REFRESH), ready_ && !running);
    EnableWindow(Control(IDC_STORAGE_CANCEL), running);
    bool selected = false;
    for (const int row : SelectedRows(Control(IDC_MESSAGE_LIST))) {
        // The same test as in DeleteSelected: a selection of nothing but unread locations leaves
        // "Удалить" greyed.
        selected = selected || !listing_.rows()[static_cast<std::size_t>(row)].unread();
    }
    EnableWindow(Control(IDC_STORAGE_DELETE), ready_ && !running && selected);
    EnableWindow(Control(IDC_STORAGE_DELETE_REPORTS), ready_ && !running && listing_.HasReports());
    // Comes last and replaces the status text, so callers such as JobFinished set theirs before
    // calling this.
    if (!ready_) SetStatus(kNotInitializedState);
}

}  // namespace tarvo::console::win32
