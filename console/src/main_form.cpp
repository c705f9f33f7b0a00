#include "main_form.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMetaObject>
#include <QPalette>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <span>
#include <utility>

#include "bridge_text.h"
#include "journal.h"
#include "port_box.h"
#include "sms_counter.h"
#include "status_form.h"
#include "storage_form.h"
#include "tarvo_application.h"
#include "terminal_form.h"
#include "traffic_form.h"
#include "ui_main.h"

namespace {

constexpr std::uint32_t kSlot = 0;
// The counter's colour for a text that cannot go.
const QColor kWarningColor(0xB0, 0x00, 0x00);
// Validity period of every SMS sent from the window, in minutes.
constexpr std::int32_t kValidityMinutes = 360;
// The bridge's copy of a caller number: 49 characters and the terminating zero.
constexpr std::size_t kCallerNumberWidth = 50;

// The journal keeps its distance from the form's right and bottom edges as designed
// (client area 350 x 551 below the menu bar, journal at 9, 435, 336 x 108).
constexpr int kJournalLeft = 9;
constexpr int kJournalTop = 435;
constexpr int kJournalRightMargin = 350 - (9 + 336);
constexpr int kJournalBottomMargin = 551 - (435 + 108);
constexpr QSize kDesignedSize(350, 551);

// Swallows the presses aimed at the controls that start an operation: mouse presses, keys
// (but Tab and Backtab, which only pass the focus on) and shortcuts; the window itself
// swallows their double clicks at all times. Releases pass: a button released without its
// press clicks nothing. Everything aimed elsewhere passes, so typing, clicks into fields and
// the track bar take effect.
class OperationPressFilter : public QObject {
  public:
    explicit OperationPressFilter(std::span<QObject *const> controls) : controls_(controls) {}

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (std::find(controls_.begin(), controls_.end(), watched) == controls_.end()) {
            return false;
        }
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::Shortcut:
                return true;
            case QEvent::KeyPress: {
                const int key = static_cast<QKeyEvent *>(event)->key();
                return key != Qt::Key_Tab && key != Qt::Key_Backtab;
            }
            default:
                return false;
        }
    }

  private:
    std::span<QObject *const> controls_;
};

constexpr std::array<const char *, 7> kCallResultLabels = {
    "успешно",   "отменено", "ошибка", "занято", "ошибка сервиса", "отменено вызываемой стороной",
    "нет ответа"};
constexpr std::array<const char *, 6> kCallStatusLabels = {"Active",     "Held",     "Dialing",
                                                           "Processing", "Incoming", "Waiting"};

template <std::size_t N>
QString Label(const std::array<const char *, N> &labels, std::intptr_t parameter) {
    const auto value = static_cast<std::size_t>(parameter & 0xFF);
    return value < labels.size() ? QString::fromUtf8(labels[value]) : QStringLiteral("неизвестен");
}

// The traffic log's default place: beside the program, as on a bench PC where the console runs
// from its own folder. An installed console's folder (/usr/bin) is not the user's to write, and
// a log that cannot be opened is silently not written, so it goes to the user's data folder.
QString DefaultTrafficLogPath() {
    QString folder = QCoreApplication::applicationDirPath();
    if (!QFileInfo(folder).isWritable()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QDir().mkpath(folder);
    }
    return folder + QStringLiteral("/cell.log");
}

// Blanks and control characters off both ends, as the operator would type the number.
QString TrimBlanksAndControls(const QString &text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= u' ') ++first;
    while (last > first && text.at(last - 1).unicode() <= u' ') --last;
    return text.mid(first, last - first);
}

// How many parts a joined message has, and for one that is incomplete, which did not come.
QString JoinedParts(const LongSmsRecord &record) {
    if (record.complete != 0) return QString::number(record.parts);
    QStringList missing;
    const std::int32_t known = std::clamp<std::int32_t>(record.parts, 0, CellLongPartsMax);
    for (std::int32_t part = 1; part <= known; ++part) {
        if (record.locations[part - 1].storage[0] == '\0') missing.append(QString::number(part));
    }
    QString text =
        QStringLiteral("%1 из %2, сообщение неполное").arg(record.received).arg(record.parts);
    if (missing.size() == 1) text += QStringLiteral(" (не пришла часть %1)").arg(missing.first());
    if (missing.size() > 1) {
        text += QStringLiteral(" (не пришли части %1)").arg(missing.join(QStringLiteral(", ")));
    }
    return text;
}

