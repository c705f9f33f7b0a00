#include "status_form.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "background_job.h"
#include "qt_text.h"
#include "tarvo_application.h"
#include "tarvo_help.h"

namespace {

const QString kUnknown = QStringLiteral("неизвестно");
// Shown before the first answer.
const QString kNotAsked = QStringLiteral("—");

bool Known(const PhoneStatus &status, PhoneStatusField field) {
    return (status.known & (std::uint32_t{1} << field)) != 0;
}

QString Now() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

// A value, or "неизвестно" greyed when the phone did not give it.
void SetValue(QLabel *label, bool known, const QString &text) {
    label->setText(known ? text : kUnknown);
    label->setEnabled(known);
}

QLabel *NewValue(QWidget *parent, const char *name) {
    auto *label = new QLabel(kNotAsked, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

QString RegistrationText(std::int32_t registration) {
    switch (registration) {
        case RegistrationNone:
            return QStringLiteral("не зарегистрирован, сеть не ищет");
        case RegistrationHome:
            return QStringLiteral("зарегистрирован в домашней сети");
        case RegistrationSearching:
            return QStringLiteral("не зарегистрирован, ищет сеть");
        case RegistrationDenied:
            return QStringLiteral("в регистрации отказано");
        case RegistrationUnknown:
            return QStringLiteral("телефону неизвестно");
        case RegistrationRoaming:
            return QStringLiteral("зарегистрирован в роуминге");
        default:
            return QStringLiteral("код %1").arg(registration);
    }
}

QString SignalText(std::int32_t rssi, std::int32_t dbm) {
    QString level = QStringLiteral("%1 дБм").arg(dbm);
    // TS 27.007: 0 is -113 dBm or less, 31 is -51 dBm or more.
    if (rssi == 0) level += QStringLiteral(" или слабее");
    if (rssi == 31) level += QStringLiteral(" или сильнее");
    return level + QStringLiteral(" (уровень %1 из 31)").arg(rssi);
}

QString BatteryText(std::int32_t level, std::int32_t charging) {
    const QString percent = QStringLiteral("%1 %").arg(level);
    // +CBC <bcs> (TS 27.007).
    switch (charging) {
        case -1:
            return percent;
        case 0:
            return percent + QStringLiteral(", питание от батареи");
        case 1:
            return percent + QStringLiteral(", заряжается или питание от сети");
        case 2:
            return percent + QStringLiteral(", батарея не подключена");
        case 3:
            return percent + QStringLiteral(", неисправность питания");
        default:
            return percent + QStringLiteral(", состояние питания %1").arg(charging);
    }
}

QString OperatorText(const QString &name, std::int32_t format) {
    return format == 2 ? name + QStringLiteral(" (код сети)") : name;
}

TStatusForm::TStatusForm(const TTarvoHelp &binding, std::uint32_t slot,
                         std::function<bool()> dialPending, QWidget *parent)
    : QWidget(parent, Qt::Window),
      binding_(binding),
      slot_(slot),
      dialPending_(std::move(dialPending)) {
    setObjectName(QStringLiteral("PhoneStatusForm"));
    setWindowTitle(QStringLiteral("Телефон и сеть"));
    job_ = new BackgroundJob(this);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { Start(false); });
    BuildControls();
    resize(460, sizeHint().height());
    UpdateControls();
}

TStatusForm::~TStatusForm() {
    delete job_;  // waits, before the controls its posts would touch go
    job_ = nullptr;
}

void TStatusForm::BuildControls() {
    manufacturer_ = NewValue(this, "ManufacturerValue");
    model_ = NewValue(this, "ModelValue");
    revision_ = NewValue(this, "RevisionValue");
    imei_ = NewValue(this, "ImeiValue");
    imsi_ = NewValue(this, "ImsiValue");
    ownNumber_ = NewValue(this, "OwnNumberValue");
    signal_ = NewValue(this, "SignalValue");
    bitErrorRate_ = NewValue(this, "BitErrorRateValue");
    registration_ = NewValue(this, "RegistrationValue");
    operator_ = NewValue(this, "OperatorValue");
    battery_ = NewValue(this, "BatteryValue");
    signalBar_ = new QProgressBar(this);
    signalBar_->setObjectName(QStringLiteral("SignalBar"));
    signalBar_->setRange(0, 31);
    signalBar_->setValue(0);
    signalBar_->setTextVisible(false);
    signalBar_->setMaximumHeight(14);
    signalBar_->setEnabled(false);

    auto *signalRow = new QVBoxLayout;
    signalRow->setSpacing(2);
    signalRow->addWidget(signalBar_);
    signalRow->addWidget(signal_);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Производитель:"), manufacturer_);
    form->addRow(QStringLiteral("Модель:"), model_);
    form->addRow(QStringLiteral("Версия ПО:"), revision_);
    form->addRow(QStringLiteral("IMEI:"), imei_);
    form->addRow(QStringLiteral("IMSI:"), imsi_);
    form->addRow(QStringLiteral("Свой номер:"), ownNumber_);
    form->addRow(QStringLiteral("Сигнал:"), signalRow);
    form->addRow(QStringLiteral("Ошибки (RXQUAL):"), bitErrorRate_);
    form->addRow(QStringLiteral("Регистрация:"), registration_);
    form->addRow(QStringLiteral("Оператор:"), operator_);
    form->addRow(QStringLiteral("Батарея:"), battery_);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("StatusLabel"));
    status_->setWordWrap(true);
    refreshButton_ = new QPushButton(QStringLiteral("Обновить"), this);
    refreshButton_->setObjectName(QStringLiteral("RefreshButton"));
    refreshButton_->setToolTip(
        QStringLiteral("Спросить телефон сейчас (F5); пока окно открыто, "
                       "он спрашивается каждые несколько секунд"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(refreshButton_);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addLayout(bottom);

    connect(refreshButton_, &QPushButton::clicked, this, &TStatusForm::Refresh);
    new QShortcut(QKeySequence::Refresh, this, this, &TStatusForm::Refresh);
}

void TStatusForm::SetRefreshInterval(int ms) {
    refreshMs_ = ms;
}

void TStatusForm::SetReady(bool ready) {
    ready_ = ready;
    if (!ready_) timer_->stop();
    if (ready_ && isVisible()) Start(false);
    UpdateControls();
}

void TStatusForm::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    Start(false);
}

void TStatusForm::hideEvent(QHideEvent *event) {
    // Nothing is asked for a window nobody sees; a query under way ends by itself.
    timer_->stop();
    requestPending_ = false;
    QWidget::hideEvent(event);
}

bool TStatusForm::busy() const {
    return job_->Running();
}

void TStatusForm::StopWork() {
    timer_->stop();
    requestPending_ = false;
    job_->Cancel();
    job_->Wait();
}

void TStatusForm::Refresh() {
    Start(true);
}

void TStatusForm::Start(bool requested) {
    if (!ready_) return;
    if (busy()) {
        // The query under way ends first; asking on top of it would only queue behind it.
        requestPending_ = requestPending_ || requested;
        return;
    }
    timer_->stop();
    if (dialPending_ && dialPending_()) {
        // The driver sends nothing while a dial waits for its result, and refuses at once.
        status_->setText(
            QStringLiteral("Ждёт результат набора номера: состояние будет прочитано после него"));
        ArmTimer();
        return;
    }
    status_->setText(QStringLiteral("Обновление…"));
    const TTarvoHelp &binding = binding_;
    const std::uint32_t slot = slot_;
    BackgroundJob &job = *job_;
    job_->Start(
        [this, &binding, slot, &job, requested] {
            PhoneStatus status{};
            try {
                binding.CellObjectPhoneStatus(slot, status);
            } catch (...) {
                job.Post([this, requested, error = std::current_exception()] {
                    Failed(error, requested);
                });
                return;
            }
            job.Post([this, status] { Show(status); });
        },
        [this] { Finished(); });
    UpdateControls();
}

void TStatusForm::Show(const PhoneStatus &status) {
    const auto text = [](const char *field, std::size_t width) {
        return FromBridgeText(field, width);
    };
    SetValue(manufacturer_, Known(status, StatusFieldManufacturer),
             text(status.manufacturer, sizeof status.manufacturer));
    SetValue(model_, Known(status, StatusFieldModel), text(status.model, sizeof status.model));
    SetValue(revision_, Known(status, StatusFieldRevision),
             text(status.revision, sizeof status.revision));
    SetValue(imei_, Known(status, StatusFieldImei), text(status.imei, sizeof status.imei));
    SetValue(imsi_, Known(status, StatusFieldImsi), text(status.imsi, sizeof status.imsi));
    SetValue(ownNumber_, Known(status, StatusFieldOwnNumber),
             text(status.ownNumber, sizeof status.ownNumber));

    const bool signal = Known(status, StatusFieldSignal) && status.rssi >= 0 && status.rssi <= 31;
    SetValue(signal_, signal, SignalText(status.rssi, status.signalDbm));
    signalBar_->setValue(signal ? status.rssi : 0);
    signalBar_->setEnabled(signal);
    SetValue(bitErrorRate_, Known(status, StatusFieldBitErrorRate),
             QStringLiteral("%1 (0 — лучшее, 7 — худшее)").arg(status.bitErrorRate));
    SetValue(registration_, Known(status, StatusFieldRegistration),
             RegistrationText(status.registration));
    SetValue(
        operator_, Known(status, StatusFieldOperator),
        OperatorText(text(status.operatorName, sizeof status.operatorName), status.operatorFormat));
    SetValue(battery_, Known(status, StatusFieldBattery),
             BatteryText(status.batteryLevel, status.batteryCharging));
    status_->setText(QStringLiteral("Обновлено в %1").arg(Now()));
}

void TStatusForm::Failed(std::exception_ptr error, bool requested) {
    // What was shown stays: it is the last the phone said. A query the operator asked for
    // reports its refusal in the journal; the ones that come every few seconds would only
    // fill it.
    status_->setText(QStringLiteral("Телефон не дал состояния в %1").arg(Now()));
    if (requested) TarvoApplication::Instance()->HandleException(error);
}

void TStatusForm::Finished() {
    UpdateControls();
    if (requestPending_) {
        requestPending_ = false;
        Start(true);
        return;
    }
    ArmTimer();
}

void TStatusForm::ArmTimer() {
    if (ready_ && isVisible()) timer_->start(refreshMs_);
}

void TStatusForm::UpdateControls() {
    refreshButton_->setEnabled(ready_ && !busy());
    if (!ready_) status_->setText(QStringLiteral("Телефон не инициализирован"));
}
