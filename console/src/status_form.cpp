/*
 * Shows the phone's status fields and keeps them fresh with one background query after another.
 * Start is the single way into a query: the timer, SetReady, showEvent and the operator's Refresh
 * all lead there. The worker asks the binding and posts Show or Failed to the window's thread;
 * Finished then runs a remembered request or arms the single-shot timer. The flags ready_ and
 * requestPending_ decide whether anything follows a query that ends.
 */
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

#include "qt_job.h"
#include "qt_text.h"
#include "status_text.h"
#include "tarvo_application.h"
#include "tarvo_help.h"
#include "terminal_text.h"

namespace {

QString Now() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

// The value labels' names, for tools and tests, in the order of the core's StatusFields.
constexpr const char *kValueNames[] = {
    "ManufacturerValue", "ModelValue",     "RevisionValue", "ImeiValue",
    "ImsiValue",         "OwnNumberValue", "SignalValue",   "BitErrorRateValue",
    "RegistrationValue", "OperatorValue",  "BatteryValue"};
// The position of SignalValue above; BuildControls gives this field the bar, so the two must move
// together.
constexpr std::size_t kSignalField = 6;

}  // namespace

TStatusForm::TStatusForm(const TTarvoHelp &binding, std::uint32_t slot,
                         std::function<bool()> dialPending, QWidget *parent)
    : QWidget(parent, Qt::Window),
      binding_(binding),
      slot_(slot),
      dialPending_(std::move(dialPending)) {
    setObjectName(QStringLiteral("PhoneStatusForm"));
    setWindowTitle(QStringLiteral("Телефон и сеть"));
    // Made before UpdateControls runs, which asks busy() and so dereferences the job.
    job_ = NewBackgroundJob(this);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { Start(false); });
    BuildControls();
    resize(460, sizeHint().height());
    UpdateControls();
}

TStatusForm::~TStatusForm() {
    job_.reset();  // waits, before the controls its posts would touch go
}

void TStatusForm::BuildControls() {
    auto *form = new QFormLayout;
    const std::vector<tarvo::console::StatusField> fields = tarvo::console::StatusLabels();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto *value = new QLabel(ToQString(fields[i].value), this);
        // Names go by position: a field added to StatusLabels needs its name at the same place in
        // kValueNames.
        value->setObjectName(QLatin1String(kValueNames[i]));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        values_.push_back(value);
        if (i != kSignalField) {
            form->addRow(ToQString(fields[i].label), value);
            continue;
        }
        signalBar_ = new QProgressBar(this);
        signalBar_->setObjectName(QStringLiteral("SignalBar"));
        // Show passes the level on unchanged, and QProgressBar ignores a value outside its range.
        signalBar_->setRange(0, 31);
        signalBar_->setValue(0);
        signalBar_->setTextVisible(false);
        signalBar_->setMaximumHeight(14);
        signalBar_->setEnabled(false);
        auto *signalRow = new QVBoxLayout;
        signalRow->setSpacing(2);
        signalRow->addWidget(signalBar_);
        signalRow->addWidget(value);
        form->addRow(ToQString(fields[i].label), signalRow);
    }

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
    // A running query is not cancelled; when it ends, Start and ArmTimer both see ready_ false and
    // nothing follows.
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
    // Finished starts a pending request without asking whether the window is visible, so it is
    // dropped here.
    requestPending_ = false;
    QWidget::hideEvent(event);
}

bool TStatusForm::busy() const {
    return job_->Running();
}

void TStatusForm::StopWork() {
    timer_->stop();
    // Cleared before the wait, so that Finished does not start another query after it.
    requestPending_ = false;
    job_->Cancel();
    job_->Wait();
}

void TStatusForm::Refresh() {
    Start(true);
}

// `requested` marks the operator's own query; only the failure of such a query is passed to the
// exception handler.
void TStatusForm::Start(bool requested) {
    if (!ready_) return;
    // An automatic query is dropped here; any number of operator requests become one further
    // query, started by Finished.
    if (busy()) {
        // The query under way ends first; asking on top of it would only queue behind it.
        requestPending_ = requestPending_ || requested;
        return;
    }
    timer_->stop();
    // An empty dialPending_ counts as no dial. While a dial waits, the armed timer tries again
    // later as an automatic query, even if the operator asked.
    if (dialPending_ && dialPending_()) {
        // The driver sends nothing while a dial waits for its result, and refuses at once.
        status_->setText(ToQString(tarvo::console::kStatusWaitsForDial));
        ArmTimer();
        return;
    }
    status_->setText(ToQString(tarvo::console::kStatusAsking));
    // The worker gets a reference to the binding and a copy of the slot, and touches no widget
    // itself; the binding must outlive the job.
    const TTarvoHelp &binding = binding_;
    const std::uint32_t slot = slot_;
    BackgroundJob &job = *job_;
    job_->Start(
        [this, &binding, slot, &job, requested] {
            PhoneStatus status{};
            try {
                binding.CellObjectPhoneStatus(slot, status);
            } catch (...) {
                // The exception_ptr keeps the exception alive after this handler ends, until the
                // post runs.
                job.Post([this, requested, error = std::current_exception()] {
                    Failed(error, requested);
                });
                return;
            }
            // status is copied, because the worker's own is gone when the post runs.
            job.Post([this, status] { Show(status); });
        },
        [this] { Finished(); });
    UpdateControls();
}

void TStatusForm::Show(const PhoneStatus &status) {
    int signalLevel = -1;
    const std::vector<tarvo::console::StatusField> fields =
        tarvo::console::StatusFields(status, signalLevel);
    for (std::size_t i = 0; i < fields.size() && i < values_.size(); ++i) {
        // A value the phone did not give reads "неизвестно", greyed.
        values_[i]->setText(ToQString(fields[i].value));
        values_[i]->setEnabled(fields[i].known);
    }
    // An unknown level, -1, shows as an empty greyed bar, while a true 0 is empty but enabled.
    signalBar_->setValue(signalLevel >= 0 ? signalLevel : 0);
    signalBar_->setEnabled(signalLevel >= 0);
    status_->setText(ToQString(tarvo::console::StatusUpdatedText(ToUtf8(Now()))));
}

void TStatusForm::Failed(std::exception_ptr error, bool requested) {
    // What was shown stays: it is the last the phone said. A query the operator asked for
    // reports its refusal in the journal; the ones that come every few seconds would only
    // fill it.
    status_->setText(ToQString(tarvo::console::StatusRefusedText(ToUtf8(Now()))));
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
    // A hidden or unready window arms nothing; showEvent or SetReady starts the chain again.
    if (ready_ && isVisible()) timer_->start(refreshMs_);
}

void TStatusForm::UpdateControls() {
    refreshButton_->setEnabled(ready_ && !busy());
    if (!ready_) status_->setText(ToQString(tarvo::console::kNotInitializedState));
}
