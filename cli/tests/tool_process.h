// The tarvo program run as a child process: arguments, an environment of its own, standard
// input from a text, standard output and error into files that the test reads while it runs.
// Every wait is bounded; a child still running at the end is killed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
    Tool(std::vector<std::string> args, const std::string &input = {},
         std::vector<std::string> environment = {}, std::vector<std::string> wrapper = {}) {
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
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(), O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY, 0);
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
    }
    ~Tool() {
        if (pid_ > 0 && wait(std::chrono::milliseconds(0)) == kRunning) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (const std::string &path : {inPath_, outPath_, errPath_}) ::unlink(path.c_str());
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

    std::string out() const { return Read(outPath_); }
    std::string err() const { return Read(errPath_); }

    // True as soon as standard output (or error) holds needle.
    bool waitForOut(const std::string &needle, std::chrono::milliseconds timeout) const {
        return waitFor(outPath_, needle, timeout);
    }
    bool waitForErr(const std::string &needle, std::chrono::milliseconds timeout) const {
        return waitFor(errPath_, needle, timeout);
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
    std::string inPath_, outPath_, errPath_;
};

}  // namespace tarvo::cli::test