// The journal line of the phone's numbers of the parts that went, for matching their delivery
// reports.
QString ReferencesLine(const TTarvoHelp::PartReferences &references, std::int32_t sent) {
    QStringList numbers;
    for (std::int32_t i = 0; i < sent && i < static_cast<std::int32_t>(references.size()); ++i) {
        numbers.append(QString::number(references[static_cast<std::size_t>(i)]));
    }
    return QStringLiteral("MR: ") + numbers.join(QStringLiteral(", "));
}

// A task the bridge posted. It runs exactly once: when its turn comes on the window's thread,
// or else when Qt discards it because the window is going away. The bridge frees what it
// handed over inside the task, and by then the slot is released, so the task does nothing
// more than that.
class PostedTask {
  public:
    PostedTask(void (*task)(void *arg), void *arg) : task_(task), arg_(arg) {}
    PostedTask(PostedTask &&other) noexcept
        : task_(std::exchange(other.task_, nullptr)), arg_(other.arg_) {}
    PostedTask(const PostedTask &) = delete;
    PostedTask &operator=(const PostedTask &) = delete;
    PostedTask &operator=(PostedTask &&) = delete;
    ~PostedTask() { (*this)(); }

    void operator()() {
        if (auto *task = std::exchange(task_, nullptr)) task(arg_);
    }

  private:
    void (*task_)(void *arg);
    void *arg_;
};

}  // namespace

TMainForm::TMainForm(const TTarvoHelp::LibraryFiles &libraries, QWidget *parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TMainForm>()) {
    // The form is laid out for MS Sans Serif at 8 points; where that face is missing, a
    // narrow sans serif keeps the captions inside their places.
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans Narrow"),
         QStringLiteral("DejaVu Sans Condensed")});
    // The designed form sits below the menu bar, its controls where they were designed.
    body_ = new QWidget(this);
    ui_->setupUi(body_);
    setObjectName(QStringLiteral("TMainForm"));
    setWindowTitle(body_->windowTitle());
    setFont(body_->font());
    body_->installEventFilter(this);
    CreateMenu();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar_);
    layout->addWidget(body_);
    resize(kDesignedSize.width(), kDesignedSize.height() + menuBar_->sizeHint().height());

    // Labels size themselves to their caption, as the form's labels always have; the SMS
    // counter keeps its place, its text aligned to the memo's right edge.
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label != ui_->SMSCountLabel) label->adjustSize();
    }
    window_.post = &TMainForm::PostTask;
    window_.handle = &TMainForm::HandleMessage;
    window_.form = this;

    FillPortBox(ui_->DeviceComboBox, AvailablePorts());
    ui_->ConfFileNameEdit->setDialogTitle(QStringLiteral("Файл конфигурации"));
    ui_->LogFilenameEdit->setDialogTitle(QStringLiteral("Журнал работы"));

    Connect();
    FormCreate(libraries);
    ActionListUpdate();

    if (QScreen *screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TMainForm::CreateMenu() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("MenuBar"));
    QMenu *windows = menuBar_->addMenu(QStringLiteral("&Окна"));
    QAction *storages = windows->addAction(QStringLiteral("&Память SMS…"));
    storages->setObjectName(QStringLiteral("StoragesAction"));
    storages->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(storages, &QAction::triggered, this, [this] { Guarded([&] { OpenStorages(); }); });
    QAction *traffic = windows->addAction(QStringLiteral("&Трафик линии…"));
    traffic->setObjectName(QStringLiteral("TrafficAction"));
    traffic->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(traffic, &QAction::triggered, this, [this] { Guarded([&] { OpenTraffic(); }); });
    QAction *status = windows->addAction(QStringLiteral("Телефон и &сеть…"));
    status->setObjectName(QStringLiteral("StatusAction"));
    status->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    connect(status, &QAction::triggered, this, [this] { Guarded([&] { OpenStatus(); }); });
    QAction *terminal = windows->addAction(QStringLiteral("Терминал &AT…"));
    terminal->setObjectName(QStringLiteral("TerminalAction"));
    terminal->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(terminal, &QAction::triggered, this, [this] { Guarded([&] { OpenTerminal(); }); });
    // The shortcuts work from every control of the window, the menu closed.
    addAction(storages);
    addAction(traffic);
    addAction(status);
    addAction(terminal);
}

