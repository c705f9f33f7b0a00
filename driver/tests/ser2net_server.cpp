/*
 * Gives tests the far end of a networked serial port: a spawned ser2net process, a listener that
 * reads and stays mute, and a telnet relay in front of a terminal. Each uses a loopback port
 * picked by the kernel, so no fixed number can collide. The two in-process servers run one thread
 * around poll(); their destructors write a byte to a stop pipe, join the thread and then close the
 * descriptors. In the relay, client bytes pass through a telnet parser to the terminal, and
 * terminal bytes return with 255 doubled. A mutex covers the client socket and the kept commands,
 * which callers share with the relay thread.
 */
#include "ser2net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char **environ;

namespace tarvo::test {
namespace {

using Clock = std::chrono::steady_clock;

// Port 0 is a valid argument: bind() then has the kernel choose a free port, which getsockname()
// reads back.
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Tries fixed directories in order and ignores PATH, so a copy in /usr/sbin wins over one in
// /usr/local/sbin. An empty string means not found.
std::string FindProgram(const char *name) {
    for (const char *dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// Listens on a free port of the loopback address; returns the socket and sets port, or -1.
int Listen(int &port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // The order matters: getsockname() can tell the chosen port only after bind(). On failure port
    // keeps its old value; on success the caller owns the descriptor.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Writes all of bytes to a blocking descriptor; false when it is gone.
bool WriteAll(int fd, const char *bytes, size_t count) {
    // send() may take only part: of 10 bytes it may take 4, and the next round offers the other 6.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test process. A send time-out set on the socket also ends the loop with false.
    while (count > 0) {
        const ssize_t n = ::send(fd, bytes, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

constexpr char kIac = '\xFF';

}  // namespace

int FreeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

bool WaitForListener(int port, std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    // The test comes last, so even a zero timeout makes one attempt. Each attempt needs a fresh
    // socket, and a successful one counts as a real connection for the server.
    do {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(port);
        const bool connected =
            ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < until);
    return false;
}

bool Ser2net::installed() {
    return !FindProgram("ser2net").empty();
}

Ser2net::Ser2net(const std::string &device, bool rfc2217) : rfc2217_(rfc2217) {
    const std::string program = FindProgram("ser2net");
    if (program.empty()) return;
    port_ = FreeTcpPort();
    // One connection of YAML, '#' standing for the line ends.
    const std::string config =
        "connection: &phone#  accepter: " + std::string(rfc2217 ? "telnet(rfc2217)," : "") +
        "tcp,127.0.0.1," + std::to_string(port_) + "#  connector: serialdev," + device +
        ",115200n81,local";
    std::vector<std::string> args = {program, "-n", "-Y", config};
    std::vector<char *> argv;
    // The pointers lead into the strings of args, so args must stay unchanged until posix_spawn()
    // has returned.
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned =
        ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn() returns the error number itself. Resetting pid_ keeps stop() from signalling a
    // process that was never started.
    if (spawned != 0) {
        pid_ = -1;
        return;
    }
    // Only the port is watched, not the process: if ser2net exits at once, this still waits out
    // the five seconds and leaves ok_ false.
    ok_ = WaitForListener(port_, std::chrono::seconds(5));
    // ser2net opens the device for each connection; the probe above was one of them, and it
    // lets go of it a moment after the probe's close.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

Ser2net::~Ser2net() {
    stop();
}

std::string Ser2net::url() const {
    return std::string(rfc2217_ ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port_);
}

void Ser2net::stop() {
    // kill() takes 0 and negative numbers as process groups or as every process it may signal, so
    // they must not reach it. The guard also makes a second call harmless, such as the
    // destructor's after a test's own stop(). waitpid() leaves no zombie and returns only when the
    // process has ended.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

SilentServer::SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe2(stop_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] {
        std::vector<int> clients;
        for (;;) {
            // The list is rebuilt each round, with the stop pipe at 0, the listener at 1 and
            // clients from 2 on; the code below relies on these positions.
            std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (int client : clients) fds.push_back({client, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents != 0) break;
            // Collects the clients that remain, then replaces the old list. A client accepted in
            // this round is added after the loop, since fds has no entry for it yet.
            std::vector<int> open;
            for (size_t i = 2; i < fds.size(); ++i) {
                char bytes[256];
                if (fds[i].revents != 0 && ::read(fds[i].fd, bytes, sizeof bytes) <= 0) {
                    ::close(fds[i].fd);  // the client has gone
                    continue;
                }
                open.push_back(fds[i].fd);
            }
            if (fds[1].revents != 0) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) open.push_back(client);
            }
            clients.swap(open);
        }
        for (int client : clients) ::close(client);
    });
}

SilentServer::~SilentServer() {
    // The thread must have ended before the descriptors are closed, or it could poll numbers
    // already reused elsewhere. Without a thread there is nobody to wake.
    if (thread_.joinable()) {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
    }
    ::close(stop_[0]);
    ::close(stop_[1]);
    ::close(listener_);
}

TelnetRelay::TelnetRelay(const std::string &device, std::string prelude)
    : device_(device), prelude_(std::move(prelude)) {
    listener_ = Listen(port_);
    if (listener_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
        // ok() tests the port, so a failed pipe has to clear the port that Listen() has already
        // set.
        port_ = 0;
        return;
    }
    thread_ = std::thread([this] { Serve(); });
}

TelnetRelay::~TelnetRelay() {
    if (thread_.joinable()) {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
    }
    for (int fd : {stop_[0], stop_[1], listener_, client_, terminal_}) {
        if (fd >= 0) ::close(fd);
    }
}

std::string TelnetRelay::url() const {
    return "rfc2217://127.0.0.1:" + std::to_string(port_);
}

bool TelnetRelay::send(const std::string &bytes) {
    // Holding the lock for the whole write keeps these bytes from landing in the middle of a block
    // that the relay thread is sending.
    std::lock_guard lock(mutex_);
    return client_ >= 0 && WriteAll(client_, bytes.data(), bytes.size());
}

std::string TelnetRelay::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

// Splits the client's stream into terminal data and telnet commands. The state lives in from_, so
// a command cut in two by separate reads is still recognised. For example, 'A' 255 255 'B' sends
// 'A' 255 'B' to the terminal and keeps no command, while 255 253 44 sends nothing and keeps all
// three bytes.
void TelnetRelay::FromClient(const char *bytes, size_t count) {
    std::string data;
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < count; ++i) {
        const char byte = bytes[i];
        // Where char is signed, 251 would read as -5 and fail the numeric comparisons below.
        const auto code = static_cast<uint8_t>(byte);
        if (from_ != From::Data || byte == kIac) {
            // The first 255 is kept before its meaning is known; a second one right after it is
            // not kept, and the Iac case then takes the first back out.
            if (!(from_ == From::Iac && byte == kIac)) commands_ += byte;
        }
        switch (from_) {
            case From::Data:
                if (byte == kIac) {
                    from_ = From::Iac;
                } else {
                    data += byte;
                }
                break;
            case From::Iac:
                if (byte == kIac) {
                    commands_.pop_back();  // a data byte 255, not a command
                    data += byte;
                    from_ = From::Data;
                } else if (code >= 251) {  // WILL, WONT, DO, DONT
                    from_ = From::Option;
                } else if (code == 250) {  // SB
                    from_ = From::Sub;
                } else {
                    from_ = From::Data;
                }
                break;
            case From::Option:
                from_ = From::Data;
                break;
            case From::Sub:
                if (byte == kIac) from_ = From::SubIac;
                break;
            case From::SubIac:
                // Inside a subnegotiation only 255 240 ends it. A doubled 255 returns to Sub, and
                // both its bytes stay in commands_.
                from_ = code == 240 ? From::Data : From::Sub;  // SE
                break;
        }
    }
    // With no terminal open the data is dropped, but commands are still recorded.
    if (!data.empty() && terminal_ >= 0) (void)!::write(terminal_, data.data(), data.size());
}

void TelnetRelay::Serve() {
    for (;;) {
        std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        if (client_ >= 0) fds.push_back({client_, POLLIN, 0});
        if (terminal_ >= 0) fds.push_back({terminal_, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents != 0) return;
        char bytes[4096];
        if (fds[1].revents != 0) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            if (client_ >= 0) {  // one client at a time
                ::close(client);
                continue;
            }
            terminal_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (terminal_ >= 0) {
                termios raw{};
                ::tcgetattr(terminal_, &raw);
                ::cfmakeraw(&raw);
                ::tcsetattr(terminal_, TCSANOW, &raw);
            }
            // A client that stops reading holds the relay up for a second at most.
            const timeval patience{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
            // client_ is set and the opening sent under one lock, so a send() from the test cannot
            // get ahead of IAC DO 44 and the prelude. The parser restarts for each client, while
            // commands_ keeps what earlier clients sent.
            std::lock_guard lock(mutex_);
            client_ = client;
            from_ = From::Data;
            const std::string opening = std::string{kIac, '\xFD', 44} + prelude_;  // DO 44
            WriteAll(client_, opening.data(), opening.size());
            // fds was built before this client came, so a new round must build it again.
            continue;
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, bytes, sizeof bytes);
            if (fds[i].fd == terminal_) {
                if (n <= 0) {  // the phone has hung up: nothing more comes from it
                    ::close(terminal_);
                    terminal_ = -1;
                    break;
                }
                std::string escaped;
                for (ssize_t k = 0; k < n; ++k) {
                    escaped += bytes[k];
                    if (bytes[k] == kIac) escaped += kIac;
                }
                // The doubled bytes go out as one block under the lock; otherwise the test's bytes
                // could fall between the two halves of a 255.
                std::lock_guard lock(mutex_);
                if (client_ >= 0) WriteAll(client_, escaped.data(), escaped.size());
            } else if (n > 0) {
                FromClient(bytes, static_cast<size_t>(n));
            } else {  // the client has gone, and the terminal goes with it
                std::lock_guard lock(mutex_);
                ::close(client_);
                client_ = -1;
                if (terminal_ >= 0) ::close(terminal_);
                terminal_ = -1;
                // The terminal's entry comes after the client's in fds and its descriptor has just
                // been closed, so going on could read a dead number.
                break;
            }
        }
    }
}

}  // namespace tarvo::test
