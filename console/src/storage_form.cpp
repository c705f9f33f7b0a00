/*
 * Lists the phone's SMS storages and the messages of one of them, and deletes messages, with the
 * phone's work done on one background job. StartRead's worker posts ShowStorages and ShowSlot to
 * the window's thread, where listing_ decides the row and ShowRow fills it; JobFinished closes the
 * run. StartDelete uses the same job and ends by asking for a fresh read. A refresh that meets a
 * busy job is kept in refreshPending_ and served by JobFinished. Deletions go by the storage last
 * listed (listedStorage_), not by the highlighted one.
 */
#include "storage_form.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "qt_job.h"
#include "qt_text.h"
#include "storage_jobs.h"
#include "tarvo_application.h"
#include "tarvo_help.h"

namespace {

// The order is that of the message list's header labels and of the cells in a StorageListing row,
// which ShowRow copies by position. The storage list has three columns of its own.
enum Column {
    ColumnIndex,
    ColumnKind,
    ColumnNumber,
    ColumnParts,
    ColumnText,
    ColumnReference,
    ColumnStatus
};
// The locations a row stands for (QList<int>): one, or every part of a long message.
constexpr int kLocationsRole = Qt::UserRole;
// The row's type number, kept on ColumnIndex like the other two roles. Rows with a negative type
// are left out of deletions.
constexpr int kTypeRole = Qt::UserRole + 1;
constexpr int kDetailRole = Qt::UserRole + 2;
// The type number by which DeleteReports and its button recognise a delivery report.
constexpr std::int32_t kReport = 2;

QList<int> Locations(const QTreeWidgetItem *item) {
    return item->data(ColumnIndex, kLocationsRole).value<QList<int>>();
}

// Called on the worker. The exception_ptr is captured by value, so the exception lives on until
// the window's thread handles it.
void RaiseInWindow(BackgroundJob &job, std::exception_ptr error) {
    job.Post([error] { TarvoApplication::Instance()->HandleException(error); });
}

}  // namespace

TStorageForm::TStorageForm(const TTarvoHelp &binding, std::uint32_t slot, QWidget *parent)
    : QWidget(parent, Qt::Window), binding_(binding), slot_(slot) {
    setObjectName(QStringLiteral("StorageForm"));
    setWindowTitle(QStringLiteral("Память SMS"));
    job_ = NewBackgroundJob(this);
    BuildControls();
    resize(780, 460);
    UpdateControls();
}

TStorageForm::~TStorageForm() {
    job_.reset();  // cancels and waits, before the controls its posts would touch go
}

