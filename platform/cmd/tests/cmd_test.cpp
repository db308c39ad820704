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

TEST_F(CmdTest, RunsACommandFileWithoutExecuteBit) {
    Write("job.cmd", "printf '%s|' \"$@\" > out.txt\nexit 6\n");
    const RESULTCODES res = Run("/C job.cmd a \"b c\" C:\\X");
    EXPECT_EQ(res.codeTerminate, TC_EXIT);
    EXPECT_EQ(res.codeResult, 6u);
    EXPECT_EQ(Read("out.txt"), "a|b c|C:\\X|");
}

TEST_F(CmdTest, RunsABatchFileByItsOs2Path) {
    Write("JOBS/RUN.BAT", "echo \"$1\" > \"$2\"\n");
    const RESULTCODES res = Run("/c C:\\JOBS\\RUN.BAT hello out.txt");
    EXPECT_EQ(res.codeResult, 0u);
    EXPECT_EQ(Read("out.txt"), "hello\n");

    // The same file by its host path, and by a relative name.
    EXPECT_EQ(Run("/C " + dir_ + "/JOBS/RUN.BAT host out.txt").codeResult, 0u);
    EXPECT_EQ(Read("out.txt"), "host\n");
    EXPECT_EQ(Run("/C JOBS/RUN.BAT relative out.txt").codeResult, 0u);
    EXPECT_EQ(Read("out.txt"), "relative\n");
}

TEST_F(CmdTest, RunsAnExecutableWithItsArguments) {
    Write("tool", "#!/bin/sh\nprintf '%s|' \"$@\" > out.txt\nexit 7\n", 0755);
    const RESULTCODES res = Run("/C tool one \"two three\"");
    EXPECT_EQ(res.codeResult, 7u);
    EXPECT_EQ(Read("out.txt"), "one|two three|");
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