namespace {

// Shows one of the windows of the menu Окна and brings it to the front.
template <typename Form>
Form *Present(const std::unique_ptr<Form> &form) {
    form->show();
    form->raise();
    form->activateWindow();
    return form.get();
}

}  // namespace

TStorageForm *TMainForm::OpenStorages() {
    if (!storageForm_) {
        storageForm_ = std::make_unique<TStorageForm>(*FBinding, kSlot, this);
        storageForm_->SetReady(FInitialized);
    }
    return Present(storageForm_);
}

TTrafficForm *TMainForm::OpenTraffic() {
    if (!trafficForm_) {
        trafficForm_ = std::make_unique<TTrafficForm>([this] { return TrafficLogPath(); }, this);
    }
    return Present(trafficForm_);
}

TStatusForm *TMainForm::OpenStatus() {
    if (!statusForm_) {
        statusForm_ = std::make_unique<TStatusForm>(
            *FBinding, kSlot, [this] { return dialPending_; }, this);
        statusForm_->SetReady(FInitialized);
    }
    return Present(statusForm_);
}

TTerminalForm *TMainForm::OpenTerminal() {
    if (!terminalForm_) {
        TTerminalForm::Hooks hooks;
        hooks.dialPending = [this] { return dialPending_; };
        hooks.reinitialize = [this] { return Reinitialize(); };
        terminalForm_ = std::make_unique<TTerminalForm>(*FBinding, kSlot, std::move(hooks), this);
        terminalForm_->SetReady(FInitialized);
    }
    return Present(terminalForm_);
}

void TMainForm::SetWindowsReady(bool ready) {
    if (storageForm_) storageForm_->SetReady(ready);
    if (statusForm_) statusForm_->SetReady(ready);
    if (terminalForm_) terminalForm_->SetReady(ready);
}

QString TMainForm::TrafficLogPath() const {
    return FInitialized ? usedLogPath_ : ui_->LogFilenameEdit->FileName();
}

void TMainForm::closeEvent(QCloseEvent *event) {
    if (storageForm_) storageForm_->close();
    if (trafficForm_) trafficForm_->close();
    if (statusForm_) statusForm_->close();
    if (terminalForm_) terminalForm_->close();
    QWidget::closeEvent(event);
}

TMainForm::~TMainForm() {
    // The windows first: a storage read, status query or command still running uses the
    // binding, and the slot is released only once none does.
    storageForm_.reset();
    trafficForm_.reset();
    statusForm_.reset();
    terminalForm_.reset();
    try {
        FormDestroy();
    } catch (const std::exception &e) {
        // The window is going away: there is no journal left to write into.
        qWarning("%s", e.what());
    }
}

