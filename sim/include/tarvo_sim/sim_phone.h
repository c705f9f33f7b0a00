// A simulated GSM phone on a pseudo-terminal, for tests and for running the console without a
// modem. It is deliberately independent of the driver: it has its own AT dialogue and its own
// small PDU codec, so that a fault in the driver's code is not mirrored here unseen.
//
// The phone owns a pseudo-terminal. devicePath() names its slave side; a client (the driver)
// opens that path like a serial port. One thread reads what the client writes, records it,
// splits it into command lines at "\r" and answers each line: first by the scripted rules
// (answer(), silence()), newest first, then by the built-in phone model. Unknown commands
// answer "\r\nERROR\r\n".
//
// All member functions may be called from any thread. Answers are written by the phone's own
// thread; send() and sendChunks() write on the caller's thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::sim {

struct Options {
    // Echo every received byte back, as a phone does before "ATE0". ATE0/ATE1 in a command
    // line switch it, ATZ restores this setting.
    bool echo = false;
    // Pause between the end of a command line and the first byte of its answer.
    int answerDelayMs = 0;
};

class SimPhone {
  public:
    explicit SimPhone(Options options = {});
    ~SimPhone();  // stops and joins the phone's thread, closes the pseudo-terminal

    SimPhone(const SimPhone &) = delete;
    SimPhone &operator=(const SimPhone &) = delete;

    // Path of the pseudo-terminal's slave side, e.g. "/dev/pts/7".
    const std::string &devicePath() const;

    // Scripted answers override the phone model. pattern is a command line without its "\r";
    // a trailing '*' matches every line that starts with the rest. Each chunk is one write()
    // to the line, `gap` apart. An empty chunk list means silence. The newest matching rule
    // wins.
    void answer(std::string pattern, std::vector<std::string> chunks,
                std::chrono::milliseconds gap = {});
    void silence(std::string pattern);  // answer(pattern, {})
    void setSilent(bool silent);        // answer nothing at all: a dead phone

    std::string received() const;               // every byte the client wrote since the last clear
    void clearReceived();                       // also forgets commands()
    std::vector<std::string> commands() const;  // complete command lines, without "\r"
    // True as soon as received() contains needle; false when timeout passes first.
    bool waitFor(std::string_view needle, std::chrono::milliseconds timeout) const;

    void send(std::string_view bytes);  // unsolicited output in one write
    void sendChunks(std::vector<std::string> chunks, std::chrono::milliseconds gap);

    // The far end goes away: closes the master side and the phone's own slave descriptor, so
    // the client's reads fail or see end of file. Nothing is answered afterwards.
    void hangUp();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo::sim
