// The console's base exception: every failure the console raises carries a message meant for
// the operator, in Russian (UTF-8), as it is to appear in the journal.
//
// An exception can be re-raised with an extended message and its class kept (HandleEx adds
// the context of each operation it passes through this way), so every class derived from
// Exception declares TARVO_EXCEPTION_CLASS in its body.
#pragma once

#include <exception>
#include <memory>
#include <string>

namespace tarvo::console {

class Exception : public std::exception {
  public:
    explicit Exception(std::string message);

    const std::string &Message() const noexcept { return message_; }
    const char *what() const noexcept override { return message_.c_str(); }

    // A new exception of the same class as this one, carrying only the given message.
    virtual std::unique_ptr<Exception> CloneWithMessage(std::string message) const;
    // Throws this exception as its own class (a copy of it).
    [[noreturn]] virtual void Raise() const;

  private:
    std::string message_;
};

#define TARVO_EXCEPTION_CLASS(Class)                                                   \
    std::unique_ptr<::tarvo::console::Exception> CloneWithMessage(std::string message) \
        const override {                                                               \
        return std::make_unique<Class>(std::move(message));                            \
    }                                                                                  \
    [[noreturn]] void Raise() const override {                                         \
        throw *this;                                                                   \
    }

// The message of the exception `error` for the operator: an Exception's message, or a
// standard exception's what(). Anything else is raised again: nothing can be said about it.
std::string ExceptionMessage(const std::exception_ptr &error);

}  // namespace tarvo::console
