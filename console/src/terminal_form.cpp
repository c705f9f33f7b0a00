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
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "at_command.h"
#include "background_job.h"
#include "exception.h"
#include "tarvo_help.h"
#include "tarvo_text/answer_timeouts.h"

namespace {

// The dialogue keeps this many lines; older ones go, so a long session does not grow without
// end.
constexpr int kDialogueLines = 20000;
constexpr int kMostTimeoutSeconds = CellCommandTimeoutMax / 1000;  // the driver's bound
// A cancel that comes before the worker has reached the driver is asked again this often.
constexpr int kCancelRetryMs = 50;

const QString kRefusalMark = QStringLiteral("✗ ");

}  // namespace

TTerminalForm::TTerminalForm(const TTarvoHelp &binding, std::uint32_t slot, Hooks hooks,
                             QWidget *parent)
    : QWidget(parent, Qt::Window), binding_(binding), slot_(slot), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("TerminalForm"));
    setWindowTitle(QStringLiteral("Терминал AT"));
    job_ = new BackgroundJob(this);
    BuildControls();
    resize(620, 440);
    UpdateControls();
}

TTerminalForm::~TTerminalForm() {
    StopWork();   // a scan of minutes is cancelled, not waited for
    delete job_;  // before the controls its posts would touch go
    job_ = nullptr;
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
    reinitButton_ = new QPushButton(QStringLiteral("Инициализировать заново"), reinitBar_);
    reinitButton_->setObjectName(QStringLiteral("ReinitButton"));
    auto *barLayout = new QHBoxLayout(reinitBar_);
    barLayout->addWidget(reinitText_, 1);
    barLayout->addWidget(reinitButton_);
    reinitBar_->hide();

    commandEdit_ = new QLineEdit(this);
    commandEdit_->setObjectName(QStringLiteral("CommandEdit"));
    commandEdit_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    commandEdit_->setPlaceholderText(QStringLiteral("AT…"));
    commandEdit_->installEventFilter(this);
    sendButton_ = new QPushButton(QStringLiteral("Отправить"), this);
    sendButton_->setObjectName(QStringLiteral("SendButton"));
    sendButton_->setToolTip(QStringLiteral("Отправить команду телефону (Enter)"));
    cancelButton_ = new QPushButton(QStringLiteral("Отмена"), this);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));
    cancelButton_->setToolTip(QStringLiteral("Не ждать ответа на команду (Esc)"));
    // 0 is "авто": each command the time its kind needs.
    timeoutBox_ = new QSpinBox(this);
    timeoutBox_->setObjectName(QStringLiteral("TimeoutBox"));
    timeoutBox_->setRange(0, kMostTimeoutSeconds);
    timeoutBox_->setValue(0);
    timeoutBox_->setSpecialValueText(QStringLiteral("авто"));
    timeoutBox_->setSuffix(QStringLiteral(" с"));
    timeoutBox_->setToolTip(
        QStringLiteral("Сколько телефон может молчать, прежде чем команда останется без ответа. "
                       "«авто»: %1 с, а командам, которые ждут сеть, больше: поиску сетей "
                       "(AT+COPS=?) — %2 с")
            .arg(kTimeoutSeconds)
            .arg(tarvo::text::AnswerTimeoutMs("AT+COPS=?", 0) / 1000));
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

void TTerminalForm::SetReady(bool ready) {
    ready_ = ready;
    UpdateControls();
}

bool TTerminalForm::busy() const {
    return job_->Running();
}

void TTerminalForm::Cancel() {
    if (!busy() || cancelWanted_) return;
    cancelWanted_ = true;
    cancelledAfterSeconds_ = runningSince_.elapsed() / 1000;
    job_->Cancel();  // a worker that has not reached the driver yet sends nothing
    state_->setText(QStringLiteral("Отмена %1…").arg(runningCommand_));
    TryCancel();
    UpdateControls();
}