void TMainForm::Connect() {
    operationControls_ = {ui_->InitButton,    ui_->DialButton, ui_->HUpButton,  ui_->MuteCheckBox,
                          ui_->SMSSendButton, ui_->InitAction, ui_->DialAction, ui_->HUpAction,
                          ui_->MuteAction,    ui_->SendSMS};
    // The mute box is not among them: like the track bar, it ends where the operator leaves it.
    droppedPresses_ = {ui_->InitButton, ui_->DialButton, ui_->HUpButton, ui_->SMSSendButton,
                       ui_->InitAction, ui_->DialAction, ui_->HUpAction, ui_->SendSMS};
    BindButton(ui_->InitButton, ui_->InitAction, true);
    BindButton(ui_->DialButton, ui_->DialAction, true);
    BindButton(ui_->HUpButton, ui_->HUpAction, true);
    BindButton(ui_->MuteCheckBox, ui_->MuteAction, true);
    BindButton(ui_->SMSSendButton, ui_->SendSMS, false);

    const auto handler = [this](void (TMainForm::*method)()) {
        return [this, method] { Run(method); };
    };
    connect(ui_->InitAction, &QAction::triggered, this, handler(&TMainForm::InitActionExecute));
    connect(ui_->DialAction, &QAction::triggered, this, handler(&TMainForm::DialActionExecute));
    connect(ui_->HUpAction, &QAction::triggered, this, handler(&TMainForm::HUpActionExecute));
    connect(ui_->MuteAction, &QAction::triggered, this, [this] {
        // Clicked while the window is busy: the box shows the click at once, and the phone
        // gets the state the box is left in once the operation is over.
        if (busy_) {
            mutePending_ = true;
            return;
        }
        Run(&TMainForm::MuteActionExecute);
    });
    connect(ui_->SendSMS, &QAction::triggered, this, handler(&TMainForm::SendSMSExecute));
    connect(ui_->SMSMemo, &QPlainTextEdit::textChanged, this, &TMainForm::ShowSmsCount);
    ShowSmsCount();
    connect(ui_->SpVolumeTrackBar, &QSlider::valueChanged, this, [this] {
        // Moved while the window is busy: the level is set once the operation is over.
        if (busy_) {
            levelPending_ = true;
            return;
        }
        Run(&TMainForm::SpVolumeTrackBarChange);
    });

    // The actions are brought up to date whenever the window's thread runs out of work, as
    // an action list is at idle time: no timer, no polling.
    if (auto *dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &TMainForm::ActionListUpdate);
    }
}

// A button shows its action: its enabled state always, its caption unless it has its own,
// and a click executes the action.
void TMainForm::BindButton(QAbstractButton *button, QAction *action, bool showCaption) {
    const auto show = [button, action, showCaption] {
        button->setEnabled(action->isEnabled());
        if (showCaption) button->setText(action->text());
    };
    show();
    connect(action, &QAction::changed, button, show);
    connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
    button->installEventFilter(this);
}

void TMainForm::FormCreate(const TTarvoHelp::LibraryFiles &libraries) {
    FBinding = std::make_unique<TTarvoHelp>(libraries);
    ui_->LogFilenameEdit->SetFileName(DefaultTrafficLogPath());
    FInitialized = false;
    QGuiApplication::setApplicationDisplayName(windowTitle());
}

void TMainForm::FormDestroy() {
    if (!FBinding) return;
    // Releasing the slot on this thread cannot hang: the bridge gives up deliveries that have
    // not started, and none can be running while this thread is here.
    FBinding->InvalidateCellObject(kSlot);
    // Tasks the bridge posted and then gave up may still wait in the window's queue. Their
    // code is the bridge's, so they run now, while it is loaded: each only frees its record.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    FBinding.reset();
}

void TMainForm::Run(void (TMainForm::*method)()) {
    Operation(method);
    // The track bar moved or the mute box was clicked while the window was busy: the phone
    // gets the level and the state they were left at, not every step on the way. They may
    // change again while those are set.
    while (!busy_ && (levelPending_ || mutePending_)) {
        if (std::exchange(mutePending_, false)) {
            if ((ui_->MuteCheckBox->isChecked() ? 1 : 0) != muteSet_) {
                Operation(&TMainForm::MuteActionExecute);
            }
        } else if (std::exchange(levelPending_, false)) {
            if (ui_->SpVolumeTrackBar->value() != levelSet_) {
                Operation(&TMainForm::SpVolumeTrackBarChange);
            }
        }
    }
    // The line was lost while the operation ran: the slot goes now.
    if (!busy_ && lineLost_) LineLost();
}

void TMainForm::Operation(void (TMainForm::*method)()) {
    // Nothing the operator presses reaches here while another operation runs; this only keeps
    // a second one from starting inside the first if something else should trigger it.
    if (busy_) return;
    busy_ = true;
    std::exception_ptr error;
    try {
        (this->*method)();
    } catch (...) {
        error = std::current_exception();
    }
    HandleQueuedInput();
    busy_ = false;
    if (error) TarvoApplication::Instance()->HandleException(error);
}

void TMainForm::HandleQueuedInput() {
    // Everything queued is handled now, notifications included; only the presses of the
    // buttons that start an operation go.
    OperationPressFilter filter(droppedPresses_);
    qApp->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&filter);
}

