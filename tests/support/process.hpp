#pragma once
// Runs a program as a child process for tests: environment overrides, a
// working directory, captured standard output and error, and its end.

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testsupport {

struct Child {
    pid_t pid = -1;
    std::string outPath;
    std::string errPath;
};

struct Exit {
    bool exited = false;   // false: killed by a signal
    int status = -1;       // exit status or signal number
};

inline std::string readFile(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

inline Child spawn(const std::string& program, const std::vector<std::pair<std::string, std::string>>& env,
                   const std::string& workdir, const std::vector<std::string>& args = {})
{
    static int serial = 0;
    Child child;
    std::string base = "/tmp/tarvok-child-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    child.outPath = base + ".out";
    child.errPath = base + ".err";
    child.pid = fork();
    if (child.pid == 0) {
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        int out = open(child.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(child.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(workdir.c_str()) != 0)
            _exit(127);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

// Waits for the child's end, up to a generous bound; kills it past that.
inline std::optional<Exit> waitFor(const Child& child, std::chrono::seconds bound = std::chrono::seconds(60))
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (waitpid(child.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status))
        return Exit{true, WEXITSTATUS(status)};
    return Exit{false, WTERMSIG(status)};
}

// Waits, up to a bound, until the child's standard output holds the text.
inline bool waitForOutput(const Child& child, const std::string& text, std::chrono::seconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (readFile(child.outPath).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline bool stillRunning(const Child& child)
{
    int status = 0;
    return waitpid(child.pid, &status, WNOHANG) == 0;
}

} // namespace testsupport