void TTerminalForm::TryCancel() {
    if (!busy() || !cancelWanted_ || returned_) return;
    if (binding_.CellObjectCancelCommand(slot_)) return;
    QTimer::singleShot(kCancelRetryMs, this, &TTerminalForm::TryCancel);
}

void TTerminalForm::StopWork() {
    job_->Cancel();
    // The window's thread waits here, so the cancel is asked again without its timers until
    // the worker has left the driver.
    while (!returned_) {
        if (!cancelWanted_) cancelledAfterSeconds_ = runningSince_.elapsed() / 1000;
        cancelWanted_ = true;
        if (!binding_.CellObjectCancelCommand(slot_)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kCancelRetryMs));
        } else {
            break;
        }
    }
    job_->Wait();
}

void TTerminalForm::ShowRunning() {
    if (!busy() || cancelWanted_) return;
    const qint64 seconds = runningSince_.elapsed() / 1000;
    state_->setText(
        QStringLiteral("Выполняется %1: %2 с (телефон может молчать до %3 с). Esc — отмена")
            .arg(runningCommand_)
            .arg(seconds)
            .arg(runningTimeoutSeconds_));
}

void TTerminalForm::Send() {
    const QString command = commandEdit_->text();
    if (command.trimmed().isEmpty() || !ready_ || busy()) return;
    Remember(command);

    // Refused here, the text stays in the line to be put right.
    QString refusal = CommandRefusal(command);
    if (refusal.isEmpty() && hooks_.dialPending && hooks_.dialPending()) {
        refusal = QStringLiteral("телефон ждёт результат набора номера");
    }
    if (!refusal.isEmpty()) {
        Write(QStringLiteral(">> ") + VisibleCommand(command), Kind::Command);
        Write(kRefusalMark + QStringLiteral("не отправлено: ") + refusal, Kind::Refusal);
        return;
    }
    const QStringList changes = DriverSettingsChanged(command);
    if (!changes.isEmpty()) {
        const QString question =
            QStringLiteral(
                "Команда «%1» меняет то, на что опирается драйвер:\n• %2\n\n"
                "После неё телефон, скорее всего, придётся инициализировать заново. "
                "Отправить команду?")
                .arg(command, changes.join(QStringLiteral("\n• ")));
        if (QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) != QMessageBox::Yes) {
            return;
        }
    }

    commandEdit_->clear();
    Write(QStringLiteral(">> ") + command, Kind::Command);
    // The operator's time, or the command's own: a network scan takes minutes.
    const int chosen = timeoutBox_->value();
    const int timeoutMs =
        chosen > 0 ? chosen * 1000
                   : tarvo::text::AnswerTimeoutMs(command.toStdString(), kTimeoutSeconds * 1000);
    const int timeoutSeconds = timeoutMs / 1000;
    runningCommand_ = command;
    runningTimeoutSeconds_ = timeoutSeconds;
    runningSince_.start();
    cancelWanted_ = false;
    returned_ = false;
    const TTarvoHelp &binding = binding_;
    const std::uint32_t slot = slot_;
    BackgroundJob &job = *job_;
    job_->Start(
        [this, &binding, slot, &job, command, timeoutMs, timeoutSeconds] {
            TTarvoHelp::CommandResult result;
            // Cancelled before it reached the driver: nothing is sent.
            if (job.Cancelled()) {
                returned_ = true;
                job.Post([this] {
                    Write(kRefusalMark + QStringLiteral("отменено, не отправлено"), Kind::Refusal);
                });
                return;
            }
            try {
                result = binding.CellObjectCommand(slot, command, timeoutMs);
                returned_ = true;
            } catch (const Exception &e) {
                returned_ = true;
                job.Post([this, message = e.Message()] {
                    Write(kRefusalMark + message, Kind::Refusal);
                });
                return;
            } catch (const std::exception &e) {
                returned_ = true;
                job.Post([this, message = QString::fromUtf8(e.what())] {
                    Write(kRefusalMark + message, Kind::Refusal);
                });
                return;
            }
            job.Post([this, result, timeoutSeconds] {
                for (const QString &line : AnswerLines(result.answer)) Write(line, Kind::Answer);
                if (result.cut) {
                    Write(QStringLiteral("… ответ длиннее %1 байт, показано начало")
                              .arg(TTarvoHelp::kCommandAnswerMax - 1),
                          Kind::Note);
                }
                switch (ClassifyAnswer(result.ok, result.answer)) {
                    case AnswerEnd::Ok:
                        break;
                    case AnswerEnd::Refused:
                        Write(kRefusalMark + QStringLiteral("отказ телефона"), Kind::Refusal);
                        break;
                    case AnswerEnd::Prompt:
                        Write(kRefusalMark + QStringLiteral("команда ждала текста после «>»; "
                                                            "драйвер её отменил"),
                              Kind::Refusal);
                        break;
                    case AnswerEnd::NoAnswer:
                        if (cancelWanted_) {
                            Write(kRefusalMark +
                                      QStringLiteral("отменено через %1 с; ответ, если телефон "
                                                     "ещё пришлёт его, драйвер пропустит")
                                          .arg(cancelledAfterSeconds_),
                                  Kind::Refusal);
                            break;
                        }
                        Write(kRefusalMark + (result.answer.isEmpty()
                                                  ? QStringLiteral("нет ответа за %1 с")
                                                  : QStringLiteral("ответ не завершён: нет "
                                                                   "ответа за %1 с"))
                                                 .arg(timeoutSeconds),
                              Kind::Refusal);
                        break;
                }
            });
        },
        [this, changes] {
            ticker_->stop();
            cancelWanted_ = false;
            state_->clear();
            if (!changes.isEmpty()) {
                // Sent, whatever the phone answered: a line of several commands may have
                // changed a setting before one of them failed.
                reinitText_->setText(
                    QStringLiteral("Команда могла изменить то, на что опирается драйвер (%1). "
                                   "Инициализируйте телефон заново, чтобы консоль снова "
                                   "работала с ним как положено.")
                        .arg(changes.join(QStringLiteral("; "))));
                reinitBar_->show();
            }
            UpdateControls();
        });
    ShowRunning();
    ticker_->start();
    UpdateControls();
}

