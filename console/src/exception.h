// The console's base exception: every failure the console raises carries a message meant for
// the operator, in Russian, as it is to appear in the journal.
//
// An exception can be re-raised with an extended message and its class kept (HandleEx adds
// the context of each operation it passes through this way), so every class derived from
// Exception declares TARVO_EXCEPTION_CLASS in its body.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <memory>

class Exception : public std::exception {
  public:
    explicit Exception(QString message);

    const QString &Message() const noexcept { return message_; }
    // The message in UTF-8, for code that only knows std::exception.
    const char *what() const noexcept override;

    // A new exception of the same class as this one, carrying only the given message.
    virtual std::unique_ptr<Exception> CloneWithMessage(QString message) const;
    // Throws this exception as its own class (a copy of it).
    [[noreturn]] virtual void Raise() const;

  private:
    QString message_;
    QByteArray utf8_;
};

#define TARVO_EXCEPTION_CLASS(Class)                                              \
    std::unique_ptr<Exception> CloneWithMessage(QString message) const override { \
        return std::make_unique<Class>(std::move(message));                       \
    }                                                                             \
    [[noreturn]] void Raise() const override {                                    \
        throw *this;                                                              \
    }
