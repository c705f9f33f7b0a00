/*
 * Runs the operator's AT commands one at a time and keeps the dialogue on screen. Send checks the
 * line on the window's thread, then shares a TerminalCommand with the background job; the worker
 * runs it through the binding and posts the answer lines back, and the job's finishing callback
 * drops running_ and frees the controls. busy() tells whether the worker runs, running_ which
 * command it has, and cancelling needs both. The slot may be released, or the job destroyed, only
 * after StopWork has returned.
 */
#include "terminal_form.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "at_command.h"
#include "qt_job.h"
#include "qt_text.h"
#include "tarvo_help.h"
#include "terminal_text.h"

namespace {

using tarvo::console::TerminalCommand;

// The dialogue keeps this many lines; older ones go, so a long session does not grow without
// end.
constexpr int kDialogueLines = 20000;
constexpr int kMostTimeoutSeconds = tarvo::console::kTerminalMostTimeoutSeconds;

const QString kRefusalMark = ToQString(tarvo::console::kRefusalMark);

}  // namespace

// The binding is kept by reference and used from the worker thread, so it has to outlive the form.
// ready_ starts false: the window opens with Send disabled and the "not initialised" state until
// SetReady(true) is called.
TTerminalForm::TTerminalForm(const TTarvoHelp &binding, std::uint32_t slot, Hooks hooks,
                             QWidget *parent)
    : QWidget(parent, Qt::Window), binding_(binding), slot_(slot), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("TerminalForm"));
    setWindowTitle(QStringLiteral("Терминал AT"));
    // busy() dereferences job_ without a check, so the job has to exist before UpdateControls asks
    // it; the controls have to exist by then too.
    job_ = NewBackgroundJob(this);
    BuildControls();
    resize(620, 440);
    UpdateControls();
}

TTerminalForm::~TTerminalForm() {
    StopWork();    // a scan of minutes is cancelled, not waited for
    job_.reset();  // before the controls its posts would touch go
}

