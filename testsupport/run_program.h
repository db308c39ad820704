// Running a program to its end and collecting its standard output, for tests
// that drive built programs and outside tools as a user would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zqtest {

struct ProgramRun {
    std::string out;        // standard output, and standard error when asked
    int status = -1;        // exit code; -1 when it did not end normally
    int signal = 0;         // the signal that ended it, 0 when none
    bool timedOut = false;  // it outlived its limit and was killed
};

enum class ErrorOutput { kept, captured, discarded };

struct RunOptions {
    std::filesystem::path dir;  // where it runs; empty: the current directory
    std::chrono::milliseconds limit = std::chrono::seconds(30);  // long enough for a loaded machine
    ErrorOutput errors = ErrorOutput::kept;
};

// Runs args[0] (searched on PATH when it names no directory) in a process
// group of its own, so a program that signals "its own group" reaches nobody
// else, and one that outlives the limit is killed with all it started.
inline ProgramRun RunProgram(std::vector<std::string> args, const RunOptions& options = {}) {
    ProgramRun run;
    int fds[2];
    if (args.empty() || pipe(fds) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(fds[1], STDOUT_FILENO);
        if (options.errors == ErrorOutput::captured) {
            dup2(fds[1], STDERR_FILENO);
        } else if (options.errors == ErrorOutput::discarded) {
            if (const int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, STDERR_FILENO);
        }
        close(fds[0]);
        close(fds[1]);
        if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return run;
    }
    const auto end = std::chrono::steady_clock::now() + options.limit;
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    };
    char buf[4096];
    while (left() > 0) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left())) <= 0) break;
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        run.out.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // The output is closed: the program is ending, within what is left of the limit.
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && left() > 0) usleep(5000);
    if (ended == 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        run.timedOut = true;
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

}  // namespace zqtest
