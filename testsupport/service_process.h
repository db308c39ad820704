// Test support: a real ZQSched in a temporary product directory of a world
// (world.h), always stopped when the test ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os2.h"
#include "world.h"
#include "zqrecords.h"

#ifndef ZQ_BIN_DIR
#error "ZQ_BIN_DIR must name the directory of the built programs"
#endif

namespace zqtest {

// Holds a job (or any shell) until the test lets it go, so the test waits for
// events and never for a time: the shell runs Hold(), which creates the
// readiness file and then waits for the release file. Hold() runs in the
// calling shell, so traps that shell set still apply. The wait also ends once
// the world is removed, so no job outlives a failed test.
class JobGate {
public:
    JobGate(const TempWorld& world, const std::string& name)
        : dir_(world.Root()),
          ready_(dir_ / (name + ".ready")),
          release_(dir_ / (name + ".release")),
          script_(dir_ / (name + ".gate")) {
        std::ofstream(script_) << "touch '" << ready_.string() << "'\n"
                               << "while [ ! -e '" << release_.string() << "' ] && [ -d '" << dir_.string()
                               << "' ]; do sleep 0.05; done\n";
    }
    ~JobGate() { Release(); }
    JobGate(const JobGate&) = delete;
    JobGate& operator=(const JobGate&) = delete;

    // Shell text for the job: signal, then wait for the release.
    std::string Hold() const { return ". " + script_.string(); }
    // Waits for the shell to reach the gate.
    bool Reached(std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        return WaitFor([&] { return fs::exists(ready_); }, limit);
    }
    void Release() const {
        std::error_code ec;
        if (fs::is_directory(dir_, ec)) std::ofstream(release_).put('x');
    }

private:
    fs::path dir_, ready_, release_, script_;
};

// ZQSched started as a child process for the product directory `dir` (an
// OS/2 path on drive C, default C:\ZQ).
class ServiceProcess {
public:
    explicit ServiceProcess(const TempWorld& world, std::string dir = "C:\\ZQ", std::vector<std::string> extra = {})
        : world_(world), dir_(std::move(dir)), extra_(std::move(extra)) {
        std::string below = dir_.substr(3);
        std::replace(below.begin(), below.end(), '\\', '/');
        productHost_ = world_.Drive() / below;
        // Closed to writers other than its owner whatever the umask: the
        // service refuses a product directory that others may write.
        if (fs::create_directories(productHost_))
            fs::permissions(productHost_, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    }
    ~ServiceProcess() { Kill(); }

    // Starts the service; with `waitForPipe`, returns once the pipe answers.
    bool Start(bool waitForPipe = true) {
        pid_ = fork();
        if (pid_ == 0) {
            // The service must not outlive a test that dies or times out.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            std::vector<std::string> args{std::string(ZQ_BIN_DIR) + "/ZQSched"};
            if (!withoutArguments_) {
                args.push_back(dir_);
                args.insert(args.end(), extra_.begin(), extra_.end());
            }
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            // A product directory missing at the start: from the world's root.
            if (chdir(productHost_.c_str()) != 0 && chdir(world_.Root().c_str()) != 0) _exit(126);
            if (!errorsTo_.empty()) {
                const int fd = open(errorsTo_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
                if (fd >= 0) dup2(fd, STDERR_FILENO);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (!waitForPipe) return pid_ > 0;
        // A socket file may be left by a killed service: wait for an answer.
        return WaitFor([&] { return Answers() || !Running(); }) && Running();
    }

    // True when the pipe answers a request 7 (which changes nothing).
    static bool Answers() {
        unsigned char in[14] = {7, 0}, out[14] = {};
        ULONG got = 0;
        return DosCallNPipe("\\PIPE\\ZQPIPE", in, sizeof in, out, sizeof out, &got, 1000) == NO_ERROR &&
               got == sizeof out;
    }

    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exitStatus_ = status;
            pid_ = -1;
            return false;
        }
        return true;
    }

    // Waits for the process to end; its exit code, or -1 on a time-out.
    int WaitExit(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        if (pid_ > 0 && !WaitFor([&] { return !Running(); }, limit)) return -1;
        return WIFEXITED(exitStatus_) ? WEXITSTATUS(exitStatus_) : 128 + WTERMSIG(exitStatus_);
    }

    // What the service writes to its standard error goes to this file.
    void ErrorsTo(const fs::path& file) { errorsTo_ = file; }

    // Starts the program with no argument at all (no product directory); it
    // still runs in the product directory's host folder.
    void WithoutArguments() { withoutArguments_ = true; }

    void Kill(int sig = SIGKILL) {
        if (pid_ > 0) {
            kill(pid_, sig);
            int status = 0;
            waitpid(pid_, &status, 0);
            exitStatus_ = status;
            pid_ = -1;
        }
    }

    pid_t Pid() const { return pid_; }
    const std::string& Dir() const { return dir_; }
    fs::path ProductHost() const { return productHost_; }
    std::string Log() const { return ReadFile(productHost_ / "ZQJOB.LOG"); }
    std::string Trace() const { return ReadFile(productHost_ / "ZQTRACE.TRC"); }

private:
    const TempWorld& world_;
    std::string dir_;
    std::vector<std::string> extra_;
    fs::path productHost_;
    fs::path errorsTo_;
    bool withoutArguments_ = false;
    pid_t pid_ = -1;
    int exitStatus_ = 0;
};

// The process id of the service that owns the pipe now, or 0.
inline pid_t AnsweringServicePid() {
    zq::PIPE_MSG in{zq::PIPE_CMD_OPEN, 0, 0, 0};
    zq::PIPE_MSG out{};
    ULONG got = 0;
    const ULONG wait = 30000;  // ms while the pipe is busy
    if (DosCallNPipe("\\PIPE\\ZQPIPE", &in, sizeof in, &out, sizeof out, &got, wait) != NO_ERROR) return 0;
    return got == sizeof out && out.PipeError == 0 ? static_cast<pid_t>(out.PipeMemOff) : 0;
}

// Ends a service that no fixture started (one that a program under test
// started detached) when the scope ends, whatever the test's outcome.
class DetachedServiceReaper {
public:
    ~DetachedServiceReaper() {
        const pid_t pid = AnsweringServicePid();
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        if (!WaitFor([&] { return kill(pid, 0) != 0; }, std::chrono::seconds(3))) kill(pid, SIGKILL);
    }
};

}  // namespace zqtest
