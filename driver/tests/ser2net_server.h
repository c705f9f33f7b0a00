// A real ser2net serving a terminal on the loopback address, for the tests of phones on other
// machines; and a server of our own that accepts connections and then says nothing.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace tarvo::test {

// A TCP port of the loopback address that nothing listens on (as far as can be known).
int FreeTcpPort();

// True once something accepts connections on 127.0.0.1:port, false after the timeout.
bool WaitForListener(int port, std::chrono::milliseconds timeout);

class Ser2net {
  public:
    // Serves device on 127.0.0.1 at a free port, with RFC 2217 or as raw TCP. ok() tells
    // whether it runs; installed() whether the program is there at all.
    Ser2net(const std::string &device, bool rfc2217);
    ~Ser2net();
    Ser2net(const Ser2net &) = delete;
    Ser2net &operator=(const Ser2net &) = delete;

    static bool installed();
    bool ok() const { return ok_; }
    int port() const { return port_; }
    // "rfc2217://127.0.0.1:PORT" or "tcp://127.0.0.1:PORT".
    std::string url() const;
    // Ends the server at once, as a machine switched off ends it for its clients.
    void stop();

  private:
    bool rfc2217_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool ok_ = false;
};

// Accepts every connection, reads what comes and never answers.
class SilentServer {
  public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;
    int port() const { return port_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace tarvo::test
