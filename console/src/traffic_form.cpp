/*
 * Shows a growing traffic log as a list that can be filtered, searched and copied. While the
 * window is visible and not paused, a timer calls Poll, which takes the next piece of the log from
 * tail_ and appends its lines to model_, from which the view draws its rows. showEvent, hideEvent
 * and SetPaused together keep the timer to those times. Reading resumes where tail_ stopped, so
 * neither hiding nor pausing loses lines.
 */
#include "traffic_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "qt_text.h"
#include "traffic_model.h"

namespace {

// A log that already holds much is shown in steps of this many bytes, one per look, so the
// window answers while it fills.
constexpr std::size_t kBytesPerPoll = 4 * 1024 * 1024;

}  // namespace

// The path comes as a function, asked again at each poll, so the log may change while the window
// is open. The timer is only prepared here; showEvent starts it.
TTrafficForm::TTrafficForm(std::function<QString()> logPath, QWidget *parent)
    : QWidget(parent, Qt::Window), logPath_(std::move(logPath)) {
    setObjectName(QStringLiteral("TrafficForm"));
    setWindowTitle(QStringLiteral("Трафик линии"));

    model_ = new TrafficModel(this);
    view_ = new QListView(this);
    view_->setObjectName(QStringLiteral("TrafficView"));
    view_->setModel(model_);
    // Every row is one line of one font: the view need not measure them, which keeps a log of
    // hundreds of thousands of lines quick.
    view_->setUniformItemSizes(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    pauseBox_ = new QCheckBox(QStringLiteral("Пауза"), this);
    pauseBox_->setObjectName(QStringLiteral("PauseBox"));
    pauseBox_->setToolTip(QStringLiteral("Остановить показ новых строк (Ctrl+P)"));
    filterEdit_ = new QLineEdit(this);
    filterEdit_->setObjectName(QStringLiteral("FilterEdit"));
    filterEdit_->setPlaceholderText(QStringLiteral("текст или команда, например CMGS"));
    filterEdit_->setClearButtonEnabled(true);
    directionBox_ = new QComboBox(this);
    directionBox_->setObjectName(QStringLiteral("DirectionBox"));
    // The order of the entries has to match the values of TrafficModel::Direction, because
    // ApplyFilter casts the index straight to it.
    directionBox_->addItems({QStringLiteral("в обе стороны"), QStringLiteral(">> к телефону"),
                             QStringLiteral("<< от телефона")});
    findEdit_ = new QLineEdit(this);
    findEdit_->setObjectName(QStringLiteral("FindEdit"));
    findEdit_->setPlaceholderText(QStringLiteral("найти (Ctrl+F, далее F3)"));
    findEdit_->setClearButtonEnabled(true);
    auto *findButton = new QPushButton(QStringLiteral("Найти"), this);
    findButton->setObjectName(QStringLiteral("FindButton"));
    auto *copyButton = new QPushButton(QStringLiteral("Копировать"), this);
    copyButton->setObjectName(QStringLiteral("CopyButton"));
    copyButton->setToolTip(QStringLiteral("Копировать выбранные строки (Ctrl+C)"));
    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("StateLabel"));
    state_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(pauseBox_);
    filterRow->addSpacing(8);
    filterRow->addWidget(new QLabel(QStringLiteral("Фильтр:"), this));
    filterRow->addWidget(filterEdit_, 1);
    filterRow->addWidget(directionBox_);
    auto *findRow = new QHBoxLayout;
    findRow->addWidget(new QLabel(QStringLiteral("Поиск:"), this));
    findRow->addWidget(findEdit_, 1);
    findRow->addWidget(findButton);
    findRow->addWidget(copyButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addLayout(findRow);
    layout->addWidget(view_, 1);
    layout->addWidget(state_);

    connect(pauseBox_, &QCheckBox::toggled, this, &TTrafficForm::SetPaused);
    connect(filterEdit_, &QLineEdit::textChanged, this, &TTrafficForm::ApplyFilter);
    // Connected only after the entries are in: adding the first ones to an empty box changes its
    // index and would already run ApplyFilter.
    connect(directionBox_, &QComboBox::currentIndexChanged, this, &TTrafficForm::ApplyFilter);
    connect(findEdit_, &QLineEdit::returnPressed, this, &TTrafficForm::FindNext);
    connect(findButton, &QPushButton::clicked, this, &TTrafficForm::FindNext);
    connect(copyButton, &QPushButton::clicked, this, &TTrafficForm::CopySelection);
    new QShortcut(QKeySequence::Find, this, this, [this] {
        findEdit_->setFocus();
        findEdit_->selectAll();
    });
    new QShortcut(QKeySequence::FindNext, this, this, &TTrafficForm::FindNext);
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this, pauseBox_, &QCheckBox::toggle);
    auto *copy = new QAction(this);
    copy->setShortcut(QKeySequence::Copy);
    // Limited to the list, so that Ctrl+C in the filter and search fields still copies their own
    // text. On the list it copies all selected rows.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &TTrafficForm::CopySelection);
    view_->addAction(copy);

    timer_ = new QTimer(this);
    timer_->setInterval(kPollMs);
    connect(timer_, &QTimer::timeout, this, &TTrafficForm::Poll);
    resize(720, 480);
}