void TTerminalForm::BuildControls() {
    dialogue_ = new QPlainTextEdit(this);
    dialogue_->setObjectName(QStringLiteral("Dialogue"));
    dialogue_->setReadOnly(true);
    dialogue_->setMaximumBlockCount(kDialogueLines);
    dialogue_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    dialogue_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    dialogue_->setPlaceholderText(
        QStringLiteral("Команды и ответы телефона. Введите команду ниже, например AT+CSQ, и "
                       "нажмите Enter; стрелки вверх и вниз листают введённые раньше."));

    reinitBar_ = new QFrame(this);
    reinitBar_->setObjectName(QStringLiteral("ReinitBar"));
    reinitBar_->setFrameShape(QFrame::StyledPanel);
    reinitText_ = new QLabel(reinitBar_);
    reinitText_->setWordWrap(true);
    reinitButton_ = new QPushButton(ToQString(tarvo::console::kReinitializeButton), reinitBar_);
    reinitButton_->setObjectName(QStringLiteral("ReinitButton"));
    auto *barLayout = new QHBoxLayout(reinitBar_);
    barLayout->addWidget(reinitText_, 1);
    barLayout->addWidget(reinitButton_);
    // Stays hidden until a command that changes the driver's settings has come back.
    reinitBar_->hide();

    commandEdit_ = new QLineEdit(this);
    commandEdit_->setObjectName(QStringLiteral("CommandEdit"));
    commandEdit_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    commandEdit_->setPlaceholderText(QStringLiteral("AT…"));
    // Lets eventFilter take Up and Down from the line edit for the history.
    commandEdit_->installEventFilter(this);
    sendButton_ = new QPushButton(QStringLiteral("Отправить"), this);
    sendButton_->setObjectName(QStringLiteral("SendButton"));
    sendButton_->setToolTip(QStringLiteral("Отправить команду телефону (Enter)"));
    cancelButton_ = new QPushButton(ToQString(tarvo::console::kCancelButton), this);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));
    cancelButton_->setToolTip(ToQString(tarvo::console::kCancelHint));
    // At its lowest the box says "авто": each command the time its kind needs.
    timeoutBox_ = new QSpinBox(this);
    timeoutBox_->setObjectName(QStringLiteral("TimeoutBox"));
    // Qt shows the special text only at the range's minimum, so kTerminalAutoTimeout has to remain
    // the lower end. Send passes the box's value on as it stands, that constant included.
    timeoutBox_->setRange(tarvo::console::kTerminalAutoTimeout, kMostTimeoutSeconds);
    timeoutBox_->setValue(tarvo::console::kTerminalAutoTimeout);
    timeoutBox_->setSpecialValueText(ToQString(tarvo::console::kAutoTimeoutText));
    timeoutBox_->setSuffix(QStringLiteral(" с"));
    timeoutBox_->setToolTip(ToQString(tarvo::console::TimeoutBoxHint()));
    auto *timeoutLabel = new QLabel(QStringLiteral("Ждать ответа:"), this);
    timeoutLabel->setBuddy(timeoutBox_);
    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("StateLabel"));

    auto *commandRow = new QHBoxLayout;
    commandRow->addWidget(commandEdit_, 1);
    commandRow->addWidget(sendButton_);
    commandRow->addWidget(cancelButton_);
    auto *stateRow = new QHBoxLayout;
    stateRow->addWidget(state_, 1);
    stateRow->addWidget(timeoutLabel);
    stateRow->addWidget(timeoutBox_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(dialogue_, 1);
    layout->addWidget(reinitBar_);
    layout->addLayout(commandRow);
    layout->addLayout(stateRow);

    connect(commandEdit_, &QLineEdit::returnPressed, this, &TTerminalForm::Send);
    connect(sendButton_, &QPushButton::clicked, this, &TTerminalForm::Send);
    connect(reinitButton_, &QPushButton::clicked, this, &TTerminalForm::Reinitialize);
    connect(cancelButton_, &QPushButton::clicked, this, &TTerminalForm::Cancel);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Esc works wherever the focus is in this window; with no command under way Cancel returns at
    // once, so a stray Esc changes nothing.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &TTerminalForm::Cancel);
    ticker_ = new QTimer(this);
    ticker_->setInterval(1000);
    connect(ticker_, &QTimer::timeout, this, &TTerminalForm::ShowRunning);
    // The window opens for typing; the dialogue is read, and reached with the mouse.
    dialogue_->setFocusPolicy(Qt::ClickFocus);
    setFocusProxy(commandEdit_);
    commandEdit_->setFocus();
}

// Only gates new commands: clearing ready_ does not end one already running, which is what
// StopWork is for.
void TTerminalForm::SetReady(bool ready) {
    ready_ = ready;
    UpdateControls();
}

bool TTerminalForm::busy() const {
    return job_->Running();
}

// Does nothing unless a command is under way and its Cancel() accepts the request. The state line
// is rewritten here because the ticker might take up to a second to do it, and UpdateControls then
// disables the button, since the command now counts as cancelled.
void TTerminalForm::Cancel() {
    if (!busy() || !running_ || !running_->Cancel()) return;
    state_->setText(ToQString(running_->State()));
    TellDriver();
    UpdateControls();
}

// Builds the callable that ends the slot's command in the driver. It captures the binding and the
// slot number, not the form, and yields true only when a running command was told to stop.
TerminalCommand::CancelInDriver TTerminalForm::CancelInDriver() const {
    const TTarvoHelp &binding = binding_;
    const std::uint32_t slot = slot_;
    return [&binding, slot] { return binding.CellObjectCancelCommand(slot); };
}

// Repeats itself every kCancelRetry for as long as the command's TellDriver returns true: the
// operator may cancel before the worker has entered CellObjectCommand, when the driver has nothing
// to stop yet. The form is the timer's context, so a pending repeat dies with it.
void TTerminalForm::TellDriver() {
    // A timer of a command that has come back finds nothing to tell.
    if (running_ && running_->TellDriver(CancelInDriver())) {
        QTimer::singleShot(TerminalCommand::kCancelRetry, this, &TTerminalForm::TellDriver);
    }
}

