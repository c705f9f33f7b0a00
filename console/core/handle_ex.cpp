#include "handle_ex.h"

#include <exception>

namespace tarvo::console {

std::unique_ptr<Exception> AddExceptionContext(const Exception &exception,
                                               const std::string &unitName,
                                               const std::string &operationText) {
    return exception.CloneWithMessage(exception.Message() + "|" + unitName + "." + operationText);
}

void RaiseWithContext(const std::string &unitName, const std::string &operationText) {
    try {
        throw;
    } catch (const Exception &e) {
        AddExceptionContext(e, unitName, operationText)->Raise();
    } catch (const std::exception &e) {
        // C++ has no way to re-create an arbitrary exception class with a new message; the
        // operator still gets the text and the context.
        AddExceptionContext(Exception(e.what()), unitName, operationText)->Raise();
    } catch (...) {
    }
    // Neither: nothing can be added to it, so it goes on as it was.
    throw;
}

}  // namespace tarvo::console
