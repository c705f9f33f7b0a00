#include "main_form.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMetaObject>
#include <QResizeEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "cp1251.h"
#include "journal.h"
#include "serial_ports.h"
#include "tarvo_application.h"
#include "ui_main.h"

namespace {

constexpr std::uint32_t kSlot = 0;
// Validity period of every SMS sent from the window, in minutes.
constexpr std::int32_t kValidityMinutes = 360;
// The bridge's copy of a caller number: 49 characters and the terminating zero.
constexpr std::size_t kCallerNumberWidth = 50;

// The journal keeps its distance from the window's right and bottom edges as designed
// (client area 350 x 551, journal at 9, 435, 336 x 108).
constexpr int kJournalLeft = 9;
constexpr int kJournalTop = 435;
constexpr int kJournalRightMargin = 350 - (9 + 336);
constexpr int kJournalBottomMargin = 551 - (435 + 108);

constexpr std::array<const char *, 6> kCallResultLabels = {
    "успешно", "отменено", "ошибка", "занято", "ошибка сервиса", "отменено вызываемой стороной"};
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
    ui_->setupUi(this);
    // Labels size themselves to their caption, as the form's labels always have.
    for (QLabel *label : findChildren<QLabel *>()) label->adjustSize();
    window_.post = &TMainForm::PostTask;
    window_.handle = &TMainForm::HandleMessage;
    window_.form = this;

    // Past the eight COM names, the serial devices this machine has.
    for (const QString &device : ExistingSerialDevices()) ui_->DeviceComboBox->addItem(device);
    ui_->DeviceComboBox->setCurrentIndex(0);
    // The box is narrow; its list is as wide as the longest device path.
    QAbstractItemView *list = ui_->DeviceComboBox->view();
    list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                          list->style()->pixelMetric(QStyle::PM_ScrollBarExtent));

    Connect();
    FormCreate(libraries);
    ActionListUpdate();

    if (QScreen *screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

TMainForm::~TMainForm() {
    try {
        FormDestroy();
    } catch (const std::exception &e) {
        // The window is going away: there is no journal left to write into.
        qWarning("%s", e.what());
    }
}

void TMainForm::Connect() {
    BindButton(ui_->InitButton, ui_->InitAction, true);
    BindButton(ui_->DialButton, ui_->DialAction, true);
    BindButton(ui_->HUpButton, ui_->HUpAction, true);
    BindButton(ui_->MuteCheckBox, ui_->MuteAction, true);
    BindButton(ui_->SMSSendButton, ui_->SendSMS, false);

    const auto handler = [this](void (TMainForm::*method)()) {
        return [this, method] { Guarded([&] { (this->*method)(); }); };
    };
    connect(ui_->InitAction, &QAction::triggered, this, handler(&TMainForm::InitActionExecute));
    connect(ui_->DialAction, &QAction::triggered, this, handler(&TMainForm::DialActionExecute));
    connect(ui_->HUpAction, &QAction::triggered, this, handler(&TMainForm::HUpActionExecute));
    connect(ui_->MuteAction, &QAction::triggered, this, handler(&TMainForm::MuteActionExecute));
    connect(ui_->SendSMS, &QAction::triggered, this, handler(&TMainForm::SendSMSExecute));
    connect(ui_->SpVolumeTrackBar, &QSlider::valueChanged, this,
            handler(&TMainForm::SpVolumeTrackBarChange));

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

void TMainForm::InitActionExecute() {
    FBinding->InitializeCellObject(kSlot, ui_->DeviceComboBox->currentText(),
                                   ui_->ConfFileNameEdit->FileName(),
                                   ui_->LogFilenameEdit->FileName(), &window_, WM_CELL_NOTIFY);
    FInitialized = true;
}

void TMainForm::DialActionExecute() {
    FBinding->CellObjectDial(kSlot, ui_->PhoneNumberEdit->text());
}

void TMainForm::HUpActionExecute() {
    FBinding->CellObjectHup(kSlot);
}

void TMainForm::MuteActionExecute() {
    FBinding->CellObjectMute(kSlot, ui_->MuteCheckBox->isChecked());
}

void TMainForm::SpVolumeTrackBarChange() {
    FBinding->CellObjectSpVolume(kSlot, ui_->SpVolumeTrackBar->value());
}

void TMainForm::SendSMSExecute() {
    ui_->SMSSendButton->setEnabled(false);
    const QString number = MustBeEight(ui_->PhoneNumberEdit->text());
    try {
        const bool report = ui_->SMSReportCheck->isChecked();
        QString text;
        // The memo's lines, each followed by CR LF: a final line break ends the last line
        // rather than starting an empty one.
        QStringList lines = ui_->SMSMemo->toPlainText().split(QLatin1Char('\n'));
        if (lines.last().isEmpty()) lines.removeLast();
        for (const QString &line : lines) text += line + QStringLiteral("\r\n");
        std::int32_t reference = 0;
        FBinding->CellObjectMessage(kSlot, number, report, kValidityMinutes, text, reference);
        journal()->Write(QStringLiteral("Сообщение на номер ") + number +
                         QStringLiteral("отправлено успешно"));
    } catch (...) {
        // The operator learns which send failed; the reason stays out of the journal.
        journal()->Write(QStringLiteral("Не удалось отправить SMS на номер ") + number);
    }
    ui_->SMSSendButton->setEnabled(true);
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
    switch (wParam & 0xFF) {
        case EventCallerId:
            log->Write(QStringLiteral("Номер: ") +
                       FromCp1251(reinterpret_cast<const char *>(lParam), kCallerNumberWidth));
            return;
        case EventRing:
            log->Write(QStringLiteral("Входящий вызов"));
            return;
        case EventCallResult:
            log->Write(QStringLiteral("Результат отзвона: ") + Label(kCallResultLabels, lParam));
            return;
        case EventCallStatus:
            log->Write(QStringLiteral("Статус звонка: ") + Label(kCallStatusLabels, lParam));
            return;
        case EventSms: {
            // The bridge's copy need not be aligned for the record's integers.
            SmsRecord record;
            std::memcpy(&record, reinterpret_cast<const void *>(lParam), sizeof record);
            const QString number = FromCp1251(record.number, sizeof record.number);
            if (record.type == 2) {
                log->Write(QStringLiteral("Сообщение на номер ") + number +
                           QStringLiteral(" доставлено"));
            } else {
                log->Write(QStringLiteral("Входящая SMS"));
                log->Write(QStringLiteral("Номер: ") + number);
                log->Write(QStringLiteral("Текст: ") + FromCp1251(record.text, sizeof record.text));
            }
            log->Write(QStringLiteral("Тип: ") + QString::number(record.type));
            log->Write(QStringLiteral("MR: ") + QString::number(record.messageRef));
            log->Write(QStringLiteral("Статус: ") + QString::number(record.status));
            // Ready to dial back or answer by SMS.
            ui_->PhoneNumberEdit->setText(MustBeEight(TrimBlanksAndControls(number)));
            return;
        }
        default:
            log->Write(QStringLiteral("Неизвестный код извещения"));
            return;
    }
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
    ui_->DeviceComboBox->setCurrentText(port);
}

Journal *TMainForm::journal() const {
    return ui_->LogMemo;
}

void TMainForm::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    ui_->LogMemo->setGeometry(kJournalLeft, kJournalTop,
                              std::max(0, width() - kJournalLeft - kJournalRightMargin),
                              std::max(0, height() - kJournalTop - kJournalBottomMargin));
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