void TStorageForm::BuildControls() {
    storageList_ = new QTreeWidget(this);
    storageList_->setObjectName(QStringLiteral("StorageList"));
    storageList_->setHeaderLabels(
        {QStringLiteral("Память"), QStringLiteral("Занято"), QStringLiteral("Всего")});
    storageList_->setRootIsDecorated(false);
    storageList_->setMaximumHeight(110);
    storageList_->setToolTip(
        QStringLiteral("Хранилища сообщений телефона; выберите одно, "
                       "чтобы увидеть его сообщения"));

    messageList_ = new QTreeWidget(this);
    messageList_->setObjectName(QStringLiteral("MessageList"));
    messageList_->setHeaderLabels({QStringLiteral("№"), QStringLiteral("Вид"),
                                   QStringLiteral("Номер"), QStringLiteral("Части"),
                                   QStringLiteral("Текст"), QStringLiteral("MR"),
                                   QStringLiteral("Статус")});
    messageList_->setRootIsDecorated(false);
    messageList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    messageList_->setUniformRowHeights(true);
    QHeaderView *header = messageList_->header();
    // The text column takes the width that is left; the other columns get theirs from sample texts
    // of about the widest content expected, measured in the list's own font.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(ColumnText, QHeaderView::Stretch);
    const QFontMetrics metrics(messageList_->font());
    const auto fit = [&](int column, const QString &widest) {
        header->resizeSection(column, metrics.horizontalAdvance(widest) + 16);
    };
    fit(ColumnIndex, QStringLiteral("000–000"));
    fit(ColumnKind, QStringLiteral("отчёт о доставке"));
    fit(ColumnNumber, QStringLiteral("+0000000000000"));
    fit(ColumnParts, QStringLiteral("0 из 0"));
    fit(ColumnReference, QStringLiteral("000"));
    fit(ColumnStatus, QStringLiteral("ожидает доставки (0x00)"));

    messageText_ = new QPlainTextEdit(this);
    messageText_->setObjectName(QStringLiteral("MessageText"));
    messageText_->setReadOnly(true);
    messageText_->setPlaceholderText(QStringLiteral("Текст выбранного сообщения"));

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(messageList_);
    split->addWidget(messageText_);
    // Extra height is shared three to one between the list and the text.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ReadProgress"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("StatusLabel"));
    cancelButton_ = new QPushButton(QStringLiteral("Отмена"), this);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));
    cancelButton_->setToolTip(QStringLiteral("Остановить чтение (Esc)"));
    refreshButton_ = new QPushButton(QStringLiteral("Обновить"), this);
    refreshButton_->setObjectName(QStringLiteral("RefreshButton"));
    refreshButton_->setToolTip(QStringLiteral("Прочитать память телефона заново (F5)"));
    deleteButton_ = new QPushButton(QStringLiteral("Удалить"), this);
    deleteButton_->setObjectName(QStringLiteral("DeleteButton"));
    deleteButton_->setToolTip(QStringLiteral("Удалить выбранные сообщения (Del)"));
    deleteReportsButton_ = new QPushButton(QStringLiteral("Удалить прочитанные отчёты"), this);
    deleteReportsButton_->setObjectName(QStringLiteral("DeleteReportsButton"));
    deleteReportsButton_->setToolTip(
        QStringLiteral("Удалить из этой памяти все прочитанные отчёты о доставке"));

    auto *progressRow = new QHBoxLayout;
    progressRow->addWidget(status_, 1);
    progressRow->addWidget(progress_);
    progressRow->addWidget(cancelButton_);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(refreshButton_);
    buttons->addStretch(1);
    buttons->addWidget(deleteButton_);
    buttons->addWidget(deleteReportsButton_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(storageList_);
    layout->addWidget(split, 1);
    layout->addLayout(progressRow);
    layout->addLayout(buttons);

    connect(refreshButton_, &QPushButton::clicked, this, &TStorageForm::Refresh);
    connect(deleteButton_, &QPushButton::clicked, this, &TStorageForm::DeleteSelected);
    connect(deleteReportsButton_, &QPushButton::clicked, this, &TStorageForm::DeleteReports);
    connect(cancelButton_, &QPushButton::clicked, this, &TStorageForm::Cancel);
    new QShortcut(QKeySequence::Refresh, this, this, &TStorageForm::Refresh);
    new QShortcut(QKeySequence::Delete, messageList_, this, &TStorageForm::DeleteSelected);
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &TStorageForm::Cancel);
    connect(storageList_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        // A click on the storage being read is ignored, one on another storage interrupts the
        // read, and when idle any click reads anew. itemClicked comes from the mouse only, so the
        // setCurrentItem in ShowStorages does not start another read.
        if (item->text(0) != listedName_ || !busy()) StartRead(item->text(0));
    });
    connect(messageList_, &QTreeWidget::itemSelectionChanged, this, [this] {
        ShowSelection();
        UpdateControls();
    });
}

void TStorageForm::SetReady(bool ready) {
    ready_ = ready;
    if (ready_ && isVisible()) Refresh();
    UpdateControls();
}

void TStorageForm::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only the first showing reads; later ones keep the list that is there.
    if (ready_ && !loaded_) Refresh();
    UpdateControls();
}

void TStorageForm::closeEvent(QCloseEvent *event) {
    // Only asks the job to stop and does not wait, so closing does not block; the job's posts
    // still find their widgets, as closing merely hides the window.
    Cancel();
    QWidget::closeEvent(event);
}

