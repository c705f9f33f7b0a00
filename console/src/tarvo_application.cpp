/*
 * Sets up a Russian locale and Qt translation, then gathers escaped exceptions in one place. Both
 * notify and Guarded end in HandleException, which turns the exception into text for the stored
 * handler, or for standard error while none is set.
 */
#include "tarvo_application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <utility>

#include "exception.h"
#include "qt_text.h"

TarvoApplication::TarvoApplication(int &argc, char **argv) : QApplication(argc, argv) {
    // The form speaks Russian whatever the desktop's language, so Qt's own dialogs and
    // buttons do too. Without the translations installed they stay in English.
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);
    // installTranslator takes no ownership, so the application, as parent, keeps the translator
    // alive and frees it.
    auto *translator = new QTranslator(this);
    if (translator->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installTranslator(translator);
    } else {
        std::fprintf(stderr,
                     "Qt's Russian translations (qtbase_ru.qm) are missing; Qt's own "
                     "dialogs will be in English.\n");
        delete translator;
    }
}

TarvoApplication::~TarvoApplication() = default;

TarvoApplication *TarvoApplication::Instance() {
    // The cast is unchecked: the process's application object must be a TarvoApplication. Before
    // one exists the result is null.
    return static_cast<TarvoApplication *>(QCoreApplication::instance());
}

void TarvoApplication::SetExceptionHandler(Handler handler) {
    handler_ = std::move(handler);
}

void TarvoApplication::HandleException(std::exception_ptr error) {
    const QString message = ToQString(tarvo::console::ExceptionMessage(error));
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
    // Reached only after HandleException returns; false tells Qt the event was not handled.
    return false;
}
