// The SMS storages window: the phone's message storages with their counts, the messages of the
// chosen one, and deleting them. The stored parts of a long message are one row, their texts
// joined in order, and go together when it is deleted. The phone may take seconds per message, so
// the reads and deletes run on a worker thread (BackgroundJob) one call at a time, the window
// showing progress and taking a cancel between calls. Refusals reach the journal like those of
// every other operation, through the application's exception handler.
#pragma once

#include <QMap>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "storage_listing.h"
#include "tarvo/tarvo.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
namespace tarvo::console {
class BackgroundJob;
class TTarvoHelp;
}  // namespace tarvo::console

class TStorageForm : public QWidget {
    Q_OBJECT
  public:
    using TTarvoHelp = tarvo::console::TTarvoHelp;
    TStorageForm(const TTarvoHelp &binding, std::uint32_t slot, QWidget *parent = nullptr);
    ~TStorageForm() override;  // cancels a read and waits for its current call

    // The slot is open: the phone can be asked. Refreshes when the window is on show.
    void SetReady(bool ready);
    // Reads the storages and the chosen storage's messages again; while a read runs, once
    // more after it.
    void Refresh();
    // The phone announced a new message or report: the list follows when the window shows.
    void MessageAnnounced();
    // Deletes the selected messages, or every listed delivery report, after asking.
    void DeleteSelected();
    void DeleteReports();
    void Cancel();
    bool busy() const;
    // Returns once no read or delete is under way, for a release of the slot.
    void StopWork();

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    struct Slot;
    void BuildControls();
    void StartRead(const QString &storageName);
    void StartDelete(const std::vector<std::int32_t> &indexes, const QString &question);
    void ShowStorages(const std::vector<StorageInfo> &storages, int chosen);
    // A location read: record null when it could not be read. The core's listing makes the
    // rows, the stored parts of a long message one.
    void ShowSlot(std::int32_t index, const SmsRecord *record, const SmsPartInfo &part);
    void ShowRow(QTreeWidgetItem *item, const tarvo::console::StorageListing::Row &row);
    void JobFinished();
    void UpdateControls();
    void ShowSelection();
    QString ChosenStorage() const;

    const TTarvoHelp &binding_;
    const std::uint32_t slot_;
    bool ready_ = false;
    bool refreshPending_ = false;
    bool loaded_ = false;
    std::int32_t listedStorage_ = -1;  // the storage whose messages are listed
    QString listedName_;
    int total_ = 0;
    QString jobText_;  // what the running job does, for the status line
    tarvo::console::StorageListing listing_;

    QTreeWidget *storageList_ = nullptr;
    QTreeWidget *messageList_ = nullptr;
    QPlainTextEdit *messageText_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QLabel *status_ = nullptr;
    QPushButton *refreshButton_ = nullptr;
    QPushButton *deleteButton_ = nullptr;
    QPushButton *deleteReportsButton_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    std::unique_ptr<tarvo::console::BackgroundJob> job_;
};
