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

#include "background_job.h"
#include "qt_text.h"
#include "tarvo_application.h"
#include "tarvo_help.h"

namespace {

// The driver keeps at most three storages; asking past the last one is refused. A few more
// are asked for, so that a driver that keeps more is shown whole.
constexpr std::int32_t kMostStorages = 8;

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
constexpr int kTypeRole = Qt::UserRole + 1;
constexpr int kDetailRole = Qt::UserRole + 2;
constexpr std::int32_t kReport = 2;

// A phone that answers an empty location with "+CMGR:" and OK gives a record with nothing in it.
bool IsEmpty(const SmsRecord &record) {
    return record.type == 0 && record.number[0] == 0 && record.text[0] == 0 &&
           record.messageRef == 0 && record.status == 0;
}

QString FirstLine(const QString &text) {
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    return end < 0 ? text : text.left(end) + QStringLiteral(" …");
}

// Locations in ascending order, runs of neighbours as ranges: "1–3, 7".
QString LocationsText(QList<int> indexes) {
    std::sort(indexes.begin(), indexes.end());
    QStringList runs;
    for (qsizetype i = 0; i < indexes.size();) {
        qsizetype last = i;
        while (last + 1 < indexes.size() && indexes[last + 1] == indexes[last] + 1) ++last;
        runs.append(last == i ? QString::number(indexes[i])
                              : QStringLiteral("%1–%2").arg(indexes[i]).arg(indexes[last]));
        i = last + 1;
    }
    return runs.join(QStringLiteral(", "));
}

QList<int> Locations(const QTreeWidgetItem *item) {
    return item->data(ColumnIndex, kLocationsRole).value<QList<int>>();
}

void RaiseInWindow(BackgroundJob &job) {
    job.Post([error = std::current_exception()] {
        TarvoApplication::Instance()->HandleException(error);
    });
}

}  // namespace

QString MessageKindText(std::int32_t type) {
    switch (type) {
        case 0:
            return QStringLiteral("входящее");
        case 1:
            return QStringLiteral("исходящее");
        case kReport:
            return QStringLiteral("отчёт о доставке");
        default:
            return QStringLiteral("тип %1").arg(type);
    }
}

QString ReportStatusText(std::int32_t status) {
    const QString code = QStringLiteral(" (0x%1)").arg(status & 0xFF, 2, 16, QLatin1Char('0'));
    // TS 23.040 TP-Status: completed; temporary error, still trying; permanent error; temporary
    // error, no more tries. The last two mean the message will not arrive.
    if (status >= 0x00 && status <= 0x1F) return QStringLiteral("доставлено") + code;
    if (status >= 0x20 && status <= 0x3F) return QStringLiteral("ожидает доставки") + code;
    if (status >= 0x40 && status <= 0x7F) return QStringLiteral("не доставлено") + code;
    return QStringLiteral("неизвестный статус") + code;
}

TStorageForm::TStorageForm(const TTarvoHelp &binding, std::uint32_t slot, QWidget *parent)
    : QWidget(parent, Qt::Window), binding_(binding), slot_(slot) {
    setObjectName(QStringLiteral("StorageForm"));
    setWindowTitle(QStringLiteral("Память SMS"));
    job_ = new BackgroundJob(this);
    BuildControls();
    resize(780, 460);
    UpdateControls();
}

TStorageForm::~TStorageForm() {
    delete job_;  // cancels and waits, before the controls its posts would touch go
    job_ = nullptr;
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
    if (ready_ && !loaded_) Refresh();
    UpdateControls();
}

void TStorageForm::closeEvent(QCloseEvent *event) {
    Cancel();
    QWidget::closeEvent(event);
}

void TStorageForm::MessageAnnounced() {
    if (isVisible()) Refresh();
}

bool TStorageForm::busy() const {
    return job_->Running();
}

void TStorageForm::Cancel() {
    if (!busy()) return;
    refreshPending_ = false;
    job_->Cancel();
    status_->setText(QStringLiteral("Останавливается…"));
}

void TStorageForm::StopWork() {
    job_->Cancel();
    job_->Wait();
}

