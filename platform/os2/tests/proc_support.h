// Helpers of the thread and process tests: a temporary directory with its own
// drives and objects, scripts to run, and what /proc says about processes.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os2.h"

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
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto f = StatFields(std::stoi(name));
        if (f.size() > 1 && std::stoi(f[1]) == getpid()) out.emplace_back(std::stoi(name), f[0][0]);
    }
    return out;
}

// Polls `done` until it holds or `limit` passes.
inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline double SecondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        alarm(60);  // a hung wait ends the test instead of the whole run
        char tmpl[] = "/tmp/zqproc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("OS2_DRIVES", ("C=" + dir_).c_str(), 1);
        setenv("OS2_OBJECTS", (dir_ + "/objects").c_str(), 1);
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "/usr/bin:/bin";
    }
    void TearDown() override {
        alarm(0);
        setenv("PATH", savedPath_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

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
        return rc == NO_ERROR ? static_cast<pid_t>(res.codeTerminate) : 0;
    }

    std::string dir_;
    std::string savedPath_;  // cases may change PATH
};

}  // namespace proctest
