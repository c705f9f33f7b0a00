// The window "Терминал AT": a command line with its history (Up and Down) and, above it, the
// dialogue, each command with the phone's answer, refusals and silence marked. A command runs
// on a worker thread (BackgroundJob), so the main window goes on while the phone answers; one
// command at a time. The time it is given is the operator's, or by default its kind's (a
// network scan waits minutes: AnswerTimeoutMs); while it runs the window says so with the time
// gone, and "Отмена" or Esc ends it at once (the driver passes over its answer should it still
// come).
//
// A command the driver would refuse unsent is refused here with the reason, nothing sent. A
// command that changes what the driver relies on (echo, verbose or quiet results, the message
// format, the new-message indications, a reset to a profile, ...: DriverSettingsChanged) goes
// only after the operator has confirmed it, and the window then offers to initialise the
// phone again.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class BackgroundJob;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class TTarvoHelp;

class TTerminalForm : public QWidget {
    Q_OBJECT
  public:
    // What the main window lends the terminal.
    struct Hooks {
        // Whether a dialled call waits for its result: the driver sends no command then.
        std::function<bool()> dialPending;
        // Initialises the phone again as the main window does; true when that succeeded.
        std::function<bool()> reinitialize;
    };

    TTerminalForm(const TTarvoHelp &binding, std::uint32_t slot, Hooks hooks,
                  QWidget *parent = nullptr);
    ~TTerminalForm() override;  // waits for a command under way

    // The slot is open: commands can be sent.
    void SetReady(bool ready);
    // Sends the command line's text (Enter): refused with the reason, asked about, or sent.
    void Send();
    // The offer after a command that changed the driver's settings.
    void Reinitialize();
    bool busy() const;
    // Ends the command under way at once (Esc, "Отмена").
    void Cancel();
    // Returns once no command is under way, for a release of the slot: one under way is
    // cancelled, not waited for.
    void StopWork();

    // How long the phone may stay silent before each byte of its answer, by default: this, or
    // more for commands that wait for the network.
    static constexpr int kTimeoutSeconds = 5;
    // Commands kept for Up and Down.
    static constexpr std::size_t kHistoryMax = 100;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    enum class Kind { Command, Answer, Refusal, Note };
    void BuildControls();
    void Write(const QString &line, Kind kind);
    void Remember(const QString &command);
    void StepHistory(int step);
    void UpdateControls();
    // The running state with the time gone, once a second.
    void ShowRunning();
    // Asks the driver to end the command until it has been told (the worker may not have
    // reached the driver yet).
    void TryCancel();

    const TTarvoHelp &binding_;
    const std::uint32_t slot_;
    Hooks hooks_;
    bool ready_ = false;

    std::vector<QString> history_;
    std::size_t historyAt_ = 0;  // history_.size(): the line being typed
    QString draft_;              // the line being typed, while the history is shown

    QPlainTextEdit *dialogue_ = nullptr;
    QLineEdit *commandEdit_ = nullptr;
    QPushButton *sendButton_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    QSpinBox *timeoutBox_ = nullptr;
    QLabel *state_ = nullptr;
    QFrame *reinitBar_ = nullptr;
    QLabel *reinitText_ = nullptr;
    QPushButton *reinitButton_ = nullptr;
    BackgroundJob *job_ = nullptr;

    // The command under way.
    QString runningCommand_;
    int runningTimeoutSeconds_ = 0;
    QElapsedTimer runningSince_;
    QTimer *ticker_ = nullptr;
    bool cancelWanted_ = false;
    qint64 cancelledAfterSeconds_ = 0;  // when the operator cancelled it
    // The worker has returned from the binding: nothing of it needs cancelling any more.
    std::atomic<bool> returned_{true};
};
