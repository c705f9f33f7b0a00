// A real ser2net serving a terminal on the loopback address, for the tests of phones on other
// machines; a server of our own that accepts connections and then says nothing; and a telnet
// server of our own in front of a terminal, which also sends what a test tells it to.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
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

// Serves a terminal to one client at a time on 127.0.0.1, speaking telnet as an RFC 2217 server
// does in the plainest way: it takes the serial-port options (IAC DO 44 at once), passes the
// client's data to the terminal and the terminal's to the client (255 doubled), takes the
// client's telnet commands out and keeps them, and answers nothing else. Bytes of the test's
// go to the client as they stand, never inside a doubled 255: the commands of a faulty or a
// hostile server.
class TelnetRelay {
  public:
    // prelude goes to each client after IAC DO 44, before anything of the terminal's.
    TelnetRelay(const std::string &device, std::string prelude = {});
    ~TelnetRelay();
    TelnetRelay(const TelnetRelay &) = delete;
    TelnetRelay &operator=(const TelnetRelay &) = delete;

    bool ok() const { return port_ != 0; }
    std::string url() const;  // "rfc2217://127.0.0.1:PORT"
    // Sends bytes to the client as they stand; false when no client is there.
    bool send(const std::string &bytes);
    // The telnet commands the client has sent so far, IAC and all, in order.
    std::string commands() const;

  private:
    void Serve();
    void FromClient(const char *bytes, size_t count);

    std::string device_;
    std::string prelude_;
    int listener_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    mutable std::mutex mutex_;
    int client_ = -1;       // guarded by mutex_ for writes
    int terminal_ = -1;     // the relay thread's
    std::string commands_;  // guarded by mutex_
    // The client's stream: where its telnet parser stands.
    enum class From : uint8_t { Data, Iac, Option, Sub, SubIac } from_ = From::Data;
    std::thread thread_;
};

}  // namespace tarvo::test