// The order matters: the command is cancelled in the driver first, so that the worker's blocking
// call can return, and only then does Wait hold up the window's thread. Waiting first could last
// as long as the command's time-out, which is minutes for a network scan.
void TTerminalForm::StopWork() {
    if (running_) running_->CancelNow(CancelInDriver());
    job_->Cancel();
    job_->Wait();
}

void TTerminalForm::ShowRunning() {
    if (!busy() || !running_) return;
    state_->setText(ToQString(running_->State()));
}

// Takes the line through its checks in order: empty, not ready or busy returns silently; a refusal
// is written to the dialogue; a change of driver settings is asked about. The line is cleared only
// once the command really goes, so each earlier exit leaves it to be edited.
void TTerminalForm::Send() {
    const QString command = commandEdit_->text();
    if (command.trimmed().isEmpty() || !ready_ || busy()) return;
    // Remembered before the checks, so a command refused or declined below can also be called back
    // with Up.
    Remember(command);

    // Refused here, the text stays in the line to be put right.
    QString refusal = ToQString(tarvo::console::CommandRefusal(ToUtf8(command)));
    // The command's own refusal comes first; the hook is asked only about a command that could
    // otherwise go. It is tested before the call because calling an empty std::function throws.
    if (refusal.isEmpty() && hooks_.dialPending && hooks_.dialPending()) {
        refusal = ToQString(tarvo::console::kDialPendingRefusal);
    }
    if (!refusal.isEmpty()) {
        Write(
            ToQString(tarvo::console::CommandLine(tarvo::console::VisibleCommand(ToUtf8(command)))),
            Kind::Command);
        Write(ToQString(tarvo::console::NotSentLine(ToUtf8(refusal))), Kind::Refusal);
        return;
    }
    const std::vector<std::string> changes = tarvo::console::DriverSettingsChanged(ToUtf8(command));
    if (!changes.empty()) {
        const QString question =
            ToQString(tarvo::console::DriverSettingsQuestion(ToUtf8(command), changes));
        // No is the default button, and any result but Yes returns with nothing sent and nothing
        // written to the dialogue.
        if (QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) != QMessageBox::Yes) {
            return;
        }
    }

    commandEdit_->clear();
    Write(ToQString(tarvo::console::CommandLine(ToUtf8(command))), Kind::Command);
    // Set before the job starts, because the worker copies this pointer and ShowRunning reads the
    // state from it.
    running_ = std::make_shared<TerminalCommand>(
        ToUtf8(command), tarvo::console::TerminalTimeoutMs(ToUtf8(command), timeoutBox_->value()));
    const TTarvoHelp &binding = binding_;
    const std::uint32_t slot = slot_;
    BackgroundJob &job = *job_;
    // The worker holds its own copy of the shared pointer, so the command lives on even when
    // running_ is reset. The dialogue is a widget and may be touched only on the window's thread,
    // hence the answer lines travel by Post.
    job_->Start(
        [this, &binding, slot, &job, run = running_] {
            const std::vector<tarvo::console::DialogueLine> lines =
                run->Run([&binding, slot](const std::string &text, std::int32_t timeoutMs) {
                    return binding.CellObjectCommand(slot, text, timeoutMs);
                });
            job.Post([this, lines] {
                for (const tarvo::console::DialogueLine &line : lines) {
                    Write(ToQString(line.text), line.kind);
                }
            });
        },
        [this, changes] {
            // From here a late TellDriver timer finds running_ empty and stops. The job has to
            // count as finished by now, since UpdateControls asks busy() before it enables Send
            // again.
            ticker_->stop();
            running_.reset();
            state_->clear();
            if (!changes.empty()) {
                // Sent, whatever the phone answered: a line of several commands may have
                // changed a setting before one of them failed.
                reinitText_->setText(ToQString(tarvo::console::ReinitializeOffer(changes)));
                reinitBar_->show();
            }
            UpdateControls();
        });
    // Shows the state at once; the first tick comes a second later.
    ShowRunning();
    ticker_->start();
    UpdateControls();
}

