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

#include "file_name.h"
#include "journal.h"
#include "journal_text.h"
#include "port_box.h"
#include "qt_text.h"
#include "sms_counter.h"
#include "status_form.h"
#include "storage_form.h"
#include "tarvo_application.h"
#include "terminal_form.h"
#include "traffic_form.h"
#include "ui_main.h"

namespace {

using tarvo::console::kSlot;
using tarvo::console::MainConsole;
// The counter's colour for a text that cannot go.
const QColor kWarningColor(0xB0, 0x00, 0x00);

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

// The traffic log's default place: beside the program, as on a bench PC where the console runs
// from its own folder. An installed console's folder (/usr/bin) is not the user's to write, and
// a log that cannot be opened is silently not written, so it goes to the user's data folder.
QString DefaultTrafficLogPath() {
    QString folder = QCoreApplication::applicationDirPath();
    if (!QFileInfo(folder).isWritable()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QDir().mkpath(folder);
    }
    return folder + QLatin1Char('/') + QLatin1String(tarvo::console::kTrafficLogFileName);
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
        storageForm_ = std::make_unique<TStorageForm>(console_->binding(), kSlot, this);
        storageForm_->SetReady(initialized());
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
            console_->binding(), kSlot, [this] { return dialPending(); }, this);
        statusForm_->SetReady(initialized());
    }
    return Present(statusForm_);
}

TTerminalForm *TMainForm::OpenTerminal() {
    if (!terminalForm_) {
        TTerminalForm::Hooks hooks;
        hooks.dialPending = [this] { return dialPending(); };
        hooks.reinitialize = [this] { return Reinitialize(); };
        terminalForm_ =
            std::make_unique<TTerminalForm>(console_->binding(), kSlot, std::move(hooks), this);
        terminalForm_->SetReady(initialized());
    }
    return Present(terminalForm_);
}

void TMainForm::SetWindowsReady(bool ready) {
    if (storageForm_) storageForm_->SetReady(ready);
    if (statusForm_) statusForm_->SetReady(ready);
    if (terminalForm_) terminalForm_->SetReady(ready);
}

void TMainForm::StopWindowsWork() {
    if (storageForm_) storageForm_->StopWork();
    if (statusForm_) statusForm_->StopWork();
    if (terminalForm_) terminalForm_->StopWork();
}

QString TMainForm::TrafficLogPath() const {
    return ToQString(console_->TrafficLogPath());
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

    const auto handler = [this](MainConsole::Action action) {
        return [this, action] { console_->Run(action); };
    };
    connect(ui_->InitAction, &QAction::triggered, this, handler(MainConsole::Action::Initialize));
    connect(ui_->DialAction, &QAction::triggered, this, handler(MainConsole::Action::Dial));
    connect(ui_->HUpAction, &QAction::triggered, this, handler(MainConsole::Action::HangUp));
    connect(ui_->MuteAction, &QAction::triggered, this, [this] { console_->MuteClicked(); });
    connect(ui_->SendSMS, &QAction::triggered, this, handler(MainConsole::Action::SendSms));
    connect(ui_->SMSMemo, &QPlainTextEdit::textChanged, this, &TMainForm::ShowSmsCount);
    ShowSmsCount();
    connect(ui_->SpVolumeTrackBar, &QSlider::valueChanged, this,
            [this] { console_->LevelChanged(); });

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
    MainView &view = *this;
    console_ = std::make_unique<MainConsole>(view, libraries);
    ui_->LogFilenameEdit->SetFileName(DefaultTrafficLogPath());
    QGuiApplication::setApplicationDisplayName(windowTitle());
}

void TMainForm::FormDestroy() {
    if (console_) console_->FormDestroy();
}

void TMainForm::DiscardGivenUpDeliveries() {
    // Tasks the bridge posted and then gave up may still wait in the window's queue. Their
    // code is the bridge's, so they run now, while it is loaded: each only frees its record,
    // and none reaches a slot opened again as its notification.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TMainForm::HandleQueuedInput() {
    // Everything queued is handled now, notifications included; only the presses of the
    // buttons that start an operation go.
    OperationPressFilter filter(droppedPresses_);
    qApp->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&filter);
}

void TMainForm::HandleException(std::exception_ptr error) {
    TarvoApplication::Instance()->HandleException(std::move(error));
}

void TMainForm::PostLineLost() {
    QMetaObject::invokeMethod(
        this, [this] { console_->LineLost(); }, Qt::QueuedConnection);
}

