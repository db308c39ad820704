// A line's commands run: alone, or joined by pipes, each program in a child.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "processor.h"

extern char** environ;

namespace cmd {

[[noreturn]] void EndChild(const Status& s) {
    std::fflush(stdout);
    _exit(HostExitStatus(s.code));
}

// Makes a child, or fails the line saying why no process could be made.
pid_t Fork(const Place& at, const std::string& what) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        const int err = errno;
        Fail(at, "cannot start " + what + ": " +
                     (err == EAGAIN ? std::string("too many processes are running (the process limit is reached)")
                                    : std::strerror(err)));
    }
    return child;
}

namespace {

// After the children of a report have ended: the Stop one of them
// reported goes on here; closes the report.
void TakeReport(int report) {
    Status failed{};
    const bool any = read(report, &failed, sizeof failed) == ssize_t(sizeof failed);
    close(report);
    if (any) throw Stop{failed};
}

// Replaces this process with the file found: by its checked descriptor
// when it has one, else by its path.
[[noreturn]] void Exec(const Found& program, std::vector<std::string>& argv, const Place& at) {
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    if (program.fd) {
        fexecve(program.fd->get(), cargv.data(), environ);
        // A script is read by its interpreter through /dev/fd/N, which
        // must outlive the exec.
        if (errno == ENOENT && fcntl(program.fd->get(), F_SETFD, 0) == 0)
            fexecve(program.fd->get(), cargv.data(), environ);
    } else {
        execv(program.path.c_str(), cargv.data());
    }
    const int err = errno;
    Fail(at, "cannot run " + program.path + ": " + std::strerror(err), err == ENOENT ? 127 : 126);
}

}  // namespace

// A command alone on its line: built-ins run here, so SET and CD last.
std::optional<HandOver> Processor::RunSingle(const Command& c, const Place& at) {
    Saved saved;
    const std::string outName = outName_;
    std::fflush(stdout);
    std::optional<HandOver> next;
    try {
        ApplyRedirects(c.redirects, at, &saved);
        redirected_ = RedirectedMask(c.redirects);
        if (!RunBuiltin(c.text, at, next)) {
            // Found here, so a missing program ends this file too.
            const std::vector<std::string> w = Words(c.text);
            RunChild(Find(w, at), w, at);
        }
    } catch (...) {
        Restore(saved);
        outName_ = outName;
        throw;
    }
    if (next) {
        // The file that takes over writes where this line said.
        next->saved = std::move(saved);
        return next;
    }
    Restore(saved);
    outName_ = outName;
    return next;
}

// Every member runs in a child holding only its own ends of the pipes,
// so a writer whose reader has gone ends as a program would (SIGPIPE).
// A member that CMD cannot carry out (or that ends with EXIT) reports
// its status, and the file ends with it as the same line alone would.
void Processor::RunPipeline(const std::vector<Command>& pipeline, const Place& at) {
    // Every program is found before any starts.
    std::vector<std::optional<Found>> programs;
    for (const Command& c : pipeline) {
        const std::vector<std::string> w = Words(c.text);
        programs.push_back(IsBuiltinWord(FirstWord(Trim(c.text))) ? std::nullopt
                                                                    : std::optional<Found>(Find(w, at)));
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0)
        Fail(at, std::string("cannot make a pipe: ") + std::strerror(errno));
    std::fflush(stdout);
    std::vector<pid_t> children;
    int in = -1;
    const auto endStarted = [&] {
        if (in >= 0) close(in);
        close(report[1]);
        for (pid_t p : children) Wait(p);
        close(report[0]);
    };
    for (std::size_t k = 0; k < pipeline.size(); ++k) {
        int fds[2] = {-1, -1};
        pid_t child = -1;
        try {
            if (k + 1 < pipeline.size() && pipe2(fds, O_CLOEXEC) != 0)
                Fail(at, std::string("cannot make a pipe: ") + std::strerror(errno));
            child = Fork(at, FirstWord(Trim(pipeline[k].text)));
        } catch (const Stop&) {
            for (int fd : fds)
                if (fd >= 0) close(fd);
            endStarted();
            throw;
        }
        if (child == 0) RunMember(pipeline[k], programs[k], in, fds, report, at);
        children.push_back(child);
        if (in >= 0) close(in);
        if (fds[1] >= 0) close(fds[1]);
        in = fds[0];
    }
    close(report[1]);
    // The line's status is its last command's.
    for (pid_t p : children) Wait(p);
    TakeReport(report[0]);
}