void TStorageForm::MessageAnnounced() {
    // During a read Refresh remembers the request, so the storage is read once more afterwards.
    if (isVisible()) Refresh();
}

bool TStorageForm::busy() const {
    return job_->Running();
}

void TStorageForm::Cancel() {
    if (!busy()) return;
    // Dropped, or JobFinished would start a new read right after the one the operator stopped.
    refreshPending_ = false;
    job_->Cancel();
    status_->setText(QStringLiteral("Останавливается…"));
}

void TStorageForm::StopWork() {
    // Unlike Cancel, this blocks the caller until the job is over.
    job_->Cancel();
    job_->Wait();
}

QString TStorageForm::ChosenStorage() const {
    QTreeWidgetItem *item = storageList_->currentItem();
    // With no current entry the storage listed last is meant.
    return item != nullptr ? item->text(0) : listedName_;
}

void TStorageForm::Refresh() {
    if (!ready_) return;
    if (busy()) {
        refreshPending_ = true;
        return;
    }
    StartRead(ChosenStorage());
}

void TStorageForm::StartRead(const QString &storageName) {
    if (!ready_) return;
    // storageName is not kept: when the cancelled job ends, JobFinished calls Refresh, which reads
    // whichever entry is current in the storage list by then.
    if (busy()) {
        // Another storage chosen while one is read: that read gives way.
        job_->Cancel();
        refreshPending_ = true;
        return;
    }
    // Set at the start, so that a read that fails is not repeated by merely showing the window
    // again.
    loaded_ = true;
    total_ = 0;
    // The listing and the list widget are emptied together, because a row number from listing_ is
    // used as the position of an item in messageList_.
    listing_.Clear();
    messageList_->clear();
    messageText_->clear();
    jobText_ = QStringLiteral("Чтение памяти");
    status_->setText(jobText_ + QStringLiteral("…"));
    // A range of 0 to 0 makes the bar a busy indicator until ShowStorages knows the total.
    progress_->setRange(0, 0);

    const TTarvoHelp &binding = binding_;
    const std::uint32_t slot = slot_;
    BackgroundJob &job = *job_;
    // The steps are called during the read and only post; all changes to widgets and to listing_
    // happen on the window's thread. The binding is captured by reference and must outlive the
    // job.
    job_->Start(
        [this, &binding, slot, &job, storageName] {
            tarvo::console::StorageReadSteps steps;
            steps.storages = [this, &job](std::vector<StorageInfo> storages, int chosen) {
                job.Post([this, storages, chosen] { ShowStorages(storages, chosen); });
            };
            steps.location = [this, &job](std::int32_t index, std::optional<SmsRecord> record,
                                          SmsPartInfo part) {
                // The post owns its copy of the record, so the pointer given to ShowSlot is good
                // for that call only. A null pointer stands for a location that came without a
                // record.
                job.Post([this, index, record, part] {
                    ShowSlot(index, record ? &*record : nullptr, part);
                });
            };
            steps.failure = [&job](std::exception_ptr error) { RaiseInWindow(job, error); };
            tarvo::console::ReadStorage(binding, slot, ToUtf8(storageName), job, steps);
        },
        [this] { JobFinished(); });
    UpdateControls();
}

void TStorageForm::ShowStorages(const std::vector<StorageInfo> &storages, int chosen) {
    storageList_->clear();
    for (const StorageInfo &info : storages) {
        auto *item = new QTreeWidgetItem(storageList_);
        item->setText(0, QString::fromLatin1(info.name));
        item->setText(1, QString::number(info.used));
        item->setText(2, QString::number(info.total));
    }
    // `chosen` must be a valid position in `storages`: it picks the item here and indexes the
    // vector below without a check.
    storageList_->setCurrentItem(storageList_->topLevelItem(chosen));
    const StorageInfo &storage = storages[static_cast<std::size_t>(chosen)];
    // The position in the list doubles as the storage number that StartDelete hands to
    // DeleteLocations.
    listedStorage_ = chosen;
    listedName_ = QString::fromLatin1(storage.name);
    total_ = storage.total;
    jobText_ = ToQString(tarvo::console::StorageReadingText(ToUtf8(listedName_)));
    // At least 1, since a total of 0 would turn the bar back into a busy indicator.
    progress_->setRange(0, std::max(1, storage.total));
    progress_->setValue(0);
    status_->setText(jobText_ + QStringLiteral("…"));
}

