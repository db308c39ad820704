// CMD as jobs run it: "CMD.EXE" with the argument text "/C <command> <arguments>",
// first on its own, then through a real service.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "os2.h"
#include "raw_client.h"

namespace {

using namespace zqtest;
using namespace std::chrono_literals;

class CmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        world_.emplace(Drives{"C", false});
        dir_ = world_->Drive().string();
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
        world_.reset();
    }

    void Write(const std::string& name, const std::string& text, mode_t mode = 0644) {
        const std::filesystem::path p = std::filesystem::path(dir_) / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        chmod(p.c_str(), mode);
    }
    std::string Read(const std::string& name) { return ReadFile(std::filesystem::path(dir_) / name); }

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

    // CMD's standard error and exit status for a command line run by hand.
    std::pair<std::string, int> Stderr(const std::string& args) {
        const std::string command = std::string(ZQ_BIN_DIR) + "/CMD " + args + " 2>&1 >/dev/null";
        FILE* p = popen(command.c_str(), "r");
        std::string out;
        char buf[256];
        while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
        const int status = p != nullptr ? pclose(p) : -1;
        return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }

    std::optional<TempWorld> world_;
    std::string dir_;
    std::string savedPath_;
    std::filesystem::path savedCwd_;
};

TEST_F(CmdTest, AUnixScriptRunsWithItsInterpreterWithoutExecuteBit) {
    Write("job.cmd", "#!/bin/sh\nprintf '%s|' \"$@\" > out.txt\nexit 6\n");
    RESULTCODES res = Run("/C job.cmd a \"b c\" C:\\X");
    EXPECT_EQ(res.codeTerminate, TC_EXIT);
    EXPECT_EQ(res.codeResult, 6u);
    EXPECT_EQ(Read("out.txt"), "a|b c|C:\\X|");  // a script gets its words as they came

    Write("JOBS/RUN.BAT", "#!/bin/sh\necho \"$1\" > \"$2\"\n");
    for (const std::string& file : {std::string("C:\\jobs\\run.bat"), dir_ + "/JOBS/RUN.BAT"}) {
        EXPECT_EQ(Run("/c " + file + " hello out.txt").codeResult, 0u) << file;
        EXPECT_EQ(Read("out.txt"), "hello\n") << file;
    }
}

// One line after /C: built-ins, redirection, pipes, and program calls found by
// the lookup rules with their X:\ arguments passed as host paths.
TEST_F(CmdTest, OneLineAfterSlashC) {
    Write("BIN/Tool.Exe", "#!/bin/sh\nprintf '%s|' \"$@\"\nexit 7\n", 0755);
    Write("IN.TXT", "b\na\n");
    // An OS/2 entry after the host ones (';' separates it), so the starter
    // still finds CMD along the host entries.
    setenv("PATH", (std::string(ZQ_BIN_DIR) + ":" + savedPath_ + ";C:\\BIN").c_str(), 1);
    struct Case {
        const char* args;
        const char* out;
        unsigned code;
    } cases[] = {
        {"/C ECHO plain > out.txt", "plain\n", 0},
        {"/C echo \"two  blanks\" | tr a-z A-Z > out.txt", "\"TWO  BLANKS\"\n", 0},
        {"/Cecho joined>out.txt", "joined\n", 0},
        {"/C sort < IN.TXT > out.txt", "a\nb\n", 0},
        {"/C TOOL one \"two three\" C:\\BIN\\X.DAT C: z:\\no > out.txt", nullptr, 7},
        {"/C C:\\BIN\\TOOL 2>NUL >out.txt", "|", 7},
    };
    const std::string mapped = "one|two three|" + dir_ + "/BIN/X.DAT|" + dir_ + "|z:\\no|";
    for (const Case& c : cases) {
        const RESULTCODES res = Run(c.args);
        EXPECT_EQ(res.codeTerminate, TC_EXIT) << c.args;
        EXPECT_EQ(res.codeResult, c.code) << c.args;
        EXPECT_EQ(Read("out.txt"), c.out != nullptr ? c.out : mapped) << c.args;
    }
}

TEST_F(CmdTest, ExitStatusAndSignalPassThrough) {
    struct Case {
        const char* args;
        ULONG codeTerminate;
        ULONG codeResult;
    } cases[] = {
        {"/C exit 42", TC_EXIT, 42},
        {"/C sh -c \"kill -TERM $$\"", TC_KILLPROCESS, SIGTERM},
        {"/C end.cmd", TC_KILLPROCESS, SIGINT},
        {"/C last.cmd", TC_EXIT, 3},
        {"/C", TC_EXIT, 0},
    };
    Write("end.cmd", "#!/bin/sh\nkill -INT $$\nexit 0\n");
    Write("last.cmd", "sh -c \"exit 5\"\r\nsh -c \"exit 3\"\r\n");
    for (const Case& c : cases) {
        const RESULTCODES res = Run(c.args);
        EXPECT_EQ(res.codeTerminate, c.codeTerminate) << c.args;
        EXPECT_EQ(res.codeResult, c.codeResult) << c.args;
    }
}

