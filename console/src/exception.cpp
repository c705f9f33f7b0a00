/*
 * Keeps a UTF-8 copy beside the message, so that what() can return a pointer that outlives the
 * call.
 */
#include "exception.h"

#include <utility>

// message_ must stay declared before utf8_, which reads it.
Exception::Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

const char *Exception::what() const noexcept {
    return utf8_.constData();
}

std::unique_ptr<Exception> Exception::CloneWithMessage(QString message) const {
    return std::make_unique<Exception>(std::move(message));
}

void Exception::Raise() const {
    throw *this;
}