void TMainForm::InitActionExecute() {
    lineLost_ = false;  // a lost line of the context before has been dealt with
    const QString log = ui_->LogFilenameEdit->FileName();
    FBinding->InitializeCellObject(kSlot, Port(), ui_->ConfFileNameEdit->FileName(), log, &window_,
                                   WM_CELL_NOTIFY);
    FInitialized = true;
    usedLogPath_ = log;
    SetWindowsReady(true);
    // The parts of a long message come to the journal as one message.
    FBinding->CellObjectJoinMessages(kSlot, true);
}

bool TMainForm::Reinitialize() {
    if (busy_) return false;
    Run(&TMainForm::ReinitActionExecute);
    return FInitialized;
}

void TMainForm::ReinitActionExecute() {
    ReleaseSlot();
    // A failure leaves the window not initialised: the initialisation button is there again.
    InitActionExecute();
}

void TMainForm::ReleaseSlot() {
    // The bridge opens and releases a slot only while nothing else calls on it: the other
    // windows' calls end first (each within its time-out), and none starts until the slot is
    // open again.
    SetWindowsReady(false);
    if (storageForm_) storageForm_->StopWork();
    if (statusForm_) statusForm_->StopWork();
    if (terminalForm_) terminalForm_->StopWork();
    FInitialized = false;
    dialPending_ = false;
    FBinding->InvalidateCellObject(kSlot);
    // Tasks the bridge posted and then gave up still wait in the window's queue; they only
    // free their records, and must not reach the slot opened again as its notifications.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TMainForm::LineLost() {
    // Inside an operation the slot is not released under its feet: the operation's end does it.
    lineLost_ = true;
    if (busy_) return;
    lineLost_ = false;
    if (FInitialized) ReleaseSlot();
}

void TMainForm::DialActionExecute() {
    FBinding->CellObjectDial(kSlot, ui_->PhoneNumberEdit->text());
    // Taken: the driver sends nothing else until the call's result is in.
    dialPending_ = true;
}

void TMainForm::HUpActionExecute() {
    FBinding->CellObjectHup(kSlot);
}

void TMainForm::MuteActionExecute() {
    const bool mute = ui_->MuteCheckBox->isChecked();
    try {
        FBinding->CellObjectMute(kSlot, mute);
        muteSet_ = mute ? 1 : 0;
    } catch (...) {
        // The box tells the microphone's state: a refused switch leaves it as it was.
        ui_->MuteCheckBox->setChecked(!mute);
        throw;
    }
}

void TMainForm::SpVolumeTrackBarChange() {
    levelSet_ = ui_->SpVolumeTrackBar->value();
    FBinding->CellObjectSpVolume(kSlot, levelSet_);
}

void TMainForm::SendSMSExecute() {
    ui_->SMSSendButton->setEnabled(false);
    const QString number = MustBeEight(ui_->PhoneNumberEdit->text());
    const QString memo = ui_->SMSMemo->toPlainText();
    const QString text = MemoLongMessage(memo);
    const int parts = CountSms(text).message.parts;
    if (parts == 1) {
        SendOneMessage(number, MemoMessage(memo));
    } else {
        SendLongMessage(number, text, parts);
    }
    ui_->SMSSendButton->setEnabled(true);
}

void TMainForm::SendOneMessage(const QString &number, const QString &text) {
    try {
        std::int32_t reference = 0;
        FBinding->CellObjectMessage(kSlot, number, ui_->SMSReportCheck->isChecked(),
                                    kValidityMinutes, text, reference);
        journal()->Write(QStringLiteral("Сообщение на номер ") + number +
                         QStringLiteral("отправлено успешно"));
    } catch (const ETarvoTextError &e) {
        // Nothing was sent: the operator learns which characters to change.
        AppException(e.Message());
        journal()->Write(QStringLiteral("Не удалось отправить SMS на номер ") + number);
    } catch (...) {
        // The operator learns which send failed; the reason stays out of the journal.
        journal()->Write(QStringLiteral("Не удалось отправить SMS на номер ") + number);
    }
}