// CALL comes back; a command file named without CALL takes over; EXIT in a
// called file ends everything.
TEST_F(CmdTest, CallReturnsAChainedFileDoesNot) {
    Write("SUB.CMD", "ECHO sub %1>> out.txt\r\n");
    Write("QUIT.CMD", "EXIT 4\r\n");
    Write("MAIN.CMD", "CALL SUB one\r\nECHO back>> out.txt\r\nsub two\r\nECHO not reached>> out.txt\r\n");
    Write("ENDS.CMD", "CALL C:\\QUIT.CMD\r\nECHO not reached>> out.txt\r\n");
    EXPECT_EQ(Run("/C MAIN.CMD").codeResult, 0u);
    EXPECT_EQ(Read("out.txt"), "sub one\nback\nsub two\n");
    EXPECT_EQ(Run("/C ENDS.CMD").codeResult, 4u);
    EXPECT_EQ(Read("out.txt"), "sub one\nback\nsub two\n");
}

// What CMD cannot carry out stops the file with a message naming the line.
TEST_F(CmdTest, ALineItCannotRunFailsTheFileWithItsPlace) {
    Write("GO.CMD", "ECHO before> out.txt\r\nGOTO END\r\nECHO after>> out.txt\r\n:END\r\n");
    Write("MISS.CMD", "REM\nnosuchprogram a b\nECHO after> out.txt\n");
    Write("FOR.CMD", "@for %%f in (*) do echo %%f\n");
    struct Case {
        const char* args;
        const char* message;
        int code;
        const char* out;  // what the file wrote before it ended
    } cases[] = {
        {"/C GO.CMD", "CMD: GO.CMD(2): GOTO is not a command CMD carries out\n", 1, "before\n"},
        {"/C MISS.CMD", "CMD: MISS.CMD(2): the program nosuchprogram is not found\n", 127, ""},
        {"/C FOR.CMD", "CMD: FOR.CMD(1): FOR is not a command CMD carries out\n", 1, ""},
        {"/C nosuch.cmd", "CMD: /C(1): the program nosuch.cmd is not found\n", 127, ""},
        {"/C IF 1==1 ECHO x", "CMD: /C(1): IF is not a command CMD carries out\n", 1, ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(std::filesystem::path(dir_) / "out.txt");
        const auto [err, code] = Stderr(c.args);
        EXPECT_EQ(err, c.message) << c.args;
        EXPECT_EQ(code, c.code) << c.args;
        EXPECT_EQ(Read("out.txt"), c.out) << c.args;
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

// ---- through the service ---------------------------------------------------------

class CmdJobs : public ::testing::Test {
protected:
    void SetUp() override {
        svc = std::make_unique<ServiceProcess>(world, "C:\\ZQ");
        ASSERT_TRUE(svc->Start());
        ASSERT_TRUE(c.Open());
    }
    void TearDown() override {
        if (svc) svc->Kill();
    }
    void Write(const std::string& relative, const std::string& text) {
        const fs::path p = world.Drive() / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string Read(const std::string& relative) { return ReadFile(world.Drive() / relative); }

    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    std::size_t Ends() const {
        const std::string log = svc->Log();
        return Count(log, "... ended with no errors.") + Count(log, "... completed with errors");
    }

    // Submits a job running "CMD.EXE /C <text>" and waits for its end; the
    // log's message for it.
    std::string RunJob(const std::string& name, const std::string& file, const std::string& text) {
        const std::size_t before = Ends();
        const int id = c.Submit(MakeJob(name, 1, {{'C', file}, {'I', "/C " + text}, {'P', "CMD.EXE"}}));
        EXPECT_GT(id, 0) << name;
        if (!WaitFor([&] { return Ends() > before; })) return "no end logged";
        const std::string log = svc->Log();
        const auto at = log.rfind("... ");
        return log.substr(at, log.find_first_of("\r\n", at) - at);
    }

    TempWorld world{Drives{"CA"}};  // drive A holds what an installer reads from its disk
    std::unique_ptr<ServiceProcess> svc;
    RawClient c;
};

const std::string kNoErrors = "... ended with no errors.";
const std::string kFailed = "... completed with errors - ZQ ERROR 14 OS/2 Job Return ";

TEST_F(CmdJobs, CommandFilesRunAsJobs) {
    // OS/2 command language; the CR LF copy ends at its Ctrl-Z.
    const std::string lines[] = {
        "@ECHO OFF",
        "REM both line ends give the same output",
        "C:",
        "CD C:\\WORK",
        "SET WHO=%2",
        "ECHO %1 and %who%> OUT.TXT",
        "ECHO second>> OUT.TXT",
        "echo piped | TR a-z A-Z >> OUT.TXT",
        "sort < C:\\IN.TXT >> OUT.TXT",
    };
    std::string lf, crlf;
    for (const std::string& l : lines) {
        lf += l + "\n";
        crlf += l + "\r\n";
    }
    crlf += "\x1a" "ECHO past the end>> OUT.TXT\r\n";
    Write("IN.TXT", "b\na\n");
    Write("LF.CMD", lf);
    Write("CRLF.CMD", crlf);
    Write("SH.CMD", "#!/bin/sh\necho \"sh $1\" > '" + (world.Drive() / "WORK" / "OUT.TXT").string() + "'\n");
    Write("MY JOBS/QUOTED.CMD", "ECHO quoted %1> C:\\WORK\\OUT.TXT\r\n");
    Write("GOTO.CMD", "GOTO LATER\r\n:LATER\r\n");
    Write("MISSING.CMD", "NOSUCHPROGRAM\r\n");

    struct Case {
        const char* name;
        const char* file;
        const char* text;
        const char* out;
        std::string end;
    } cases[] = {
        {"LF", "C:\\LF.CMD", "C:\\LF.CMD one two", "one and two\nsecond\nPIPED\na\nb\n", kNoErrors},
        {"CRLF", "C:\\CRLF.CMD", "C:\\CRLF.CMD one two", "one and two\nsecond\nPIPED\na\nb\n", kNoErrors},
        {"SH", "C:\\SH.CMD", "C:\\SH.CMD x", "sh x\n", kNoErrors},
        {"QUOTED", "C:\\MY JOBS\\QUOTED.CMD", "\"C:\\MY JOBS\\QUOTED.CMD\" q", "quoted q\n", kNoErrors},
        {"GOTO", "C:\\GOTO.CMD", "C:\\GOTO.CMD", "", kFailed + std::string("1")},
        {"MISSING", "C:\\MISSING.CMD", "C:\\MISSING.CMD", "", kFailed + std::string("127")},
    };
    for (const Case& k : cases) {
        fs::remove_all(world.Drive() / "WORK");
        fs::create_directories(world.Drive() / "WORK");
        EXPECT_EQ(RunJob(k.name, k.file, k.text), k.end) << k.name << "\n" << svc->Log();
        EXPECT_EQ(Read("WORK/OUT.TXT"), k.out) << k.name;
    }
}

TEST_F(CmdJobs, StartReturnsAtOnceWhileTheProgramRunsOn) {
    const fs::path ready = world.Root() / "ready", release = world.Root() / "release",
                   done = world.Root() / "done";
    Write("WAIT.CMD", "#!/bin/sh\necho \"$@\" > '" + ready.string() + "'\nwhile [ ! -e '" + release.string() +
                          "' ] && [ -d '" + world.Root().string() + "' ]; do sleep 0.05; done\n: > '" +
                          done.string() + "'\n");
    Write("STARTER.CMD", "@REM the program runs on in a session of its own\r\n"
                         "START \"t\" /I C:\\WAIT.CMD one \"two three\"\r\n");
    // The job ends while the started program still waits for its release.
    EXPECT_EQ(RunJob("STARTER", "C:\\STARTER.CMD", "C:\\STARTER.CMD"), kNoErrors) << svc->Log();
    ASSERT_TRUE(WaitFor([&] { return ReadFile(ready) == "one two three\n"; })) << ReadFile(ready);
    EXPECT_FALSE(fs::exists(done));
    std::ofstream(release).put('x');
    EXPECT_TRUE(WaitFor([&] { return fs::exists(done); }));
}

TEST_F(CmdJobs, ObjectFileUnpacksTheProductFiles) {
    const fs::path src = world.Root() / "src";
    fs::create_directories(src);
    std::ofstream(src / "ZQSCHED.EXE", std::ios::binary) << "program bytes\n";
    std::ofstream(src / "README.TXT", std::ios::binary) << "read me\r\n";
    const std::string zip = "cd '" + src.string() + "' && zip -q '" + (world.Root() / "a" / "ZQFILES.ZIP").string() +
                            "' ZQSCHED.EXE README.TXT";
    ASSERT_EQ(std::system(zip.c_str()), 0);
    fs::create_directories(world.Drive() / "KELVANTO");
    // Byte for byte as the installer writes it.
    Write("KELVANTO/OBJECT.CMD", "C:\r\nCD C:\\KELVANTO\r\nUNZIP -o     A:\\ZQFILES.ZIP\r\nEXIT\r\n");
    EXPECT_EQ(RunJob("OBJECT", "C:\\KELVANTO\\OBJECT.CMD", "C:\\KELVANTO\\OBJECT.CMD"), kNoErrors) << svc->Log();
    EXPECT_EQ(Read("KELVANTO/ZQSCHED.EXE"), "program bytes\n");
    EXPECT_EQ(Read("KELVANTO/README.TXT"), "read me\r\n");
}

}  // namespace