void TStorageForm::ShowSlot(std::int32_t index, const SmsRecord *record, const SmsPartInfo &part) {
    progress_->setValue(index);
    status_->setText(
        ToQString(tarvo::console::StorageLocationText(ToUtf8(jobText_), index, total_)));
    // Add returns a new row or one that exists, as when a further part of a long message arrives.
    // With rows 0 and 1 shown, a result of 2 finds no item and appends one, while 1 rewrites the
    // second item. This needs new rows to come in order and the list to stay unsorted.
    const int row = listing_.Add(index, record, part);
    if (row < 0) return;  // an empty location
    QTreeWidgetItem *item = messageList_->topLevelItem(row);
    if (item == nullptr) {
        item = new QTreeWidgetItem;
        messageList_->addTopLevelItem(item);
    }
    ShowRow(item, listing_.rows()[static_cast<std::size_t>(row)]);
}

void TStorageForm::ShowRow(QTreeWidgetItem *item, const tarvo::console::StorageListing::Row &row) {
    using tarvo::console::StorageListing;
    // Everything is written again on each call, as the same row may be shown several times while
    // its parts arrive.
    for (int c = 0; c < StorageListing::ColumnCount; ++c) {
        item->setText(c, ToQString(row.cells[c]));
    }
    item->setData(ColumnIndex, kLocationsRole,
                  QVariant::fromValue(QList<int>(row.locations.begin(), row.locations.end())));
    item->setData(ColumnIndex, kTypeRole, row.type);
    item->setData(ColumnIndex, kDetailRole, ToQString(row.detail));
    if (row.unread()) {
        // Never shown as a message: greyed, and not to be chosen.
        item->setFlags(Qt::ItemIsEnabled);
        for (int c = 0; c < messageList_->columnCount(); ++c) {
            item->setForeground(c, palette().brush(QPalette::Disabled, QPalette::Text));
        }
        return;
    }
    if (row.toolTip.empty()) return;
    // A long message: which part lies where; one that is incomplete is marked in red.
    const QString tip = ToQString(row.toolTip);
    item->setToolTip(ColumnIndex, tip);
    item->setToolTip(ColumnParts, tip);
    item->setToolTip(ColumnStatus, tip);
    item->setForeground(ColumnStatus, QBrush(QColor(0xB0, 0x00, 0x00)));
}

void TStorageForm::JobFinished() {
    const bool cancelled = job_->Cancelled();
    // Ends the busy indicator too, in case the job stopped before a total was known.
    progress_->setRange(0, 1);
    progress_->setValue(cancelled ? 0 : 1);
    status_->setText(ToQString(tarvo::console::StorageDoneText(
        listedStorage_ >= 0 ? ToUtf8(listedName_) : std::string(), listing_.found(), cancelled)));
    // The job must no longer be running here, or the buttons would stay disabled and the Refresh
    // below would only be put off again.
    UpdateControls();
    if (refreshPending_) {
        refreshPending_ = false;
        Refresh();
    }
}

void TStorageForm::DeleteSelected() {
    std::vector<std::int32_t> indexes;
    int messages = 0;
    for (QTreeWidgetItem *item : messageList_->selectedItems()) {
        // Messages and locations are counted apart for the question: one plain message and one
        // long message of three parts make 2 messages and 4 locations.
        if (item->data(ColumnIndex, kTypeRole).toInt() >= 0) {
            ++messages;
            // Every part of a long message goes with it.
            for (const int index : Locations(item)) indexes.push_back(index);
        }
    }
    if (indexes.empty()) return;
    StartDelete(indexes, ToQString(tarvo::console::DeleteSelectedQuestion(messages, indexes.size(),
                                                                          ToUtf8(listedName_))));
}

