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
#include <QSpinBox>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "at_command.h"
#include "exception.h"
#include "qt_job.h"
#include "qt_text.h"
#include "tarvo_help.h"
#include "terminal_text.h"

namespace {

using tarvo::console::AnswerEnd;

// The dialogue keeps this many lines; older ones go, so a long session does not grow without
// end.
constexpr int kDialogueLines = 20000;
constexpr int kMostTimeoutSeconds = tarvo::console::kTerminalMostTimeoutSeconds;

const QString kRefusalMark = ToQString(tarvo::console::kRefusalMark);

}  // namespace

TTerminalForm::TTerminalForm(const TTarvoHelp &binding, std::uint32_t slot, Hooks hooks,
                             QWidget *parent)
    : QWidget(parent, Qt::Window), binding_(binding), slot_(slot), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("TerminalForm"));
    setWindowTitle(QStringLiteral("Терминал AT"));
    job_ = NewBackgroundJob(this);
    BuildControls();
    resize(620, 440);
    UpdateControls();
}

TTerminalForm::~TTerminalForm() {
    job_.reset();  // waits, before the controls its posts would touch go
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
    reinitBar_->hide();

    commandEdit_ = new QLineEdit(this);
    commandEdit_->setObjectName(QStringLiteral("CommandEdit"));
    commandEdit_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    commandEdit_->setPlaceholderText(QStringLiteral("AT…"));
    commandEdit_->installEventFilter(this);
    sendButton_ = new QPushButton(QStringLiteral("Отправить"), this);
    sendButton_->setObjectName(QStringLiteral("SendButton"));
    sendButton_->setToolTip(QStringLiteral("Отправить команду телефону (Enter)"));
    timeoutBox_ = new QSpinBox(this);
    timeoutBox_->setObjectName(QStringLiteral("TimeoutBox"));
    timeoutBox_->setRange(1, kMostTimeoutSeconds);
    timeoutBox_->setValue(kTimeoutSeconds);
    timeoutBox_->setSuffix(QStringLiteral(" с"));
    timeoutBox_->setToolTip(
        QStringLiteral("Сколько телефон может молчать, прежде чем команда останется без ответа"));
    auto *timeoutLabel = new QLabel(QStringLiteral("Ждать ответа:"), this);
    timeoutLabel->setBuddy(timeoutBox_);
    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("StateLabel"));

    auto *commandRow = new QHBoxLayout;
    commandRow->addWidget(commandEdit_, 1);
    commandRow->addWidget(sendButton_);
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

void TTerminalForm::StopWork() {
    job_->Cancel();
    job_->Wait();
}

void TTerminalForm::Send() {
    const QString command = commandEdit_->text();
    if (command.trimmed().isEmpty() || !ready_ || busy()) return;
    Remember(command);

    // Refused here, the text stays in the line to be put right.
    QString refusal = ToQString(tarvo::console::CommandRefusal(ToUtf8(command)));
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
        if (QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) != QMessageBox::Yes) {
            return;
        }
    }

    commandEdit_->clear();
    Write(ToQString(tarvo::console::CommandLine(ToUtf8(command))), Kind::Command);
    const int timeoutSeconds = timeoutBox_->value();
    state_->setText(ToQString(tarvo::console::WaitingState(ToUtf8(command))));
    const TTarvoHelp &binding = binding_;
    const std::uint32_t slot = slot_;
    BackgroundJob &job = *job_;
    job_->Start(
        [this, &binding, slot, &job, command, timeoutSeconds] {
            TTarvoHelp::CommandResult result;
            try {
                result = binding.CellObjectCommand(slot, ToUtf8(command), timeoutSeconds * 1000);
            } catch (const tarvo::console::Exception &e) {
                job.Post([this, message = ToQString(e.Message())] {
                    Write(kRefusalMark + message, Kind::Refusal);
                });
                return;
            } catch (const std::exception &e) {
                job.Post([this, message = QString::fromUtf8(e.what())] {
                    Write(kRefusalMark + message, Kind::Refusal);
                });
                return;
            }
            job.Post([this, result, timeoutSeconds] {
                for (const std::string &line : tarvo::console::AnswerLines(result.answer)) {
                    Write(ToQString(line), Kind::Answer);
                }
                if (result.cut) {
                    Write(
                        ToQString(tarvo::console::AnswerCutNote(TTarvoHelp::kCommandAnswerMax - 1)),
                        Kind::Note);
                }
                const AnswerEnd end = tarvo::console::ClassifyAnswer(result.ok, result.answer);
                if (end != AnswerEnd::Ok) {
                    Write(kRefusalMark + ToQString(tarvo::console::AnswerEndText(
                                             end, !result.answer.empty(), timeoutSeconds)),
                          Kind::Refusal);
                }
            });
        },
        [this, changes] {
            state_->clear();
            if (!changes.empty()) {
                // Sent, whatever the phone answered: a line of several commands may have
                // changed a setting before one of them failed.
                reinitText_->setText(ToQString(tarvo::console::ReinitializeOffer(changes)));
                reinitBar_->show();
            }
            UpdateControls();
        });
    UpdateControls();
}

void TTerminalForm::Reinitialize() {
    if (busy() || !hooks_.reinitialize) return;
    reinitBar_->hide();
    Write(ToQString(tarvo::console::kReinitializingNote), Kind::Note);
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
    reinitButton_->setEnabled(!running);
    if (!ready_) {
        state_->setText(ToQString(tarvo::console::kNotInitializedState));
    } else if (!running) {
        state_->clear();
    }
}