void TMainForm::SendLongMessage(const QString &number, const QString &text, int parts) {
    TTarvoHelp::PartReferences references{};
    std::int32_t sent = 0;
    const QString failed = QStringLiteral("Не удалось отправить SMS на номер ") + number;
    try {
        FBinding->CellObjectLongMessage(kSlot, number, ui_->SMSReportCheck->isChecked(),
                                        kValidityMinutes, text, references, sent);
        journal()->Write(QStringLiteral("Сообщение на номер ") + number +
                         QStringLiteral("отправлено успешно"));
        journal()->Write(QStringLiteral("Частей: %1").arg(sent));
        journal()->Write(ReferencesLine(references, sent));
    } catch (const ETarvoTextError &e) {
        // Nothing was sent: too long a text, or characters the phone cannot be given.
        AppException(e.Message());
        journal()->Write(failed);
    } catch (...) {
        // The parts go in order, and the first one refused ends the message: those before it
        // went, and the far end gets them as an incomplete message.
        journal()->Write(failed);
        QString went = QStringLiteral("Отправлено частей: %1 из %2").arg(sent).arg(parts);
        if (sent == 1) went += QStringLiteral(" (1)");
        if (sent > 1) went += QStringLiteral(" (1–%1)").arg(sent);
        journal()->Write(went);
        if (sent > 0) journal()->Write(ReferencesLine(references, sent));
    }
}

void TMainForm::ShowSmsCount() {
    const SmsCount count = CountSms(MemoLongMessage(ui_->SMSMemo->toPlainText()));
    QLabel *label = ui_->SMSCountLabel;
    label->setText(count.text);
    label->setToolTip(count.toolTip);
    // A text that cannot go says so in red, before anything is sent. (A palette of its own, not
    // a style sheet: that would give the label another font than the form's.)
    QPalette palette;
    if (!count.sendable()) palette.setColor(QPalette::WindowText, kWarningColor);
    label->setPalette(palette);
}

void TMainForm::InitActionUpdate() {
    ui_->InitAction->setEnabled(!FInitialized);
}
void TMainForm::DialActionUpdate() {
    ui_->DialAction->setEnabled(FInitialized);
}
void TMainForm::HUpActionUpdate() {
    ui_->HUpAction->setEnabled(FInitialized);
}
void TMainForm::MuteActionUpdate() {
    ui_->MuteAction->setEnabled(FInitialized);
}
void TMainForm::SendSMSUpdate() {
    ui_->SendSMS->setEnabled(FInitialized);
}

void TMainForm::ActionListUpdate() {
    ui_->SpVolumeLabel->setEnabled(FInitialized);
    ui_->SpVolumeTrackBar->setEnabled(FInitialized);
    InitActionUpdate();
    DialActionUpdate();
    HUpActionUpdate();
    MuteActionUpdate();
    SendSMSUpdate();
}

