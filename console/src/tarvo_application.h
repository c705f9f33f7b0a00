// The console's application object. It is the application-wide exception handler: an
// exception that escapes an event handler is handed to the installed handler (the main
// window's AppException) instead of ending the program. It also puts Qt's own texts (dialogs,
// message-box buttons) into Russian, the language of the form.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

class TarvoApplication : public QApplication {
    Q_OBJECT
  public:
    using Handler = std::function<void(const QString &message)>;

    TarvoApplication(int &argc, char **argv);
    ~TarvoApplication() override;

    static TarvoApplication *Instance();

    // Installs the handler that receives the message of every exception nobody caught.
    // Until one is installed, messages go to standard error.
    void SetExceptionHandler(Handler handler);

    // Hands the exception `error` (an Exception or a std::exception) to the handler. Other
    // exceptions are raised again: nothing can be said about them.
    void HandleException(std::exception_ptr error);

    bool notify(QObject *receiver, QEvent *event) override;

  private:
    Handler handler_;
};

// Runs `body` and hands whatever it raises to the application-wide handler, so that an
// exception never has to unwind through Qt's own frames. Used for every handler the window
// connects to a signal.
template <typename Body>
void Guarded(Body &&body) {
    try {
        body();
    } catch (...) {
        TarvoApplication::Instance()->HandleException(std::current_exception());
    }
}
