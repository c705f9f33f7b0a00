#include "tarvo_application.h"

#include <cstdio>
#include <utility>

#include "exception.h"

TarvoApplication::TarvoApplication(int &argc, char **argv) : QApplication(argc, argv) {}

TarvoApplication::~TarvoApplication() = default;

TarvoApplication *TarvoApplication::Instance() {
    return static_cast<TarvoApplication *>(QCoreApplication::instance());
}

void TarvoApplication::SetExceptionHandler(Handler handler) {
    handler_ = std::move(handler);
}

void TarvoApplication::HandleException(std::exception_ptr error) {
    QString message;
    try {
        std::rethrow_exception(std::move(error));
    } catch (const Exception &e) {
        message = e.Message();
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    }
    if (handler_) {
        handler_(message);
    } else {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
}

bool TarvoApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
    }
    return false;
}
