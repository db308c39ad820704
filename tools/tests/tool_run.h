// Test support for the console tools: running a built program and reading
// the expected texts of tools/tests/golden.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#ifndef ZQ_BIN_DIR
#error "ZQ_BIN_DIR must name the directory of the built programs"
#endif

namespace tooltest {

// How long a tool may take: long enough for a loaded machine.
inline constexpr std::chrono::seconds kToolLimit{30};

struct ToolRun {
    std::string out;  // everything written to standard output
};

// Runs build/bin/<name> with the arguments, in a process group of its own (so
// a tool that signals "its own group" can reach nobody else), and collects its
// standard output. A tool that outlives the limit is killed; that, and a tool
// ended by a signal, is a test failure.
inline ToolRun RunTool(const std::string& name, const std::vector<std::string>& args,
                       std::chrono::milliseconds limit = kToolLimit) {
    ToolRun run;
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe for " << name;
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<std::string> all{std::string(ZQ_BIN_DIR) + "/" + name};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    const auto end = std::chrono::steady_clock::now() + limit;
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
    // The output is closed: the tool is ending, within what is left of the limit.
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && left() > 0) usleep(5000);
    if (ended == 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << name << " did not end within " << limit.count() << " ms";
    } else if (!WIFEXITED(status)) {
        ADD_FAILURE() << name << " ended by signal " << WTERMSIG(status);
    }
    return run;
}

inline std::string Tool(const std::string& name, std::initializer_list<std::string> args = {}) {
    return RunTool(name, std::vector<std::string>(args)).out;
}

// An expected text of tools/tests/golden. Each line there ends with a '$'
// that marks where the line ends, so trailing blanks show; it stands for the
// line feed.
inline std::string Golden(const std::string& file) {
    std::ifstream in(std::string(ZQ_SOURCE_DIR) + "/tools/tests/golden/" + file, std::ios::binary);
    std::string text, line;
    while (std::getline(in, line)) {
        if (line.empty() || line.back() != '$') return "<golden line without its '$' marker: " + line + ">";
        line.pop_back();
        text += line + "\n";
    }
    return text;
}

// Lines of a text, without their line feeds.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace tooltest
