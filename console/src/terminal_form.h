// The window "Терминал AT": a command line with its history (Up and Down) and, above it, the
// dialogue, each command with the phone's answer, refusals and silence marked. A command runs
// on a worker thread (BackgroundJob), so the main window goes on while the phone answers; one
// command at a time. The time it is given is the operator's, or by default its kind's (a
// network scan waits minutes); while it runs the window says so with the seconds gone, and
// "Отмена" or Esc ends it at once (TerminalCommand): the driver passes over its answer should
// it still come. Closing the window's console or releasing the slot cancels it too.
//
// A command the driver would refuse unsent is refused here with the reason, nothing sent. A
// command that changes what the driver relies on (echo, verbose or quiet results, the message
// format, the new-message indications, a reset to a profile, ...: DriverSettingsChanged) goes
// only after the operator has confirmed it, and the window then offers to initialise the
// phone again.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "terminal_command.h"
#include "terminal_text.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;
namespace tarvo::console {
class BackgroundJob;
class TTarvoHelp;
}  // namespace tarvo::console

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

    using TTarvoHelp = tarvo::console::TTarvoHelp;
    TTerminalForm(const TTarvoHelp &binding, std::uint32_t slot, Hooks hooks,
                  QWidget *parent = nullptr);
    ~TTerminalForm() override;  // cancels a command under way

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
    static constexpr int kTimeoutSeconds = tarvo::console::kTerminalTimeoutSeconds;
    // Commands kept for Up and Down.
    static constexpr std::size_t kHistoryMax = 100;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    using Kind = tarvo::console::DialogueKind;
    void BuildControls();
    void Write(const QString &line, Kind kind);
    void Remember(const QString &command);
    void StepHistory(int step);
    void UpdateControls();
    // The running state with the seconds gone, once a second.
    void ShowRunning();
    // Tells the driver to end the command cancelled, again until the worker has reached it.
    void TellDriver();
    tarvo::console::TerminalCommand::CancelInDriver CancelInDriver() const;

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
    QTimer *ticker_ = nullptr;
    std::unique_ptr<tarvo::console::BackgroundJob> job_;
    // The command under way, shared with its worker; none between commands.
    std::shared_ptr<tarvo::console::TerminalCommand> running_;
};
