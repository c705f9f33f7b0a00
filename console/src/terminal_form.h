// The window "Терминал AT": a command line with its history (Up and Down) and, above it, the
// dialogue, each command with the phone's answer, refusals and silence marked. A command runs
// on a worker thread (BackgroundJob), so the main window goes on while the phone answers; one
// command at a time.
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

#include "terminal_text.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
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
    ~TTerminalForm() override;  // waits for a command under way

    // The slot is open: commands can be sent.
    void SetReady(bool ready);
    // Sends the command line's text (Enter): refused with the reason, asked about, or sent.
    void Send();
    // The offer after a command that changed the driver's settings.
    void Reinitialize();
    bool busy() const;
    // Returns once no command is under way, for a release of the slot.
    void StopWork();

    // How long the phone may stay silent before each byte of its answer, at first.
    static constexpr int kTimeoutSeconds = tarvo::console::kTerminalTimeoutSeconds;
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
    QSpinBox *timeoutBox_ = nullptr;
    QLabel *state_ = nullptr;
    QFrame *reinitBar_ = nullptr;
    QLabel *reinitText_ = nullptr;
    QPushButton *reinitButton_ = nullptr;
    std::unique_ptr<tarvo::console::BackgroundJob> job_;
};
