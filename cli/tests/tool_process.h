// The tarvo program run as a child process: arguments, an environment of its own, standard
// input from a text, standard output and error into files that the test reads while it runs
// (or standard output into a pipe that the test reads at a pace of its own, standard error onto
// a terminal as a person watching it has it). Every wait is bounded; a child still running at
// the end is killed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace tarvo::cli::test {

class Tool {
  public:
    static constexpr int kRunning = -1000;

    // `environment` entries NAME=VALUE come first; TARVO_PORT is taken from them only.
    // `wrapper` is a program with its arguments that runs tarvo (e.g. as another user).
    // With `pipeOutput`, standard output goes into a pipe that only readOutput() and out()
    // read: a slow reader, whose writer waits once the pipe is full. With `errorOnTerminal`,
    // standard error is a pseudo-terminal's, which err() reads.
    Tool(std::vector<std::string> args, const std::string &input = {},
         std::vector<std::string> environment = {}, std::vector<std::string> wrapper = {},
         bool pipeOutput = false, bool errorOnTerminal = false) {
        inPath_ = TempFile("in");
        outPath_ = TempFile("out");
        errPath_ = TempFile("err");
        std::ofstream(inPath_) << input;
        for (char **e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "TARVO_PORT=", 11) != 0) environment.emplace_back(*e);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inPath_.c_str(), O_RDONLY, 0);
        int pipe[2] = {-1, -1};
        if (pipeOutput && ::pipe2(pipe, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
            outPipe_ = pipe[0];
            ::fcntl(outPipe_, F_SETFL, O_NONBLOCK);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(), O_WRONLY,
                                             0);
        }
        if (errorOnTerminal) {
            errTerminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            const char *slave = nullptr;
            if (errTerminal_ >= 0 && ::grantpt(errTerminal_) == 0 &&
                ::unlockpt(errTerminal_) == 0) {
                slave = ::ptsname(errTerminal_);
            }
            if (slave != nullptr) {
                posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, slave, O_RDWR | O_NOCTTY,
                                                 0);
            }
            ::fcntl(errTerminal_, F_SETFL, O_NONBLOCK);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY,
                                             0);
        }
        args.insert(args.begin(), TARVO_TOOL);
        args.insert(args.begin(), wrapper.begin(), wrapper.end());
        const std::string program = args.front();
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (std::string &e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) !=
            0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        if (pipe[1] >= 0) ::close(pipe[1]);
    }
    ~Tool() {
        if (pid_ > 0 && wait(std::chrono::milliseconds(0)) == kRunning) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (const std::string &path : {inPath_, outPath_, errPath_}) ::unlink(path.c_str());
        if (outPipe_ >= 0) ::close(outPipe_);
        if (errTerminal_ >= 0) ::close(errTerminal_);
    }
    Tool(const Tool &) = delete;
    Tool &operator=(const Tool &) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int number) { ::kill(pid_, number); }

    // The exit code, -signal when killed by one, or kRunning when still running at timeout.
    int wait(std::chrono::milliseconds timeout) {
        if (exit_ != kRunning || pid_ <= 0) return exit_;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                return exit_;
            }
            if (std::chrono::steady_clock::now() >= deadline) return kRunning;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::string out() {
        if (outPipe_ < 0) return Read(outPath_);
        while (readOutput(4096) > 0) {
        }
        return piped_;
    }
    // With pipeOutput: takes at most `most` bytes of what the pipe holds now, without waiting.
    size_t readOutput(size_t most) {
        std::string bytes(most, '\0');
        const ssize_t n = outPipe_ < 0 ? -1 : ::read(outPipe_, bytes.data(), most);
        if (n <= 0) return 0;
        piped_.append(bytes, 0, static_cast<size_t>(n));
        return static_cast<size_t>(n);
    }
    std::string err() const {
        if (errTerminal_ < 0) return Read(errPath_);
        char bytes[4096];
        ssize_t n;
        while ((n = ::read(errTerminal_, bytes, sizeof bytes)) > 0) {
            onTerminal_.append(bytes, static_cast<size_t>(n));
        }
        return onTerminal_;
    }

    // True as soon as standard output (or error) holds needle.
    bool waitForOut(const std::string &needle, std::chrono::milliseconds timeout) const {
        return waitFor(outPath_, needle, timeout);
    }
    bool waitForErr(const std::string &needle, std::chrono::milliseconds timeout) const {
        if (errTerminal_ < 0) return waitFor(errPath_, needle, timeout);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (err().find(needle) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

  private:
    static std::string TempFile(const char *what) {
        std::string name = "/tmp/tarvo-tool-" + std::string(what) + "-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd >= 0) ::close(fd);
        return name;
    }
    static std::string Read(const std::string &path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    static bool waitFor(const std::string &path, const std::string &needle,
                        std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Read(path).find(needle) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    pid_t pid_ = -1;
    int exit_ = kRunning;
    int outPipe_ = -1;
    std::string piped_;
    int errTerminal_ = -1;            // the pseudo-terminal's master side
    mutable std::string onTerminal_;  // what came on it so far
    std::string inPath_, outPath_, errPath_;
};

}  // namespace tarvo::cli::test
