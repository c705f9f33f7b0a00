// The console's error convention: an exception that leaves an operation of an object gets
// "|<unit>.<class>.<operation>" appended to its message, so the journal shows the path the
// failure took, the innermost operation first.
#pragma once

#include <memory>
#include <string>

#include "exception.h"

namespace tarvo::console {

// A new exception of the same class as `exception`, whose message is the old one followed by
// "|", the unit name, "." and the operation text (class name + "." + operation name).
std::unique_ptr<Exception> AddExceptionContext(const Exception &exception,
                                               const std::string &unitName,
                                               const std::string &operationText);

// For use inside a catch block: raises the exception being handled again with the context
// appended. A std::exception that is not an Exception becomes an Exception carrying its
// what() text; anything else is raised again unchanged.
[[noreturn]] void RaiseWithContext(const std::string &unitName, const std::string &operationText);

}  // namespace tarvo::console
