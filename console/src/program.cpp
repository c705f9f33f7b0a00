// TarvoTest: the test bench's console. Start, create the window (which loads the bridge and
// the driver), install the window's exception handler, run until the window is closed.
//
//   TarvoTest [--port PATH] [--screenshot FILE]
#include <QCommandLineParser>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>

#include "main_form.h"
#include "tarvo_application.h"

namespace {

// A console that cannot start says why before it ends. Without a screen (the offscreen
// platform) a message box would wait for a click nobody can give, so there it only prints.
void ReportStartFailure(const QString &message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
    QMessageBox::critical(nullptr, QGuiApplication::applicationDisplayName(), message);
}

}  // namespace

int main(int argc, char **argv) {
    TarvoApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TarvoTest"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Serial port to put into the port box."),
                                        QStringLiteral("PATH"));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of the window to FILE once it is shown, then quit."),
        QStringLiteral("FILE"));
    parser.addOption(portOption);
    parser.addOption(screenshotOption);
    parser.process(app);

    std::unique_ptr<TMainForm> form;
    try {
        form = std::make_unique<TMainForm>();
    } catch (const std::exception &e) {
        // The binding's messages are UTF-8, as everything the core says.
        ReportStartFailure(QString::fromUtf8(e.what()));
        return 1;
    }
    app.SetExceptionHandler([&form](const QString &message) { form->AppException(message); });

    if (parser.isSet(portOption)) form->SetPort(parser.value(portOption));
    form->show();

    int status = 0;
    if (parser.isSet(screenshotOption)) {
        const QString file = parser.value(screenshotOption);
        // Saved from the event loop, once the window has been laid out and painted.
        QTimer::singleShot(500, form.get(), [&form, &status, file] {
            if (!form->grab().save(file)) {
                std::fprintf(stderr, "cannot save %s\n", file.toLocal8Bit().constData());
                status = 1;
            }
            QCoreApplication::quit();
        });
    }
    const int loopStatus = app.exec();
    // The window goes (releasing the phone) before the application object does.
    app.SetExceptionHandler({});
    form.reset();
    return status != 0 ? status : loopStatus;
}
