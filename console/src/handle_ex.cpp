#include "handle_ex.h"

#include <exception>

std::unique_ptr<Exception> AddExceptionContext(const Exception &exception, const QString &unitName,
                                               const QString &operationText) {
    return exception.CloneWithMessage(exception.Message() + QLatin1Char('|') + unitName +
                                      QLatin1Char('.') + operationText);
}

void RaiseWithContext(const QString &unitName, const QString &operationText) {
    try {
        throw;
    } catch (const Exception &e) {
        AddExceptionContext(e, unitName, operationText)->Raise();
    } catch (const std::exception &e) {
        // C++ has no way to re-create an arbitrary exception class with a new message; the
        // operator still gets the text and the context.
        AddExceptionContext(Exception(QString::fromLocal8Bit(e.what())), unitName, operationText)
            ->Raise();
    } catch (...) {
    }
    // Neither: nothing can be added to it, so it goes on as it was.
    throw;
}
