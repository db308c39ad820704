// CMD as jobs run it: "CMD.EXE" with the argument text "/C <command> <arguments>".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "os2.h"

namespace {

class CmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        alarm(30);
        char tmpl[] = "/tmp/zqcmd-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("OS2_DRIVES", ("C=" + dir_).c_str(), 1);
        setenv("OS2_OBJECTS", (dir_ + "/objects").c_str(), 1);
        // Found by name along PATH, as the service finds it beside itself.
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "/usr/bin:/bin";
        setenv("PATH", (std::string(ZQ_BIN_DIR) + ":" + savedPath_).c_str(), 1);
        savedCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(savedCwd_);
        setenv("PATH", savedPath_.c_str(), 1);
        std::filesystem::remove_all(dir_);
        alarm(0);
    }

    void Write(const std::string& name, const std::string& text, mode_t mode = 0644) {
        const std::filesystem::path p = std::filesystem::path(dir_) / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
        chmod(p.c_str(), mode);
    }
    std::string Read(const std::string& name) {
        std::ifstream f(std::filesystem::path(dir_) / name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // Runs "CMD.EXE" with the argument text as the job runner does.
    RESULTCODES Run(const std::string& args) {
        std::string block = "CMD.EXE";
        block += '\0';
        block += args;
        block += '\0';
        block += '\0';
        RESULTCODES res{99, 99};
        EXPECT_EQ(DosExecPgm(nullptr, 0, EXEC_ASYNCRESULT, block.c_str(), nullptr, &res, "CMD.EXE"),
                  NO_ERROR);
        const PID pid = res.codeTerminate;
        EXPECT_EQ(DosWaitChild(DCWA_PROCESSTREE, DCWW_WAIT, &res, nullptr, pid), NO_ERROR) << args;
        return res;
    }

    std::string dir_;
    std::string savedPath_;
    std::filesystem::path savedCwd_;
};

// A command file (.CMD or .BAT, no execute bit needed) or an executable, named
// by its OS/2 path, its host path or a relative name, runs with its arguments
// and ends with its own exit status.
TEST_F(CmdTest, RunsCommandFilesAndExecutablesWithTheirArguments) {
    Write("job.cmd", "printf '%s|' \"$@\" > out.txt\nexit 6\n");
    Write("JOBS/RUN.BAT", "printf '%s|' \"$@\" > out.txt\n");
    Write("tool", "#!/bin/sh\nprintf '%s|' \"$@\" > out.txt\nexit 7\n", 0755);
    struct Case {
        std::string args;
        ULONG codeResult;
        const char* out;
    } const cases[] = {
        {"/C job.cmd a \"b c\" C:\\X", 6, "a|b c|C:\\X|"},
        {"/c C:\\JOBS\\RUN.BAT hello", 0, "hello|"},
        {"/C " + dir_ + "/JOBS/RUN.BAT host", 0, "host|"},
        {"/C JOBS/RUN.BAT relative", 0, "relative|"},
        {"/C tool one \"two three\"", 7, "one|two three|"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(std::filesystem::path(dir_) / "out.txt");
        const RESULTCODES res = Run(c.args);
        EXPECT_EQ(res.codeTerminate, TC_EXIT) << c.args;
        EXPECT_EQ(res.codeResult, c.codeResult) << c.args;
        EXPECT_EQ(Read("out.txt"), c.out) << c.args;
    }
}

TEST_F(CmdTest, AnythingElseGoesToTheShell) {
    struct Case {
        const char* args;
        const char* out;
    } cases[] = {
        {"/C echo plain > out.txt", "plain\n"},
        {"/C echo \"two  blanks\" | tr a-z A-Z > out.txt", "TWO  BLANKS\n"},
        {"/C printf '%s' $HOME > out.txt", std::getenv("HOME")},
        {"/Cecho joined > out.txt", "joined\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(std::filesystem::path(dir_) / "out.txt");
        EXPECT_EQ(Run(c.args).codeResult, 0u) << c.args;
        EXPECT_EQ(Read("out.txt"), c.out) << c.args;
    }
    // A command file name that does not exist is a command for the shell,
    // which reports it; a file without execute bit is not run directly.
    Write("data.txt", "not a program\n");
    EXPECT_EQ(Run("/C missing.cmd 2> /dev/null").codeResult, 127u);
    EXPECT_EQ(Run("/C data.txt 2> /dev/null").codeResult, 127u);
}

TEST_F(CmdTest, ExitStatusAndSignalPassThrough) {
    struct Case {
        const char* args;
        ULONG codeTerminate;
        ULONG codeResult;
    } cases[] = {
        {"/C exit 42", TC_EXIT, 42},
        {"/C kill -TERM $$", TC_KILLPROCESS, SIGTERM},
        {"/C end.cmd", TC_KILLPROCESS, SIGINT},
        {"/C", TC_EXIT, 0},
    };
    Write("end.cmd", "kill -INT $$\nexit 0\n");
    for (const Case& c : cases) {
        const RESULTCODES res = Run(c.args);
        EXPECT_EQ(res.codeTerminate, c.codeTerminate) << c.args;
        EXPECT_EQ(res.codeResult, c.codeResult) << c.args;
    }
}

TEST_F(CmdTest, WithoutSlashCPrintsUsage) {
    for (const char* args : {"", " echo hi", " /K echo hi"}) {
        const std::string command = std::string(ZQ_BIN_DIR) + "/CMD" + args + " 2>&1";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[256] = {};
        ASSERT_NE(std::fgets(line, sizeof line, p), nullptr) << args;
        EXPECT_EQ(std::string(line), "usage: CMD /C command [arguments]\n");
        EXPECT_EQ(std::fgets(line, sizeof line, p), nullptr) << "one line only";
        const int status = pclose(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << args;
    }
}

}  // namespace