// One member of a pipeline, in its child; never returns.
void Processor::RunMember(const Command& c, const std::optional<Found>& program, int in, const int fds[2],
                            const int report[2], const Place& at) {
    signal(SIGPIPE, SIG_DFL);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipeSignal, nullptr);
    CloseHeld();
    if (in >= 0) {
        dup2(in, 0);
        if (in != 0) close(in);
    }
    if (fds[1] >= 0) {
        dup2(fds[1], 1);
        if (fds[1] != 1) close(fds[1]);
    }
    if (fds[0] >= 0) close(fds[0]);
    close(report[0]);
    AsChild(report[1], [&] {
        ApplyRedirects(c.redirects, at, nullptr);
        redirected_ = RedirectedMask(c.redirects) | (in >= 0 ? 1 : 0) | (fds[1] >= 0 ? 2 : 0);
        std::optional<HandOver> next;
        if (!RunBuiltin(c.text, at, next)) RunFound(*program, Words(c.text), at);
        if (next) RunFile(std::move(*next));
    });
}

void Processor::Wait(pid_t child) {
    int st = 0;
    while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(st))
        status = {128 + WTERMSIG(st), WTERMSIG(st)};
    else
        status = {WEXITSTATUS(st), 0};
}

// Runs a program or script in a child and takes its status; when CMD
// could not run it there, the file ends as it would here.
void Processor::RunChild(const Found& program, const std::vector<std::string>& w, const Place& at) {
    int report[2];
    if (pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0)
        Fail(at, std::string("cannot make a pipe: ") + std::strerror(errno));
    pid_t child = -1;
    try {
        child = Fork(at, Unquoted(w[0]));
    } catch (const Stop&) {
        close(report[0]);
        close(report[1]);
        throw;
    }
    if (child == 0) {
        close(report[0]);
        AsChild(report[1], [&] { RunFound(program, w, at); });
    }
    close(report[1]);
    Wait(child);
    TakeReport(report[0]);
}

// Runs a command file (CALL) in this process, or a program in a child,
// and takes its status.
void Processor::RunProgramHere(const std::vector<std::string>& w, const Place& at) {
    Found program = Find(w, at);
    if (IsCommandFile(program.path)) {
        RunFile(HandOver{std::move(program), w, {}});
        return;
    }
    RunChild(program, w, at);
}

// Replaces this process with the program found for w[0]; an OS/2 command
// file is run here and this process ends with its status.
void Processor::RunFound(const Found& program, const std::vector<std::string>& w, const Place& at) {
    if (IsCommandFile(program.path)) {
        const std::vector<std::string> interp = Interpreter(ReadCommandFile(program, Unquoted(w[0])));
        if (interp.empty()) {
            RunFile(HandOver{program, w, {}});
            EndChild(status);
        }
        ExecScript(program, interp, w, at);
    }
    std::vector<std::string> argv{Unquoted(w[0])};
    for (std::string& a : HostArguments(w)) argv.push_back(std::move(a));
    Exec(program, argv, at);
}

// A "#!" command file: its interpreter takes this process, given the
// file (the very file found) and the arguments as host paths.
void Processor::ExecScript(const Found& script, const std::vector<std::string>& interp,
                             const std::vector<std::string>& w, const Place& at) {
    const Found interpreter = FindInterpreter(interp[0], at);
    std::vector<std::string> argv = interp;
    // A checked file is passed as its descriptor, which must outlive the exec.
    if (script.fd) fcntl(script.fd->get(), F_SETFD, 0);
    argv.push_back(script.OpenName());
    for (std::string& a : HostArguments(w)) argv.push_back(std::move(a));
    Exec(interpreter, argv, at);
}

}  // namespace cmd
