// Shared by the control-program tests: a private objects directory per test
// and child processes that always end.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "world.h"

namespace os2test {

// A wait for something that will happen gets this long: it costs nothing
// when things work, and a loaded machine can be very slow.
constexpr int kEventMs = 30000;

// Children started by Spawn and not reaped yet.
inline std::set<pid_t>& LiveChildren() {
    static std::set<pid_t> children;
    return children;
}

// Runs fn in a child process; its result is the child's exit code. A child of
// the main thread also ends with this process, should it die before reaping.
inline pid_t Spawn(const std::function<int()>& fn) {
    const pid_t parent = getpid();
    const bool mainThread = gettid() == parent;  // the death signal follows the forking thread
    pid_t pid = fork();
    if (pid == 0) {
        if (mainThread && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)) _exit(98);
        int rc = 99;
        try {
            rc = fn();
        } catch (...) {
        }
        _exit(rc);
    }
    if (pid > 0) LiveChildren().insert(pid);
    return pid;
}

// The child's exit code, or -1 when it did not end in time (it is then
// killed) or ended by a signal.
inline int Reap(pid_t pid, int timeoutMs = kEventMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (true) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0) {
            LiveChildren().erase(pid);
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            LiveChildren().erase(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    LiveChildren().erase(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void KillAndReap(pid_t pid) {
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    LiveChildren().erase(pid);
}

// Ends every child a test left running, so none outlives it. A pid is only
// signalled while it is still an unreaped child of ours, so never reused.
inline void KillAndReapAll() {
    for (pid_t pid : LiveChildren()) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    LiveChildren().clear();
}

// Waits until cond() holds or timeoutMs passes; returns cond().
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = kEventMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Whether thread `tid` of process `pid` sleeps, as one blocked in a wait does
// (a thread that runs, or waits for the processor, is not 'S').
inline bool Sleeping(pid_t pid, pid_t tid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return false;
    const std::size_t close = line.rfind(')');  // the command name may hold anything
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// Waits until a thread of this process, which publishes its id in `tid` and
// then blocks, is asleep in that wait.
inline bool ThreadBlocks(const std::atomic<pid_t>& tid) {
    return WaitFor([&] { return tid != 0 && Sleeping(getpid(), tid); });
}

// Waits until the child `pid`, single-threaded, is asleep in a wait.
inline bool ChildBlocks(pid_t pid) {
    return WaitFor([pid] { return Sleeping(pid, pid); });
}

// A pipe that one process tells another something through, a byte a time:
// made before Spawn, both ends are in both processes.
class Note {
public:
    Note() {
        if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Note() {
        close(fds_[0]);
        close(fds_[1]);
    }
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;

    void Send() const {
        const char c = 1;
        (void)!write(fds_[1], &c, 1);
    }
    // Takes one byte that was sent, waiting for it up to timeoutMs.
    bool Received(int timeoutMs = kEventMs) const {
        pollfd p{fds_[0], POLLIN, 0};
        char c;
        return poll(&p, 1, timeoutMs) == 1 && read(fds_[0], &c, 1) == 1;
    }

private:
    int fds_[2];
};

inline long long MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

// Gives the test its own OS2_OBJECTS (mode 0700) before any os2 call, and
// ends the children it left running.
class ObjectsDir : public ::testing::Test {
protected:
    void SetUp() override {
        world_.emplace(zqtest::Drives{"", false});
        dir_ = world_->Objects().string();
    }
    void TearDown() override {
        KillAndReapAll();
        world_.reset();
    }
    std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }
    bool Exists(const std::string& rel) const { return std::filesystem::exists(Path(rel)); }

    std::string dir_;

private:
    std::optional<zqtest::TempWorld> world_;
};

}  // namespace os2test
