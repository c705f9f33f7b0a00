/*
 * Holds, copies and rethrows the operator's message, and gets it back out of an exception_ptr by
 * rethrowing and catching.
 */
#include "exception.h"

#include <utility>

namespace tarvo::console {

Exception::Exception(std::string message) : message_(std::move(message)) {}

std::unique_ptr<Exception> Exception::CloneWithMessage(std::string message) const {
    return std::make_unique<Exception>(std::move(message));
}

void Exception::Raise() const {
    // Throws by static type: without its own override, a derived class would arrive as a plain
    // Exception.
    throw *this;
}

std::string ExceptionMessage(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return e.what();
    }
}

}  // namespace tarvo::console