void TMainForm::InitActionExecute() {
    console_->InitActionExecute();
}

bool TMainForm::Reinitialize() {
    return console_->Reinitialize();
}

void TMainForm::DialActionExecute() {
    console_->DialActionExecute();
}

void TMainForm::HUpActionExecute() {
    console_->HUpActionExecute();
}

void TMainForm::MuteActionExecute() {
    console_->MuteActionExecute();
}

void TMainForm::SpVolumeTrackBarChange() {
    console_->SpVolumeTrackBarChange();
}

void TMainForm::SendSMSExecute() {
    console_->SendSMSExecute();
}

void TMainForm::ShowSmsCount() {
    const tarvo::console::SmsCount count = tarvo::console::CountSms(
        tarvo::console::MemoLongMessage(ToUtf8(ui_->SMSMemo->toPlainText())));
    QLabel *label = ui_->SMSCountLabel;
    label->setText(ToQString(count.text));
    label->setToolTip(ToQString(count.toolTip));
    // A text that cannot go says so in red, before anything is sent. (A palette of its own, not
    // a style sheet: that would give the label another font than the form's.)
    QPalette palette;
    if (!count.sendable()) palette.setColor(QPalette::WindowText, kWarningColor);
    label->setPalette(palette);
}

void TMainForm::InitActionUpdate() {
    ui_->InitAction->setEnabled(console_->ActionsEnabled().initialize);
}
void TMainForm::DialActionUpdate() {
    ui_->DialAction->setEnabled(console_->ActionsEnabled().dial);
}
void TMainForm::HUpActionUpdate() {
    ui_->HUpAction->setEnabled(console_->ActionsEnabled().hangUp);
}
void TMainForm::MuteActionUpdate() {
    ui_->MuteAction->setEnabled(console_->ActionsEnabled().mute);
}
void TMainForm::SendSMSUpdate() {
    ui_->SendSMS->setEnabled(console_->ActionsEnabled().sendSms);
}

void TMainForm::ActionListUpdate() {
    const bool level = console_->ActionsEnabled().level;
    ui_->SpVolumeLabel->setEnabled(level);
    ui_->SpVolumeTrackBar->setEnabled(level);
    InitActionUpdate();
    DialActionUpdate();
    HUpActionUpdate();
    MuteActionUpdate();
    SendSMSUpdate();
}

void TMainForm::WMCellNotify(std::uintptr_t wParam, std::intptr_t lParam) {
    console_->WMCellNotify(wParam, lParam);
}

void TMainForm::MessageAnnounced() {
    if (storageForm_) storageForm_->MessageAnnounced();
}

void TMainForm::AppException(const QString &message) {
    console_->AppException(ToUtf8(message));
}

QString TMainForm::MustBeEight(const QString &number) {
    return ToQString(tarvo::console::MustBeEight(ToUtf8(number)));
}

void TMainForm::SetPort(const QString &port) {
    SetPortOf(ui_->DeviceComboBox, port);
}

QString TMainForm::Port() const {
    return PortOf(ui_->DeviceComboBox);
}

std::string TMainForm::PortName() const {
    return ToUtf8(Port());
}

std::string TMainForm::ConfigurationFileName() const {
    return ToUtf8(ui_->ConfFileNameEdit->FileName());
}

std::string TMainForm::TrafficLogFileName() const {
    return ToUtf8(ui_->LogFilenameEdit->FileName());
}

std::string TMainForm::PhoneNumber() const {
    return ToUtf8(ui_->PhoneNumberEdit->text());
}

std::string TMainForm::MemoText() const {
    return ToUtf8(ui_->SMSMemo->toPlainText());
}

bool TMainForm::ReportChecked() const {
    return ui_->SMSReportCheck->isChecked();
}

bool TMainForm::MuteChecked() const {
    return ui_->MuteCheckBox->isChecked();
}

int TMainForm::LevelPosition() const {
    return ui_->SpVolumeTrackBar->value();
}

void TMainForm::WriteJournalLine(const std::string &line) {
    journal()->Write(ToQString(line));
}

void TMainForm::SetPhoneNumber(const std::string &number) {
    ui_->PhoneNumberEdit->setText(ToQString(number));
}

void TMainForm::SetMuteChecked(bool checked) {
    ui_->MuteCheckBox->setChecked(checked);
}

void TMainForm::SetSendEnabled(bool enabled) {
    ui_->SMSSendButton->setEnabled(enabled);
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
