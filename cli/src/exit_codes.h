// The exit status of every command, and the exception that carries one out of a command.
#pragma once

#include <stdexcept>
#include <string>

namespace tarvo::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitRefused = 1,       // the phone refused or failed the operation
    kExitBadInput = 2,      // bad arguments or input; nothing was sent
    kExitPort = 3,          // the port cannot be opened
    kExitTimedOut = 4,      // a wait timed out
    kExitInterrupted = 130  // SIGINT or SIGTERM
};

// Ends the command with `code`; main prints the message on standard error.
class Failure : public std::runtime_error {
  public:
    Failure(int code, const std::string &message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

}  // namespace tarvo::cli