void TTerminalForm::Reinitialize() {
    if (busy() || !hooks_.reinitialize) return;
    reinitBar_->hide();
    Write(QStringLiteral("Инициализация…"), Kind::Note);
    if (hooks_.reinitialize()) {
        Write(QStringLiteral("Телефон инициализирован заново"), Kind::Note);
    } else if (ready_) {
        // The slot was not touched: the main window was busy with an operation of its own.
        Write(kRefusalMark + QStringLiteral("инициализация не выполнена: главное окно занято "
                                            "другой операцией; попробуйте ещё раз"),
              Kind::Refusal);
        reinitBar_->show();
    } else {
        Write(kRefusalMark + QStringLiteral("инициализация не удалась; причина — в журнале "
                                            "главного окна, кнопка «Инициализация» там же"),
              Kind::Refusal);
    }
    UpdateControls();
}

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
    if (!dialogue_->document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(line, format);
    dialogue_->moveCursor(QTextCursor::End);
    dialogue_->ensureCursorVisible();
}

void TTerminalForm::Remember(const QString &command) {
    if (history_.empty() || history_.back() != command) history_.push_back(command);
    if (history_.size() > kHistoryMax) history_.erase(history_.begin());
    historyAt_ = history_.size();
    draft_.clear();
}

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
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TTerminalForm::UpdateControls() {
    const bool running = busy();
    sendButton_->setEnabled(ready_ && !running);
    cancelButton_->setEnabled(running && !cancelWanted_);
    reinitButton_->setEnabled(!running);
    if (!ready_) {
        state_->setText(QStringLiteral("Телефон не инициализирован"));
    } else if (!running) {
        state_->clear();
    }
}