void TStorageForm::DeleteReports() {
    std::vector<std::int32_t> indexes;
    // Goes through the rows listed, whatever is selected; a report the read has not reached is not
    // deleted.
    for (int i = 0; i < messageList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = messageList_->topLevelItem(i);
        if (item->data(ColumnIndex, kTypeRole).toInt() == kReport) {
            for (const int index : Locations(item)) indexes.push_back(index);
        }
    }
    if (indexes.empty()) return;
    StartDelete(indexes, ToQString(tarvo::console::DeleteReportsQuestion(indexes.size(),
                                                                         ToUtf8(listedName_))));
}

void TStorageForm::StartDelete(const std::vector<std::int32_t> &indexes, const QString &question) {
    // listedStorage_ is negative until a storage has been listed, and then there is nothing the
    // locations could refer to.
    if (busy() || !ready_ || listedStorage_ < 0) return;
    if (QMessageBox::question(this, windowTitle(), question) != QMessageBox::Yes) return;
    jobText_ = QStringLiteral("Удаление из %1").arg(listedName_);
    // One step for each location. Both callers return on an empty list, so the range does not
    // become 0 to 0.
    progress_->setRange(0, static_cast<int>(indexes.size()));
    progress_->setValue(0);
    status_->setText(jobText_ + QStringLiteral("…"));
    const TTarvoHelp &binding = binding_;
    const std::uint32_t slot = slot_;
    const std::int32_t storage = listedStorage_;
    BackgroundJob &job = *job_;
    // The worker has its own copy of the indexes and the storage number, since the caller's vector
    // is gone once StartDelete returns.
    job_->Start(
        [this, &binding, slot, &job, storage, indexes] {
            tarvo::console::DeleteLocations(
                binding, slot, storage, indexes, job,
                [&job](std::exception_ptr error) { RaiseInWindow(job, error); },
                [this, &job](int done) { job.Post([this, done] { progress_->setValue(done); }); });
        },
        [this] {
            // What the storage holds now, whether every delete went through or not.
            refreshPending_ = true;
            // The flag has to be set before this call, which serves it. Setting it here also
            // undoes the clearing in Cancel, so a stopped delete is followed by a read as well.
            JobFinished();
        });
    UpdateControls();
}

void TStorageForm::ShowSelection() {
    QStringList texts;
    for (QTreeWidgetItem *item : messageList_->selectedItems()) {
        texts.append(item->data(ColumnIndex, kDetailRole).toString());
    }
    // With nothing selected the text becomes empty and the placeholder shows.
    messageText_->setPlainText(texts.join(QStringLiteral("\n\n")));
}

void TStorageForm::UpdateControls() {
    // Called after each change of job, selection or readiness. The delete buttons follow the same
    // tests on kTypeRole as DeleteSelected and DeleteReports, so they are enabled only when there
    // is a row to delete.
    const bool running = busy();
    progress_->setVisible(running);
    refreshButton_->setEnabled(ready_ && !running);
    cancelButton_->setEnabled(running);
    bool selected = false;
    for (QTreeWidgetItem *item : messageList_->selectedItems()) {
        selected = selected || item->data(ColumnIndex, kTypeRole).toInt() >= 0;
    }
    bool reports = false;
    for (int i = 0; i < messageList_->topLevelItemCount() && !reports; ++i) {
        reports = messageList_->topLevelItem(i)->data(ColumnIndex, kTypeRole).toInt() == kReport;
    }
    deleteButton_->setEnabled(ready_ && !running && selected);
    deleteReportsButton_->setEnabled(ready_ && !running && reports);
    // Comes last and replaces whatever status a job left.
    if (!ready_) status_->setText(QStringLiteral("Телефон не инициализирован"));
}