void TTerminalForm::Reinitialize() {
    if (busy() || !hooks_.reinitialize) return;
    reinitBar_->hide();
    Write(ToQString(tarvo::console::kReinitializingNote), Kind::Note);
    // On false, ready_ tells the two failures apart, so the hook has to have updated it through
    // SetReady before returning. Still true means the slot was left alone and the offer comes
    // back; false means the initialisation itself failed and the bar stays hidden.
    if (hooks_.reinitialize()) {
        Write(ToQString(tarvo::console::kReinitializedNote), Kind::Note);
    } else if (ready_) {
        // The slot was not touched: the main window was busy with an operation of its own.
        Write(kRefusalMark + ToQString(tarvo::console::kReinitializeBusy), Kind::Refusal);
        reinitBar_->show();
    } else {
        Write(kRefusalMark + ToQString(tarvo::console::kReinitializeFailed), Kind::Refusal);
    }
    UpdateControls();
}

// Appends one line in the format of its kind; an answer keeps the default look. A separate cursor
// does the insertion, then the view's own cursor is moved to the end, which scrolls there and
// drops a selection made in the dialogue.
void TTerminalForm::Write(const QString &line, Kind kind) {
    QTextCharFormat format;
    switch (kind) {
        case Kind::Command:
            format.setForeground(QColor(0x1f, 0x4e, 0xb4));
            format.setFontWeight(QFont::Bold);
            break;
        case Kind::Answer:
            break;
        case Kind::Refusal:
            format.setForeground(QColor(0xc0, 0x1c, 0x28));
            break;
        case Kind::Note:
            format.setForeground(palette().color(QPalette::Disabled, QPalette::Text));
            format.setFontItalic(true);
            break;
    }
    QTextCursor cursor(dialogue_->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block, so the first line goes into it; a new block there
    // would leave a blank line on top.
    if (!dialogue_->document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(line, format);
    dialogue_->moveCursor(QTextCursor::End);
    dialogue_->ensureCursorVisible();
}

// Only the newest entry is compared: after A, B, entering B again keeps A, B, while entering A
// gives A, B, A. The 101st entry pushes out the oldest. The position is set after that trimming,
// so it again means the line being typed.
void TTerminalForm::Remember(const QString &command) {
    if (history_.empty() || history_.back() != command) history_.push_back(command);
    if (history_.size() > kHistoryMax) history_.erase(history_.begin());
    historyAt_ = history_.size();
    draft_.clear();
}

// With history A, B and "AT+" being typed, the position is 2: Up saves "AT+" and shows B, Up again
// shows A, a third Up does nothing, and two Downs bring "AT+" back. The checks at both ends also
// keep the unsigned position from wrapping below 0. Edits to a recalled entry are not kept when
// stepping on.
void TTerminalForm::StepHistory(int step) {
    if (step < 0 && historyAt_ == 0) return;
    if (step > 0 && historyAt_ >= history_.size()) return;
    // The line being typed is kept while the history is looked through.
    if (historyAt_ == history_.size()) draft_ = commandEdit_->text();
    historyAt_ = step < 0 ? historyAt_ - 1 : historyAt_ + 1;
    commandEdit_->setText(historyAt_ == history_.size() ? draft_ : history_[historyAt_]);
}

bool TTerminalForm::eventFilter(QObject *watched, QEvent *event) {
    if (watched == commandEdit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            StepHistory(key == Qt::Key_Up ? -1 : 1);
            // Consumed even at either end of the history, so the line edit never sees these two
            // keys.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Has to be called after each change of ready_, of the job or of the cancellation, as nothing here
// is bound to them. While a command runs on an open slot the state text is left to ShowRunning.
void TTerminalForm::UpdateControls() {
    const bool running = busy();
    sendButton_->setEnabled(ready_ && !running);
    cancelButton_->setEnabled(running && running_ && !running_->cancelled());
    reinitButton_->setEnabled(!running);
    if (!ready_) {
        state_->setText(ToQString(tarvo::console::kNotInitializedState));
    } else if (!running) {
        state_->clear();
    }
}