// Polls at once, so the list is up to date without waiting for the first interval; when paused,
// Poll returns by itself and the timer stays off.
void TTrafficForm::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    Poll();
    if (!paused_) timer_->start();
}

void TTrafficForm::hideEvent(QHideEvent *event) {
    // A hidden window reads nothing; on show it catches up from where it stopped.
    timer_->stop();
    QWidget::hideEvent(event);
}

void TTrafficForm::Poll() {
    if (paused_) return;
    // Given afresh on each look, and empty when no path function was supplied.
    tail_.SetPath(logPath_ ? logPath_().toStdString() : std::string());
    QScrollBar *bar = view_->verticalScrollBar();
    // Following the end unless the operator has scrolled away from it.
    const bool atEnd = bar->value() == bar->maximum();
    // A log of 10 MiB is taken in three looks, of 4, 4 and 2 MiB.
    const tarvo::console::LogTail::Chunk chunk = tail_.Poll(kBytesPerPoll);
    // Cleared before the append, since the lines of this chunk already belong to the log's new
    // beginning.
    if (chunk.restarted) model_->Clear();
    // The log writes every byte outside printable ASCII as '.', so Latin-1 reads it whole.
    QStringList lines;
    for (const std::string &line : chunk.lines) {
        lines.append(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
    }
    model_->Append(lines);
    if (atEnd && !lines.isEmpty()) view_->scrollToBottom();
    ShowState();
}

// Reached from the check box or by a direct call. A direct call sets the box, whose toggled signal
// enters here again; paused_ and the box agree by then, so it goes no deeper.
void TTrafficForm::SetPaused(bool paused) {
    paused_ = paused;
    if (pauseBox_->isChecked() != paused) pauseBox_->setChecked(paused);
    if (paused) {
        timer_->stop();
    } else {
        // Works only because paused_ is already false; it catches up at once on what was written
        // during the pause. The timer waits for showEvent if the window is hidden.
        Poll();
        if (isVisible()) timer_->start();
    }
    ShowState();
}

// Jumps to the end of the newly filtered list, wherever the operator had scrolled, so that the
// next poll follows new lines again.
void TTrafficForm::ApplyFilter() {
    const auto direction = static_cast<TrafficModel::Direction>(directionBox_->currentIndex());
    model_->SetFilter(filterEdit_->text(), direction);
    view_->scrollToBottom();
    ShowState();
}

// Starts after the current row, or with no starting point when there is none. The result is used
// directly as a row of the model, so Find has to count the same rows as the view shows.
bool TTrafficForm::FindNext() {
    const QString text = findEdit_->text();
    if (text.isEmpty() || model_->rowCount() == 0) return false;
    const QModelIndex current = view_->currentIndex();
    std::optional<std::size_t> after;
    if (current.isValid()) after = static_cast<std::size_t>(current.row());
    const std::optional<std::size_t> row = model_->lines().Find(text.toStdString(), after);
    if (!row) {
        state_->setText(ToQString(tarvo::console::TrafficNotFoundText(text.toStdString())));
        return false;
    }
    const QModelIndex found = model_->index(static_cast<int>(*row));
    // The hit becomes the current row, which is what moves the search on: after a hit in row 12
    // the next F3 looks from 12.
    view_->setCurrentIndex(found);
    view_->scrollTo(found, QAbstractItemView::PositionAtCenter);
    ShowState();
    return true;
}

void TTrafficForm::CopySelection() {
    QModelIndexList rows = view_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    // The selection model gives no promise of row order: rows picked as 7, then 3, are to be
    // copied as 3, 7, the order of the log.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex &row : rows) lines.append(model_->line(row.row()));
    // The closing line feed ends the last line too, so text pasted after it starts on a line of
    // its own. With nothing selected the clipboard keeps what it had.
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

// Rebuilds the whole line from the current path, counts and pause flag, and so also replaces the
// message of a search that found nothing.
void TTrafficForm::ShowState() {
    state_->setText(ToQString(tarvo::console::TrafficStateText(
        tail_.path(), model_->lineCount(), static_cast<std::size_t>(model_->rowCount()), paused_)));
}
