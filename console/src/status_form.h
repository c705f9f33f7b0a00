// The window "Телефон и сеть": what the phone says of itself (maker, model, software revision,
// IMEI, IMSI, own number) and of its network (signal, bit error rate, registration, operator)
// and its battery, in words. Asking takes the phone up to a few seconds per field, so the
// query runs on a worker thread (BackgroundJob) and the main window never waits for it. While
// the window is on show it asks again every few seconds, the next query armed only when the
// last one is over, so queries never overlap.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "status_text.h"
#include "tarvo/tarvo.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
namespace tarvo::console {
class BackgroundJob;
class TTarvoHelp;
}  // namespace tarvo::console

class TStatusForm : public QWidget {
    Q_OBJECT
  public:
    using TTarvoHelp = tarvo::console::TTarvoHelp;
    // `dialPending` tells whether a dialled call waits for its result: the driver answers
    // nothing of the phone's status then, and the window waits for it without asking.
    TStatusForm(const TTarvoHelp &binding, std::uint32_t slot, std::function<bool()> dialPending,
                QWidget *parent = nullptr);
    ~TStatusForm() override;  // waits for a running query

    // How long after one query the next one starts while the window is on show.
    static constexpr int kRefreshMs = tarvo::console::kStatusRefreshMs;
    void SetRefreshInterval(int ms);

    // The slot is open: the phone can be asked. Asks at once when the window is on show.
    void SetReady(bool ready);
    // The operator's request: asks now, or once more after a query that runs. A refusal
    // reaches the journal, as the refusals of every other operation do.
    void Refresh();
    bool busy() const;
    // Returns once no query is under way, for a release of the slot.
    void StopWork();

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    void BuildControls();
    void Start(bool requested);
    void Show(const PhoneStatus &status);
    void Failed(std::exception_ptr error, bool requested);
    void Finished();
    void ArmTimer();
    void UpdateControls();

    const TTarvoHelp &binding_;
    const std::uint32_t slot_;
    std::function<bool()> dialPending_;
    bool ready_ = false;
    bool requestPending_ = false;
    int refreshMs_ = kRefreshMs;

    // The values, in the order of the core's StatusFields.
    std::vector<QLabel *> values_;
    QProgressBar *signalBar_ = nullptr;
    QLabel *status_ = nullptr;
    QPushButton *refreshButton_ = nullptr;
    QTimer *timer_ = nullptr;
    std::unique_ptr<tarvo::console::BackgroundJob> job_;
};
