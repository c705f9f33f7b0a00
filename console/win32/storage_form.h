// The window "Память SMS" on the Windows API: the phone's message storages with their counts,
// the messages of the chosen one (the stored parts of a long message one row, as the core's
// StorageListing makes them), the whole text of those selected, and deleting them after a
// question. The reading runs on the window's background job, one call at a time, with a
// progress bar and a cancel (Esc); refusals reach the journal through the application-wide
// exception handler, as those of every other operation do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage_listing.h"
#include "tarvo_help.h"
#include "tool_window.h"

namespace tarvo::console::win32 {

class TStorageForm : public ToolWindow {
  public:
    static constexpr const wchar_t *kClassName = L"TStorageForm";

    TStorageForm(HWND owner, const TTarvoHelp &binding, std::uint32_t slot);
    ~TStorageForm() override;

    // The slot is open: the phone can be asked. Reads when the window is on show.
    void SetReady(bool ready);
    // Reads the storages and the chosen storage's messages again; while a read runs, once
    // more after it.
    void Refresh();
    // The phone announced a new message or report: the list follows when the window shows.
    void MessageAnnounced();
    void DeleteSelected();
    void DeleteReports();
    void Cancel();
    bool busy() { return job().Running(); }
    // Returns once no read or delete is under way, for a release of the slot.
    void StopWork();

  private:
    void OnCreate() override;
    void OnCommand(int id, int code, HWND control) override;
    LRESULT OnNotify(const NMHDR &header) override;
    void OnShow(bool shown) override;

    void StartRead(const std::string &storageName);
    void StartDelete(const std::vector<std::int32_t> &indexes, const std::string &question);
    void ShowStorages(const std::vector<StorageInfo> &storages, int chosen);
    void ShowSlot(std::int32_t index, const SmsRecord *record, const SmsPartInfo &part);
    void ShowRow(int row);
    void ShowSelection();
    void JobFinished();
    void UpdateControls();
    void SetStatus(const std::string &text);
    std::string ChosenStorage() const;
    LRESULT DrawMessageRow(NMLVCUSTOMDRAW &draw) const;

    const TTarvoHelp &binding_;
    const std::uint32_t slot_;
    bool ready_ = false;
    bool refreshPending_ = false;
    bool loaded_ = false;
    std::int32_t listedStorage_ = -1;  // the storage whose messages are listed
    std::string listedName_;
    std::int32_t total_ = 0;
    std::string jobText_;  // what the running job does, for the status line
    std::vector<std::string> storageNames_;
    StorageListing listing_;
};

}  // namespace tarvo::console::win32
