// Helpers of the thread and process tests: a temporary world with its own
// drive and objects, scripts to run, and what /proc says about processes.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os2.h"
#include "proc_walk.h"
#include "world.h"

namespace proctest {

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text, bool executable) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
    chmod(path.c_str(), executable ? 0755 : 0644);
}

// The argument block DosExecPgm takes.
inline std::string ArgBlock(const std::string& program, const std::string& args) {
    std::string block = program;
    block += '\0';
    block += args;
    block += '\0';
    block += '\0';
    return block;
}

// Fields of /proc/<pid>/stat after the command name, from the state on.
inline std::vector<std::string> StatFields(pid_t pid, const std::string& task = "") {
    const std::string path = task.empty() ? "/proc/" + std::to_string(pid) + "/stat"
                                          : "/proc/self/task/" + task + "/stat";
    const std::string line = ReadFile(path);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    return fields;
}

inline int NiceOfPid(pid_t pid) { return std::stoi(StatFields(pid).at(16)); }
inline int NiceOfTask(pid_t tid) { return std::stoi(StatFields(0, std::to_string(tid)).at(16)); }

// Processes whose parent is this process, with their state letters.
inline std::vector<std::pair<pid_t, char>> OwnChildren() {
    std::vector<std::pair<pid_t, char>> out;
    for (const pid_t pid : zqtest::NumberedEntries("/proc")) {
        const auto f = StatFields(pid);
        if (f.size() > 1 && std::stoi(f[1]) == getpid()) out.emplace_back(pid, f[0][0]);
    }
    return out;
}

// A wait for something that will happen gets this long: it costs nothing
// when things work, and a loaded machine can be very slow.
constexpr std::chrono::seconds kEvent{30};

// Polls `done` until it holds or `limit` passes.
inline bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kEvent) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Shell lines that wait until `file` exists: how a helper program runs for a
// while under the test's control. They give up after a minute or so, so a
// helper whose test died without ending it still ends.
inline std::string AwaitFile(const std::string& file) {
    return "n=0; while [ ! -e " + file + " ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done";
}

inline void Touch(const std::string& path) { std::ofstream(path).put('x'); }

// Gives each test a temporary world with its own drive C and objects, and
// makes sure no process it started outlives it. Every program the test starts
// inherits a mark in its environment naming the world's folder, and so does all
// it starts in turn, detached or not: the fixture ends marked processes when
// the test ends, pass or fail, and a watchdog does the same and ends the test
// should it hang.
class TempDirTest : public ::testing::Test {
protected:
    static constexpr const char* kMark = "ZQ_PROCTEST_DIR";
    static constexpr std::chrono::seconds kWatchdog{100};  // below the test runner's own limit

    void SetUp() override {
        // Drive C only, and no Z: a host path outside C stays a host path.
        world_.emplace(zqtest::Drives{"C", false});
        dir_ = world_->Drive('C').string();
        mark_ = world_->Root().string();
        setenv(kMark, mark_.c_str(), 1);
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "/usr/bin:/bin";
        watchdog_ = std::thread([this] { Watch(); });
    }
    void TearDown() override {
        EndHelpers();
        if (watchdog_.joinable()) {
            {
                std::lock_guard lock(watchMutex_);
                finished_ = true;
            }
            watchEnd_.notify_all();
            watchdog_.join();
        }
        unsetenv(kMark);
        setenv("PATH", savedPath_.c_str(), 1);
        world_.reset();
    }
    // Drive C's folder: the test's files, and C:\ to its programs.
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // For a case whose process ends without reaching TearDown.
    void RemoveWorld() { world_.reset(); }

    // Starts a shell script file of the temporary directory with its result
    // kept; returns the child's pid (0 on failure).
    pid_t StartScript(const std::string& name, const std::string& body, const std::string& args = "",
                      ULONG flag = EXEC_ASYNCRESULT) {
        WriteFile(Path(name), "#!/bin/sh\n" + body + "\n", true);
        const std::string block = ArgBlock(name, args);
        RESULTCODES res{};
        const APIRET rc =
            DosExecPgm(nullptr, 0, flag, block.c_str(), nullptr, &res, Path(name).c_str());
        EXPECT_EQ(rc, NO_ERROR) << name;
        if (rc != NO_ERROR) return 0;
        started_.push_back(static_cast<pid_t>(res.codeTerminate));
        return static_cast<pid_t>(res.codeTerminate);
    }

    // Live processes that carry this test's mark (zombies have no environment).
    std::vector<pid_t> Marked() const {
        const std::string mark = std::string(kMark) + "=" + mark_;
        std::vector<pid_t> out;
        for (const pid_t pid : zqtest::NumberedEntries("/proc")) {
            if (pid == getpid()) continue;
            const std::string env = ReadFile("/proc/" + std::to_string(pid) + "/environ");
            for (std::size_t at = 0; at < env.size();) {
                const std::size_t end = std::min(env.find('\0', at), env.size());
                if (env.compare(at, end - at, mark) == 0) {
                    out.push_back(pid);
                    break;
                }
                at = end + 1;
            }
        }
        return out;
    }

    // Ends whatever the test's programs left running, and collects the
    // groups of the programs it started.
    void EndHelpers() {
        Eventually([this] {
            const auto left = Marked();
            for (pid_t pid : left) kill(pid, SIGKILL);
            return left.empty();
        });
        for (pid_t leader : started_) {
            // A group that still runs is this test's own, which ends with
            // its marked members but may hold one that dropped the mark.
            if (DosWaitChild(DCWA_PROCESSTREE, DCWW_NOWAIT, nullptr, nullptr, leader) == ERROR_CHILD_NOT_COMPLETE) {
                kill(-leader, SIGKILL);
                DosWaitChild(DCWA_PROCESSTREE, DCWW_WAIT, nullptr, nullptr, leader);
            }
        }
        started_.clear();
        Eventually([] { return OwnChildren().empty(); });  // what came back here is swept
    }

    std::string dir_;
    std::string savedPath_;  // cases may change PATH

private:
    void Watch() {
        std::unique_lock lock(watchMutex_);
        if (watchEnd_.wait_for(lock, kWatchdog, [this] { return finished_; })) return;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "%s.%s still runs after %lld s: ending it and its programs\n",
                     test != nullptr ? test->test_suite_name() : "?", test != nullptr ? test->name() : "?",
                     static_cast<long long>(kWatchdog.count()));
        std::fflush(stderr);
        EndHelpers();
        std::error_code ec;
        std::filesystem::remove_all(mark_, ec);
        std::_Exit(1);
    }

    std::optional<zqtest::TempWorld> world_;
    std::string mark_;  // the world's folder, which the mark names
    std::vector<pid_t> started_;
    std::thread watchdog_;
    std::mutex watchMutex_;
    std::condition_variable watchEnd_;
    bool finished_ = false;
};

}  // namespace proctest