void TMainForm::WMCellNotify(std::uintptr_t wParam, std::intptr_t lParam) {
    Journal *log = journal();
    // The caller number and the record come as addresses. The bridge passes every code on as
    // the driver raised it, so an address is read only for exactly those two codes; a code
    // that merely shares their low byte carries who knows what.
    const std::uintptr_t code = wParam & 0xFF;
    const bool exact = code == wParam;
    switch (code) {
        case EventCallerId:
            if (!exact) break;
            log->Write(QStringLiteral("Номер: ") +
                       FromBridgeText(reinterpret_cast<const char *>(lParam), kCallerNumberWidth));
            return;
        case EventRing:
            log->Write(QStringLiteral("Входящий вызов"));
            return;
        case EventLineLost:
            log->Write(QStringLiteral("Связь с телефоном потеряна"));
            // The context can do nothing more: it is released once this delivery is over, and
            // the initialisation button opens the port again.
            QMetaObject::invokeMethod(
                this, [this] { LineLost(); }, Qt::QueuedConnection);
            return;
        case EventCallResult:
            // Whatever the result, the dial no longer waits for it.
            dialPending_ = false;
            log->Write(QStringLiteral("Результат отзвона: ") + Label(kCallResultLabels, lParam));
            return;
        case EventCallStatus:
            log->Write(QStringLiteral("Статус звонка: ") + Label(kCallStatusLabels, lParam));
            return;
        case EventSms: {
            if (!exact) break;
            // The bridge's copy need not be aligned for the record's integers.
            SmsRecord record;
            std::memcpy(&record, reinterpret_cast<const void *>(lParam), sizeof record);
            const QString number = FromBridgeText(record.number, sizeof record.number);
            if (record.type == 2) {
                log->Write(QStringLiteral("Сообщение на номер ") + number +
                           QStringLiteral(" доставлено"));
            } else {
                log->Write(QStringLiteral("Входящая SMS"));
                log->Write(QStringLiteral("Номер: ") + number);
                log->Write(QStringLiteral("Текст: ") +
                           FromBridgeText(record.text, sizeof record.text));
            }
            log->Write(QStringLiteral("Тип: ") + QString::number(record.type));
            log->Write(QStringLiteral("MR: ") + QString::number(record.messageRef));
            log->Write(QStringLiteral("Статус: ") + QString::number(record.status));
            MessageFrom(number);
            return;
        }
        case EventLongSms: {
            if (!exact) break;
            // The parts of one message, joined: written as one incoming SMS, with its parts.
            LongSmsRecord record;
            std::memcpy(&record, reinterpret_cast<const void *>(lParam), sizeof record);
            const QString number = FromBridgeText(record.number, sizeof record.number);
            log->Write(QStringLiteral("Входящая SMS"));
            log->Write(QStringLiteral("Номер: ") + number);
            log->Write(QStringLiteral("Текст: ") + FromBridgeText(record.text, sizeof record.text));
            log->Write(QStringLiteral("Частей: ") + JoinedParts(record));
            log->Write(QStringLiteral("Тип: ") + QString::number(record.type));
            // A delivered message has neither a message reference nor a status of its own: 0,
            // as for every incoming SMS.
            log->Write(QStringLiteral("MR: 0"));
            log->Write(QStringLiteral("Статус: 0"));
            MessageFrom(number);
            return;
        }
        default:
            break;
    }
    log->Write(QStringLiteral("Неизвестный код извещения"));
}

void TMainForm::MessageFrom(const QString &number) {
    // Ready to dial back or answer by SMS.
    ui_->PhoneNumberEdit->setText(MustBeEight(TrimBlanksAndControls(number)));
    // The phone has stored it: a storages window on show lists it.
    if (storageForm_) storageForm_->MessageAnnounced();
}

void TMainForm::AppException(const QString &message) {
    journal()->Write(QStringLiteral("Ошибка: ") + message);
}

QString TMainForm::MustBeEight(const QString &number) {
    if (number.isEmpty() || number.at(0) != QLatin1Char('7')) return number;
    QString changed = number;
    changed[0] = QLatin1Char('8');
    return changed;
}

void TMainForm::SetPort(const QString &port) {
    SetPortOf(ui_->DeviceComboBox, port);
}

QString TMainForm::Port() const {
    return PortOf(ui_->DeviceComboBox);
}

Journal *TMainForm::journal() const {
    return ui_->LogMemo;
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event) {
    if (watched == body_ && event->type() == QEvent::Resize) LayOutJournal();
    // The second click of a double click comes as a double-click event in place of its press.
    // On a control that starts an operation the operator means one operation, however soon
    // the first one was over.
    if (event->type() == QEvent::MouseButtonDblClick &&
        std::find(operationControls_.begin(), operationControls_.end(), watched) !=
            operationControls_.end()) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::LayOutJournal() {
    ui_->LogMemo->setGeometry(kJournalLeft, kJournalTop,
                              std::max(0, body_->width() - kJournalLeft - kJournalRightMargin),
                              std::max(0, body_->height() - kJournalTop - kJournalBottomMargin));
}

void TMainForm::PostTask(CellWindow *window, void (*task)(void *arg), void *arg) {
    // Called on the bridge's dispatcher thread: queue the task for the window's thread.
    auto *self = static_cast<FormCellWindow *>(window);
    QMetaObject::invokeMethod(self->form, PostedTask(task, arg), Qt::QueuedConnection);
}

void TMainForm::HandleMessage(CellWindow *window, std::uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam) {
    if (message != WM_CELL_NOTIFY) return;
    auto *self = static_cast<FormCellWindow *>(window);
    // Nothing may unwind into the bridge.
    Guarded([&] { self->form->WMCellNotify(wParam, lParam); });
}