QString TStorageForm::ChosenStorage() const {
    QTreeWidgetItem *item = storageList_->currentItem();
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
    if (busy()) {
        // Another storage chosen while one is read: that read gives way.
        job_->Cancel();
        refreshPending_ = true;
        return;
    }
    loaded_ = true;
    found_ = 0;
    total_ = 0;
    joined_.clear();
    messageList_->clear();
    messageText_->clear();
    jobText_ = QStringLiteral("Чтение памяти");
    status_->setText(jobText_ + QStringLiteral("…"));
    progress_->setRange(0, 0);

    const TTarvoHelp &binding = binding_;
    const std::uint32_t slot = slot_;
    BackgroundJob &job = *job_;
    job_->Start(
        [this, &binding, slot, &job, storageName] {
            std::vector<StorageInfo> storages;
            for (std::int32_t i = 0; i < kMostStorages && !job.Cancelled(); ++i) {
                StorageInfo info{};
                try {
                    binding.CellObjectSmsMemory(slot, i, info);
                } catch (...) {
                    // Past the last storage the driver refuses; a refusal of the first one
                    // (a call in progress) is the operator's to see.
                    if (i == 0) RaiseInWindow(job);
                    break;
                }
                storages.push_back(info);
            }
            if (storages.empty() || job.Cancelled()) return;
            int chosen = 0;
            for (std::size_t i = 0; i < storages.size(); ++i) {
                if (QString::fromLatin1(storages[i].name) == storageName)
                    chosen = static_cast<int>(i);
            }
            job.Post([this, storages, chosen] { ShowStorages(storages, chosen); });

            // Locations count from 1. Reading stops once every message the storage holds has
            // been found, so a storage with few messages is read quickly.
            const StorageInfo &storage = storages[static_cast<std::size_t>(chosen)];
            int found = 0;
            for (std::int32_t index = 1; index <= storage.total && found < storage.used; ++index) {
                if (job.Cancelled()) return;
                SmsRecord record{};
                SmsPartInfo part{};
                try {
                    binding.CellObjectReadSmsPart(slot, chosen, index, record, part);
                } catch (...) {
                    RaiseInWindow(job);
                    job.Post([this, index] { ShowSlot(index, nullptr, SmsPartInfo{}); });
                    continue;
                }
                if (!IsEmpty(record)) ++found;
                job.Post([this, index, record, part] { ShowSlot(index, &record, part); });
            }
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
    storageList_->setCurrentItem(storageList_->topLevelItem(chosen));
    const StorageInfo &storage = storages[static_cast<std::size_t>(chosen)];
    listedStorage_ = chosen;
    listedName_ = QString::fromLatin1(storage.name);
    total_ = storage.total;
    jobText_ = QStringLiteral("Чтение %1").arg(listedName_);
    progress_->setRange(0, std::max(1, storage.total));
    progress_->setValue(0);
    status_->setText(jobText_ + QStringLiteral("…"));
}

void TStorageForm::ShowSlot(std::int32_t index, const SmsRecord *record, const SmsPartInfo &part) {
    progress_->setValue(index);
    status_->setText(QStringLiteral("%1: ячейка %2 из %3").arg(jobText_).arg(index).arg(total_));
    if (record != nullptr && IsEmpty(*record)) return;  // an empty location
    if (record != nullptr && record->type != kReport && part.parts > 1 && part.part >= 1 &&
        part.part <= part.parts) {
        ShowPart(index, *record, part);
        return;
    }

    auto *item = new QTreeWidgetItem;
    item->setData(ColumnIndex, Qt::DisplayRole, index);
    item->setData(ColumnIndex, kLocationsRole, QVariant::fromValue(QList<int>{index}));
    if (record == nullptr) {
        // Never shown as a message: the phone did not hand one over. A location that the phone
        // answers without a message in it (most phones: "+CMS ERROR: 321") fails the same way,
        // so an empty location and a refused one look alike here.
        item->setText(ColumnKind, QStringLiteral("не прочитано"));
        item->setText(ColumnText, QStringLiteral("ячейка пуста или телефон отказал в её чтении"));
        item->setData(ColumnIndex, kTypeRole, -1);
        item->setFlags(Qt::ItemIsEnabled);
        for (int c = 0; c < messageList_->columnCount(); ++c) {
            item->setForeground(c, palette().brush(QPalette::Disabled, QPalette::Text));
        }
        messageList_->addTopLevelItem(item);
        return;
    }
    ++found_;
    const QString number = FromBridgeText(record->number, sizeof record->number);
    const QString text = FromBridgeText(record->text, sizeof record->text);
    item->setData(ColumnIndex, kTypeRole, record->type);
    item->setText(ColumnKind, MessageKindText(record->type));
    item->setText(ColumnNumber, number);
    if (record->type == kReport) {
        item->setText(ColumnReference, QString::number(record->messageRef));
        item->setText(ColumnStatus, ReportStatusText(record->status));
        item->setData(ColumnIndex, kDetailRole,
                      QStringLiteral("Отчёт о доставке сообщения %1 на номер %2: %3")
                          .arg(record->messageRef)
                          .arg(number, ReportStatusText(record->status)));
    } else {
        if (record->type == 1) item->setText(ColumnReference, QString::number(record->messageRef));
        item->setText(ColumnText, FirstLine(text));
        item->setData(ColumnIndex, kDetailRole, text);
    }
    messageList_->addTopLevelItem(item);
}

void TStorageForm::ShowPart(std::int32_t index, const SmsRecord &record, const SmsPartInfo &part) {
    const QString number = FromBridgeText(record.number, sizeof record.number);
    // A part joins the first message listed with the same sender (or recipient), reference
    // and part count that lacks it. One it does not fit (a second copy of a part, or a
    // reference used again) starts a message of its own, so every location is listed once.
    auto joined = std::find_if(joined_.begin(), joined_.end(), [&](const Joined &j) {
        return j.type == record.type && j.number == number && j.reference == part.reference &&
               j.parts == part.parts && !j.pieces.contains(part.part);
    });
    if (joined == joined_.end()) {
        Joined fresh;
        fresh.type = record.type;
        fresh.number = number;
        fresh.reference = part.reference;
        fresh.parts = part.parts;
        fresh.item = new QTreeWidgetItem;
        messageList_->addTopLevelItem(fresh.item);
        ++found_;
        joined_.push_back(std::move(fresh));
        joined = std::prev(joined_.end());
    }
    joined->pieces.insert(part.part,
                          Joined::Piece{index, FromBridgeText(record.text, sizeof record.text)});
    ShowJoined(*joined);
}

void TStorageForm::ShowJoined(const Joined &joined) {
    QTreeWidgetItem *item = joined.item;
    QList<int> indexes;
    QString text;
    QStringList where;
    QStringList missing;
    for (std::int32_t part = 1; part <= joined.parts; ++part) {
        const auto piece = joined.pieces.constFind(part);
        if (piece == joined.pieces.constEnd()) {
            text += QStringLiteral("[нет части %1]").arg(part);
            where.append(QStringLiteral("часть %1: нет").arg(part));
            missing.append(QString::number(part));
            continue;
        }
        indexes.append(piece->index);
        text += piece->text;
        where.append(QStringLiteral("часть %1: ячейка %2").arg(part).arg(piece->index));
    }
    const bool complete = missing.isEmpty();
    item->setText(ColumnIndex, LocationsText(indexes));
    item->setData(ColumnIndex, kLocationsRole, QVariant::fromValue(indexes));
    item->setData(ColumnIndex, kTypeRole, joined.type);
    item->setData(ColumnIndex, kDetailRole, text);
    item->setText(ColumnKind, MessageKindText(joined.type));
    item->setText(ColumnNumber, joined.number);
    item->setText(ColumnParts,
                  complete ? QString::number(joined.parts)
                           : QStringLiteral("%1 из %2").arg(indexes.size()).arg(joined.parts));
    // An incomplete message is marked where a report's status stands, in red.
    item->setText(
        ColumnStatus,
        complete ? QString()
        : missing.size() == 1
            ? QStringLiteral("неполное: нет части %1").arg(missing.first())
            : QStringLiteral("неполное: нет частей %1").arg(missing.join(QStringLiteral(", "))));
    item->setForeground(ColumnStatus, QBrush(QColor(0xB0, 0x00, 0x00)));
    item->setText(ColumnText, FirstLine(text));
    const QString tip = QStringLiteral("Длинное сообщение, %1\n")
                            .arg(complete ? QStringLiteral("все части в памяти")
                                          : QStringLiteral("не все части в памяти")) +
                        where.join(QLatin1Char('\n'));
    item->setToolTip(ColumnIndex, tip);
    item->setToolTip(ColumnParts, tip);
    item->setToolTip(ColumnStatus, tip);
}

void TStorageForm::JobFinished() {
    const bool cancelled = job_->Cancelled();
    progress_->setRange(0, 1);
    progress_->setValue(cancelled ? 0 : 1);
    if (listedStorage_ >= 0) {
        status_->setText(QStringLiteral("%1: сообщений %2%3")
                             .arg(listedName_)
                             .arg(found_)
                             .arg(cancelled ? QStringLiteral(" (чтение прервано)") : QString()));
    } else {
        status_->setText(cancelled ? QStringLiteral("Чтение прервано")
                                   : QStringLiteral("Память телефона не прочитана"));
    }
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
        if (item->data(ColumnIndex, kTypeRole).toInt() >= 0) {
            ++messages;
            // Every part of a long message goes with it.
            for (const int index : Locations(item)) indexes.push_back(index);
        }
    }
    if (indexes.empty()) return;
    const QString count = std::cmp_equal(indexes.size(), messages)
                              ? QString::number(messages)
                              : QStringLiteral("%1; ячеек: %2").arg(messages).arg(indexes.size());
    StartDelete(
        indexes,
        QStringLiteral("Удалить выбранные сообщения (%1) из памяти %2?").arg(count, listedName_));
}

void TStorageForm::DeleteReports() {
    std::vector<std::int32_t> indexes;
    for (int i = 0; i < messageList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = messageList_->topLevelItem(i);
        if (item->data(ColumnIndex, kTypeRole).toInt() == kReport) {
            for (const int index : Locations(item)) indexes.push_back(index);
        }
    }
    if (indexes.empty()) return;
    StartDelete(indexes, QStringLiteral("Удалить прочитанные отчёты о доставке (%1) из памяти %2?")
                             .arg(indexes.size())
                             .arg(listedName_));
}

void TStorageForm::StartDelete(const std::vector<std::int32_t> &indexes, const QString &question) {
    if (busy() || !ready_ || listedStorage_ < 0) return;
    if (QMessageBox::question(this, windowTitle(), question) != QMessageBox::Yes) return;
    jobText_ = QStringLiteral("Удаление из %1").arg(listedName_);
    progress_->setRange(0, static_cast<int>(indexes.size()));
    progress_->setValue(0);
    status_->setText(jobText_ + QStringLiteral("…"));
    const TTarvoHelp &binding = binding_;
    const std::uint32_t slot = slot_;
    const std::int32_t storage = listedStorage_;
    BackgroundJob &job = *job_;
    job_->Start(
        [this, &binding, slot, &job, storage, indexes] {
            int done = 0;
            for (const std::int32_t index : indexes) {
                if (job.Cancelled()) return;
                try {
                    binding.CellObjectDeleteSms(slot, storage, index);
                } catch (...) {
                    RaiseInWindow(job);
                }
                job.Post([this, done = ++done] { progress_->setValue(done); });
            }
        },
        [this] {
            // What the storage holds now, whether every delete went through or not.
            refreshPending_ = true;
            JobFinished();
        });
    UpdateControls();
}

void TStorageForm::ShowSelection() {
    QStringList texts;
    for (QTreeWidgetItem *item : messageList_->selectedItems()) {
        texts.append(item->data(ColumnIndex, kDetailRole).toString());
    }
    messageText_->setPlainText(texts.join(QStringLiteral("\n\n")));
}

void TStorageForm::UpdateControls() {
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
    if (!ready_) status_->setText(QStringLiteral("Телефон не инициализирован"));
}
