// The tarvo-phone program run as a child process, with its standard input and output on pipes
// and its standard error in a file. Every wait is bounded; a child still running at the end is
// terminated.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Starts a program as a child and lets a test talk to it through pipes, while its error output
// collects in a temporary file. The constructor spawns it and started() tells whether that worked.
// readLine() and readAll() draw on one shared buffer of output, and wait() reaps the child and
// remembers how it ended. The destructor ends a child that still runs, then closes the pipes and
// removes the file.
extern char **environ;

namespace tarvo::sim::test {

class Process {
  public:
    explicit Process(const std::string &program, std::vector<std::string> args) {
        char errName[] = "/tmp/tarvo-phone-stderr-XXXXXX";
        int errFd = ::mkstemp(errName);
        errPath_ = errName;
        int in[2], out[2];
        // Close-on-exec keeps the parent's pipe ends out of the child. If it inherited the write
        // end of its own input, closeInput() would never give it end of file. The copies made by
        // dup2 below do stay open in it.
        if (errFd < 0 || ::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // On failure posix_spawn returns an error number and may leave pid_ unspecified, so it is
        // set back to -1 for started().
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(errFd);
        stdin_ = in[1];
        stdout_ = out[0];
    }

    ~Process() {
        // A wait of 0 ms looks once and reaps a child that has already ended. The test on pid_
        // matters, since kill() with -1 signals every process it may reach.
        if (pid_ > 0 && wait(std::chrono::milliseconds(0)) == kRunning) {
            ::kill(pid_, SIGTERM);
            if (wait(std::chrono::seconds(3)) == kRunning) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        closeInput();
        if (stdout_ >= 0) ::close(stdout_);
        ::unlink(errPath_.c_str());
    }
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    // Lies outside both ranges that wait() returns: exit codes 0 to 255 and negated signal
    // numbers.
    static constexpr int kRunning = -1000;

    bool started() const { return pid_ > 0; }

    // The next line of standard output, without "\n"; empty when none came in time.
    std::string readLine(std::chrono::milliseconds timeout) {
        // Text after the first newline stays in out_: when "a\nb" arrives, this call returns "a"
        // and the next one goes on from "b". An unfinished line is also kept on time-out or end of
        // file, where readAll() can still fetch it.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto end = out_.find('\n'); end != std::string::npos) {
                std::string line = out_.substr(0, end);
                out_.erase(0, end + 1);
                return line;
            }
            // Rounded up, so that 0.4 ms left still polls for 1 ms instead of counting as
            // time-out.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[512];
            ssize_t n = ::read(stdout_, buffer, sizeof buffer);
            if (n <= 0) return {};
            out_.append(buffer, static_cast<size_t>(n));
        }
    }

    // Everything on standard output until it is closed or timeout passes.
    std::string readAll(std::chrono::milliseconds timeout) {
        // Takes over what readLine() left and empties the buffer, so no text is returned twice.
        std::string all = std::exchange(out_, {});
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return all;
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[512];
            ssize_t n = ::read(stdout_, buffer, sizeof buffer);
            if (n <= 0) return all;
            all.append(buffer, static_cast<size_t>(n));
        }
    }

    void command(const std::string &line) {
        std::string text = line + "\n";
        [[maybe_unused]] ssize_t n = ::write(stdin_, text.data(), text.size());
    }
    // Gives the child end of file on its input. Setting -1 makes a second call, such as the
    // destructor's, do nothing.
    void closeInput() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }

    // Opens the file afresh at each call, so it also shows what a running child has written so
    // far.
    std::string errors() const {
        std::ifstream file(errPath_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // The exit code, -signal when killed by one, or kRunning when still running at timeout.
    int wait(std::chrono::milliseconds timeout) {
        // waitpid() hands out a child's status only once, so the first result is kept for later
        // calls.
        if (exit_ != kRunning) return exit_;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                // An exit with code 2 gives 2, and death by SIGTERM gives -15.
                exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                return exit_;
            }
            // Checked after waitpid(), so that even a zero timeout looks once.
            if (std::chrono::steady_clock::now() >= deadline) return kRunning;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int exit_ = kRunning;
    std::string out_;
    std::string errPath_;
};

}  // namespace tarvo::sim::test
