// CMD as jobs run it: "CMD.EXE" with the argument text "/C <command> <arguments>",
// first on its own, then through a real service.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "os2.h"
#include "other_user.h"
#include "raw_client.h"
#include "run_program.h"
#include "small_fs.h"

namespace {

using namespace zqtest;
using namespace std::chrono_literals;

// A counter in OS/2 command language alone, going round by hand-over: ROUND.CMD
// hands over to the file that steps digit 0 (I0<d>.CMD), which sets the digit
// and hands back to ROUND.CMD, or on a carry to the file of the next digit.
// Five digits start at 100000 - rounds, so the carry out of the last one,
// after exactly `rounds` rounds, hands over to DONE.CMD. Returns the files.
std::vector<std::pair<std::string, std::string>> CounterFiles(int rounds, const std::string& doneLine) {
    std::vector<std::pair<std::string, std::string>> files;
    std::string go;
    int start = 100000 - rounds;
    for (int k = 0; k < 5; ++k, start /= 10) {
        go += "SET D" + std::to_string(k) + "=" + std::to_string(start % 10) + "\r\n";
        for (int v = 0; v < 10; ++v) {
            const std::string digit = std::to_string(k);
            std::string text = "SET D" + digit + "=" + std::to_string((v + 1) % 10) + "\r\n";
            if (v < 9)
                text += "ROUND.CMD\r\n";
            else if (k < 4)
                text += "I" + std::to_string(k + 1) + "%D" + std::to_string(k + 1) + "%.CMD\r\n";
            else
                text += "DONE.CMD\r\n";
            files.emplace_back("I" + digit + std::to_string(v) + ".CMD", text);
        }
    }
    files.emplace_back("GO.CMD", go + "ROUND.CMD\r\n");
    files.emplace_back("ROUND.CMD", "I0%D0%.CMD\r\n");
    files.emplace_back("DONE.CMD", doneLine + "\r\n");
    return files;
}

class CmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        world_.emplace(Drives{"C", false});
        dir_ = world_->Drive().string();
        // Drive D holds /dev/full, a disk that is always full.
        TempWorld::UseDrives(std::string(std::getenv("OS2_DRIVES")) + ",D=/dev");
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

    // "CMD /C <words>" run as a user runs it; its output, standard error included.
    ProgramRun RunCmd(std::vector<std::string> words, const std::filesystem::path& where = {},
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        words.insert(words.begin(), {std::string(ZQ_BIN_DIR) + "/CMD", "/C"});
        return RunProgram(words, {where.empty() ? std::filesystem::path(dir_) : where, limit, ErrorOutput::captured});
    }

    std::optional<TempWorld> world_;
    std::string dir_;
    std::string savedPath_;
    std::filesystem::path savedCwd_;
};

TEST_F(CmdTest, AUnixScriptRunsWithItsInterpreterWithoutExecuteBit) {
    Write("job.cmd", "#!/bin/sh\nprintf '%s|' \"$@\" > out.txt\nexit 6\n");
    Write("CALLS.CMD", "CALL job.cmd a \"b c\" C:\\X\r\n");
    // A script gets its words without their quotes, a drive path as its host
    // path: run as the job's file and through CALL alike.
    for (const char* args : {"/C job.cmd a \"b c\" C:\\X", "/C CALLS.CMD"}) {
        std::filesystem::remove(std::filesystem::path(dir_) / "out.txt");
        const RESULTCODES res = Run(args);
        EXPECT_EQ(res.codeTerminate, TC_EXIT) << args;
        EXPECT_EQ(res.codeResult, 6u) << args;
        EXPECT_EQ(Read("out.txt"), "a|b c|" + dir_ + "/X|") << args;
    }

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
        // The blank before ">" is ECHO's text, as on OS/2.
        {"/C ECHO plain > out.txt", "plain \n", 0},
        {"/C echo \"two  blanks\" | tr a-z A-Z > out.txt", "\"TWO  BLANKS\" \n", 0},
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
        // Past 8 bits a code becomes 255, never its low byte 0.
        {"/C exit 256", TC_EXIT, 255},
        {"/C exit 512", TC_EXIT, 255},
        {"/C exit 70000", TC_EXIT, 255},
        {"/C exit -1", TC_EXIT, 255},
        {"/C called.cmd", TC_EXIT, 255},
        {"/C sh -c \"kill -TERM $$\"", TC_KILLPROCESS, SIGTERM},
        {"/C end.cmd", TC_KILLPROCESS, SIGINT},
        {"/C last.cmd", TC_EXIT, 3},
        {"/C", TC_EXIT, 1},  // no command: nothing ran
        {"/C \"\"", TC_EXIT, 1},
    };
    Write("end.cmd", "#!/bin/sh\nkill -INT $$\nexit 0\n");
    Write("last.cmd", "sh -c \"exit 5\"\r\nsh -c \"exit 3\"\r\n");
    Write("called.cmd", "echo x | CALL big.cmd\r\n");  // EXIT in a pipeline's child
    Write("big.cmd", "EXIT 768\r\n");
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
    Write("FULL.CMD", "ECHO line >> D:\\full\r\nECHO after> out.txt\r\n");
    Write("SETFULL.CMD", "SET > D:\\full\r\n");
    Write("NODRIVE.CMD", "ECHO x > Q:\\OUT.TXT\r\nECHO after> out.txt\r\n");
    Write("DEEP.CMD", "CALL DEEP.CMD\r\n");
    Write("SHARED.CMD", "ECHO mine but others may change it\r\n", 0664);
    Write("CALLER.CMD", "ECHO before> out.txt\r\nsort < out.txt\r\n");
    Write("SORT.CMD", "ECHO planted> out.txt\r\n", 0646);
    // In a pipeline as alone: what CMD cannot carry out ends the file.
    Write("PIPE1.CMD", "ECHO x > Q:\\X.TXT | cat\r\nECHO after> out.txt\r\n");
    Write("PIPE2.CMD", "IF EXIST X ECHO y | cat\r\nECHO after> out.txt\r\n");
    Write("PIPE3.CMD", "ECHO x | cat > Q:\\X.TXT\r\nECHO after> out.txt\r\n");
    Write("PIPE4.CMD", "ECHO x | CALL PIPE3.CMD | cat\r\nECHO after> out.txt\r\n");
    // A "#!" interpreter by a bare name is looked up as a program is, the
    // current directory's check included; a relative path is refused.
    Write("py3x", "#!/bin/sh\necho ran> out.txt\n", 0777);
    Write("REL.CMD", "#!py3x\necho script\n");
    Write("CALLREL.CMD", "CALL REL.CMD\r\nECHO after> out.txt\r\n");
    Write("RELPATH.CMD", "#!./py3x\necho script\n");
    // Backslashes separate as '/' does: relative, so refused before any
    // lookup, whether the interpreter is there or not.
    Write("BIN/py3x", "#!/bin/sh\necho ran> out.txt\n", 0755);
    Write("RELBS.CMD", "#!BIN\\py3x\necho script\n");
    Write("RELMISS.CMD", "#!.\\NOBIN\\py3x\necho script\n");
    // A file that is there but may not run.
    Write("noexec", "#!/bin/sh\necho ran> out.txt\n", 0644);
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
        {"/C FULL.CMD", "CMD: FULL.CMD(1): cannot write to D:\\full: No space left on device\n", 1, ""},
        {"/C SETFULL.CMD", "CMD: SETFULL.CMD(1): cannot write to D:\\full: No space left on device\n", 1, ""},
        {"/C NODRIVE.CMD", "CMD: NODRIVE.CMD(1): cannot open Q:\\OUT.TXT: the drive Q: does not exist\n", 1, ""},
        {"/C Q:", "CMD: /C(1): the drive Q: does not exist\n", 1, ""},
        {"/C DEEP.CMD", "CMD: DEEP.CMD(1): CALL is nested more than 100 deep\n", 1, ""},
        // Found by name in the current directory, but others may write it.
        {"/C SHARED.CMD", "CMD: /C(1): SHARED.CMD in the current directory is not run: other users may change it\n",
         126, ""},
        {"/C CALLER.CMD", "CMD: CALLER.CMD(2): SORT.CMD in the current directory is not run: other users may change it\n",
         126, "before\n"},
        {"/C PIPE1.CMD", "CMD: PIPE1.CMD(1): cannot open Q:\\X.TXT: the drive Q: does not exist\n", 1, ""},
        {"/C PIPE2.CMD", "CMD: PIPE2.CMD(1): IF is not a command CMD carries out\n", 1, ""},
        {"/C PIPE3.CMD", "CMD: PIPE3.CMD(1): cannot open Q:\\X.TXT: the drive Q: does not exist\n", 1, ""},
        {"/C PIPE4.CMD", "CMD: PIPE3.CMD(1): cannot open Q:\\X.TXT: the drive Q: does not exist\n", 1, ""},
        {"/C REL.CMD", "CMD: REL.CMD(1): py3x in the current directory is not run: other users may change it\n", 126,
         ""},
        {"/C CALLREL.CMD",
         "CMD: REL.CMD(1): py3x in the current directory is not run: other users may change it\n", 126, ""},
        {"/C RELPATH.CMD",
         "CMD: RELPATH.CMD(1): the interpreter ./py3x is not run: give its full path or a bare name\n", 126, ""},
        {"/C RELBS.CMD", "CMD: RELBS.CMD(1): the interpreter BIN\\py3x is not run: give its full path or a bare name\n",
         126, ""},
        {"/C RELMISS.CMD",
         "CMD: RELMISS.CMD(1): the interpreter .\\NOBIN\\py3x is not run: give its full path or a bare name\n", 126,
         ""},
        {"/C noexec", "CMD: /C(1): the program noexec may not be run\n", 126, ""},
        {"/C 'C:\\noexec' x", "CMD: /C(1): the program C:\\noexec may not be run\n", 126, ""},
        {"/C ECHO ab '|' /dev/full", "CMD: /C(1): the program /dev/full may not be run\n", 126, ""},
        // The job of an empty command file path, or of an empty quoted one.
        {"/C", "CMD: /C(1): no command given\n", 1, ""},
        {"/C \"\"", "CMD: /C(1): no command given\n", 1, ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(std::filesystem::path(dir_) / "out.txt");
        const auto [err, code] = Stderr(c.args);
        EXPECT_EQ(err, c.message) << c.args;
        EXPECT_EQ(code, c.code) << c.args;
        EXPECT_EQ(Read("out.txt"), c.out) << c.args;
    }
    // No host file is made for a drive that does not exist.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/Q:\\OUT.TXT"));
}

// The same on a real disk that has just filled up: the redirection opens,
// the line's write is what fails, and the file goes no further.
TEST_F(CmdTest, EchoToAFullDiskFailsItsLine) {
    const std::filesystem::path small = world_->Root() / "small";
    std::filesystem::create_directories(small);
    SmallFileSystem disk(small, "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "no 64 KB file system here (" << disk.Why() << ")";
    ASSERT_TRUE(SmallFileSystem::Fill(small / "FILLER"));
    TempWorld::UseDrives(std::string(std::getenv("OS2_DRIVES")) + ",E=" + small.string());
    Write("REPORT.CMD", "ECHO line >> E:\\report.txt\r\nECHO after> out.txt\r\n");
    const auto [err, code] = Stderr("/C REPORT.CMD");
    EXPECT_EQ(err, "CMD: REPORT.CMD(1): cannot write to E:\\report.txt: No space left on device\n");
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_) / "out.txt"));
}

// ECHO prints its text as written; a double quote groups only a program's
// words, and one left open runs to the end of the line; '^' makes the next
// character an ordinary one; a backslash is always ordinary.
TEST_F(CmdTest, LinesAsOs2UsersWriteThem) {
    Write("args", "#!/bin/sh\nprintf '[%s]' \"$@\"\necho\n", 0755);
    Write("SHOW.CMD", "ECHO [%1] [%2] [%3]\r\n");
    struct Case {
        const char* line;
        const char* out;
    } cases[] = {
        {"ECHO Insert the 3.5\" diskette", "Insert the 3.5\" diskette\n"},
        // Trailing blanks are the text's too.
        {"ECHO b   ", "b   \n"},
        {"ECHO.c  ", "c  \n"},
        {"ECHO \"quoted\"  as  written", "\"quoted\"  as  written\n"},
        {"ECHO a ^> b ^| c ^^ d", "a > b | c ^ d\n"},
        {"args one \"two  three | four > five", "[one][two  three | four > five]\n"},
        {"args c^|d e^>f", "[c|d][e>f]\n"},
        // %1 keeps the quotes it was written with.
        {"CALL SHOW.CMD \"X:\\My Dir\\\" second third", "[\"X:\\My Dir\\\"] [second] [third]\n"},
        // A program failing inside a pipeline is a program's status: the file goes on.
        {"sh -c \"exit 3\" | sort", ""},
        // CON is the console: the standard output, any case, with or without a colon.
        {"ECHO to the console > CON", "to the console \n"},
        {"ECHO x> con: 2> nul:", "x \n"},
        {"ECHO y 1> \\DEV\\CON", "y \n"},
    };
    for (const Case& c : cases) {
        Write("T.CMD", std::string(c.line) + "\r\nECHO end\r\n");
        const ProgramRun run = RunCmd({"T.CMD"});
        EXPECT_EQ(run.out, std::string(c.out) + "end\n") << c.line;
        EXPECT_EQ(run.status, 0) << c.line;
    }
    for (const char* name : {"CON", "con:", "\\DEV\\CON", "nul:"})
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_) / name)) << name;
}

// Started in a host directory that no drive holds, CMD has that one current
// directory: for redirections, programs and CD alike.
TEST_F(CmdTest, OneCurrentDirectoryOutsideEveryDrive) {
    const std::filesystem::path host = std::filesystem::canonical(world_->Root()) / "host";
    std::filesystem::create_directories(host / "SUB");
    std::ofstream(host / "H.CMD", std::ios::binary)
        << "pwd > REL.TXT\r\nECHO same>> REL.TXT\r\nCD SUB\r\nCD\r\npwd>> ..\\REL.TXT\r\n";
    const ProgramRun run = RunCmd({"H.CMD"}, host);
    EXPECT_EQ(run.out, (host / "SUB").string() + "\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(host / "REL.TXT"), host.string() + "\nsame\n" + (host / "SUB").string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_) / "REL.TXT"));
}

// START takes only its own options, and its program runs in a session of its
// own: the caller reading CMD's output to its end does not wait for it.
TEST_F(CmdTest, StartGivesTheProgramASessionOfItsOwn) {
    const std::filesystem::path root = world_->Root(), release = root / "release";
    const auto ready = [&](const std::string& who) { return root / ("ready." + who); };
    const auto done = [&](const std::string& who) { return root / ("done." + who); };
    Write("WAIT.CMD", "#!/bin/sh\necho \"$@\" > '" + root.string() + "/ready.'$1\nwhile [ ! -e '" +
                          release.string() + "' ] && [ -d '" + root.string() + "' ]; do sleep 0.05; done\n: > '" +
                          root.string() + "/done.'$1\n");
    // An OS/2 command file started with its output redirected: it keeps
    // none of the descriptors the starting CMD saved for itself.
    Write("LOGGED.CMD", "ECHO logged\r\nC:\\WAIT.CMD two\r\n");
    Write("ST.CMD", "ECHO before\r\nSTART \"t\" /I C:\\WAIT.CMD one\r\n"
                    "START /b /bin/sh -c \"echo to its own file\" > started.txt\r\n"
                    "START LOGGED.CMD > LOG.TXT\r\nECHO after\r\n");
    // Its output ends with it: long before the limit, whatever the started ones do.
    const auto limit = std::chrono::seconds(20);
    const auto started = std::chrono::steady_clock::now();
    const ProgramRun run = RunCmd({"ST.CMD"}, {}, limit);
    EXPECT_LT(std::chrono::steady_clock::now() - started, limit);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.out, "before\nafter\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(WaitFor([&] { return ReadFile(ready("one")) == "one\n"; }));
    EXPECT_TRUE(WaitFor([&] { return ReadFile(ready("two")) == "two\n"; }));
    EXPECT_TRUE(WaitFor([&] { return Read("started.txt") == "to its own file\n"; }));
    EXPECT_EQ(Read("LOG.TXT"), "logged\n");
    EXPECT_FALSE(std::filesystem::exists(done("one")));
    EXPECT_FALSE(std::filesystem::exists(done("two")));
    std::ofstream(release).put('x');
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(done("one")) && std::filesystem::exists(done("two")); }));
}

// The installer's start files given the product directory as a host path.
TEST_F(CmdTest, InstallerStartFilesTakeAHostProductDirectory) {
    const std::filesystem::path product = world_->Root() / "zq";
    for (const std::string program : {"ZQSched", "QD4006"}) {
        Write("../zq/" + program, "#!/bin/sh\necho \"$@\" > '" + (product / program).string() + ".ran'\n", 0755);
    }
    const std::filesystem::path medium = std::filesystem::path(ZQ_SOURCE_DIR) / "installer" / "medium";
    for (const char* file : {"ZQSTART.CMD", "ZQSTART2.CMD"}) {
        const ProgramRun run = RunCmd({(medium / file).string(), product.string()});
        EXPECT_EQ(run.out, "") << file;
        EXPECT_EQ(run.status, 0) << file;
    }
    for (const std::string program : {"ZQSched", "QD4006"})
        EXPECT_TRUE(WaitFor([&] { return ReadFile(product / (program + ".ran")) == product.string() + "\n"; }))
            << program;
}

// OS/2's loop idiom: a file naming another without CALL hands over and never
// comes back. That is a loop, so it runs in the same memory at every round;
// with a 1 MB stack, a call per round would end after a few hundred.
TEST_F(CmdTest, HandOverIsALoopInConstantMemory) {
    for (const auto& [name, text] : CounterFiles(100000, "ECHO done")) Write(name, text);
    const ProgramRun run =
        RunProgram({"/bin/sh", "-c", "ulimit -s 1024 && exec \"$0\" /C GO.CMD", std::string(ZQ_BIN_DIR) + "/CMD"},
                   {dir_, std::chrono::seconds(120), ErrorOutput::captured});
    EXPECT_EQ(run.out, "done\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.signal, 0);
}

// %0..%9 carry their words as the job's text wrote them, quotes included;
// the quotes group again when a line that uses them is split.
TEST_F(CmdTest, ArgumentsKeepTheirQuotes) {
    Write("args", "#!/bin/sh\nprintf '[%s]' \"$@\" > out.txt\n", 0755);
    Write("PASS.CMD", "args %1 %2\r\n");
    Write("SHOW.CMD", "ECHO [%0] [%1] [%2]> out.txt\r\n");
    Write("CALLS.CMD", "CALL PASS.CMD \"a  b\" \"c\"\r\n");
    Write("HANDS.CMD", "PASS.CMD %2 %1\r\n");
    struct Case {
        const char* args;
        const char* out;
    } cases[] = {
        {"/C PASS.CMD \"X:\\My Dir\" second", "[X:\\My Dir][second]"},
        {"/C SHOW.CMD \"X:\\My Dir\" second", "[SHOW.CMD] [\"X:\\My Dir\"] [second]\n"},
        // The starter hands CMD its words without their quotes: a word
        // that needs them (a blank in it, or nothing) has them again.
        {"/C \"SHOW.CMD\" \"\" x", "[SHOW.CMD] [\"\"] [x]\n"},
        {"/C PASS.CMD \"\" x", "[][x]"},
        {"/C CALLS.CMD", "[a  b][c]"},
        {"/C HANDS.CMD \"one two\" three", "[three][one two]"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(std::filesystem::path(dir_) / "out.txt");
        const RESULTCODES res = Run(c.args);
        EXPECT_EQ(res.codeResult, 0u) << c.args;
        EXPECT_EQ(Read("out.txt"), c.out) << c.args;
    }
}

// A line that hands over keeps its redirections for the files that take
// over; when that run ends (here a CALL), CMD's own output is back.
TEST_F(CmdTest, AHandOverKeepsItsLinesRedirection) {
    Write("NIGHTLY.CMD", "ECHO nightly %1\r\nsh -c \"echo to stderr >&2\"\r\nNEXT.CMD\r\n");
    Write("NEXT.CMD", "ECHO next\r\n");
    Write("HAND.CMD", "NIGHTLY.CMD one > OUT.TXT 2>&1\r\n");
    Write("CALLER.CMD", "CALL LOOP.CMD\r\nECHO back\r\n");
    Write("LOOP.CMD", "NIGHTLY.CMD two >> OUT.TXT\r\n");
    struct Case {
        const char* file;
        const char* out;  // CMD's own output, standard error included
        const char* file_out;
    } cases[] = {
        {"HAND.CMD", "", "nightly one\nto stderr\nnext\n"},
        {"CALLER.CMD", "to stderr\nback\n", "nightly two\nnext\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(std::filesystem::path(dir_) / "OUT.TXT");
        const ProgramRun run = RunCmd({c.file});
        EXPECT_EQ(run.out, c.out) << c.file;
        EXPECT_EQ(run.status, 0) << c.file;
        EXPECT_EQ(Read("OUT.TXT"), c.file_out) << c.file;
    }
}

// A command file or built-in on the left of a pipe ends when its reader
// does: it holds no read end of its own output, so its write fails as a
// program's would. GEN.CMD writes for ever, by handing over to itself.
TEST_F(CmdTest, AWriterEndsWhenItsReaderHasGone) {
    Write("GEN.CMD", "ECHO line\r\nGEN.CMD\r\n");
    Write("PIPED.CMD", "CALL GEN.CMD | head -1\r\nGEN.CMD | head -2\r\nECHO after\r\n");
    const ProgramRun run = RunCmd({"PIPED.CMD"}, {}, std::chrono::seconds(30));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.out, "line\nline\nline\nafter\n");
    EXPECT_EQ(run.status, 0);
}

// Expanding a line costs its length: a megabyte of "%a" (a variable that
// is not set, then a letter) is done in a moment.
TEST_F(CmdTest, ExpansionIsLinear) {
    unsetenv("a");
    unsetenv("A");
    std::string line = "ECHO ";
    for (int i = 0; i < 512 * 1024; ++i) line += "%a";
    Write("LONG.CMD", line + "\r\n");
    const auto started = std::chrono::steady_clock::now();
    const ProgramRun run = RunCmd({"LONG.CMD"}, {}, std::chrono::seconds(20));
    EXPECT_FALSE(run.timedOut) << "after " << (std::chrono::steady_clock::now() - started) / 1ms << " ms";
    EXPECT_EQ(run.out, std::string(256 * 1024, 'a') + "\n");
    EXPECT_EQ(run.status, 0);
}

// A start the process limit refuses fails its line with the reason. The
// limit binds only a user other than root: as root, nobody runs CMD.
TEST_F(CmdTest, AStartRefusedByTheProcessLimitSaysWhy) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const std::string cmd = std::string(ZQ_BIN_DIR) + "/CMD";
    const pid_t child = fork();
    if (child == 0) {
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        close(err[1]);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(100);
        // Lowered after the switch, so CMD itself starts; CMD's own
        // process is then as many as the user may have.
        const rlimit one{1, 1};
        if (setrlimit(RLIMIT_NPROC, &one) != 0 || chdir("/") != 0) _exit(101);
        // A sanitizer's leak check at exit needs a thread the limit refuses.
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(), 1);
        execl(cmd.c_str(), cmd.c_str(), "/C", "/bin/true", static_cast<char*>(nullptr));
        _exit(102);
    }
    close(err[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_LT(WEXITSTATUS(status), 100) << "could not set up the limit";
    EXPECT_EQ(text, "CMD: /C(1): cannot start /bin/true: too many processes are running (the process limit is "
                    "reached)\n");
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// The file whose owner and mode were checked is the one that runs: another
// user swapping a planted file in and out of a shared directory (writable
// by all, no sticky bit) never gets it run, by name or through CALL.
TEST_F(CmdTest, TheFileCheckedIsTheFileThatRuns) {
    if (const std::string why = CannotActAsAnotherUser(); !why.empty()) GTEST_SKIP() << why;
    const std::filesystem::path shared = world_->Root() / "shared";
    const auto marker = [&](const std::string& bad) { return world_->Root() / (bad + ".ran"); };
    std::filesystem::create_directories(shared);
    std::filesystem::permissions(shared, std::filesystem::perms::all, std::filesystem::perm_options::replace);
    const auto write = [&](const std::string& name, const std::string& text, mode_t mode) {
        std::ofstream(shared / name, std::ios::binary) << text;
        chmod((shared / name).c_str(), mode);
    };
    write("prog", "#!/bin/sh\nexit 0\n", 0755);
    write("good.cmd", "REM good\r\n", 0644);
    write("CALLER.CMD", "CALL good.cmd\r\n", 0644);
    // nobody plants its own files and swaps them with root's, over and over.
    // Its own program, run as whoever runs it, and its own command file.
    const std::map<std::string, std::string> planted = {
        {"bad.prog", "#!/bin/sh\n: > '" + marker("bad.prog").string() + "'\n"},
        {"bad.cmd", "ECHO planted> " + marker("bad.cmd").string() + "\r\n"}};
    AnotherUserProcess swapper([&] {
        if (chdir(shared.c_str()) != 0) return 1;
        for (const char* name : {"bad.prog", "bad.cmd"}) {
            std::ofstream(name, std::ios::binary) << planted.at(name);
            chmod(name, 0755);
        }
        for (;;) {
            for (const auto& [file, bad] : {std::pair{"prog", "bad.prog"}, std::pair{"good.cmd", "bad.cmd"}}) {
                (void)!rename(file, "hold");
                (void)!rename(bad, file);
                (void)!rename(file, bad);
                (void)!rename("hold", file);
            }
        }
    });
    const std::string loop = "for i in $(seq 150); do \"$0\" /C prog; \"$0\" /C CALLER.CMD; done";
    const ProgramRun run = RunProgram({"/bin/sh", "-c", loop, std::string(ZQ_BIN_DIR) + "/CMD"},
                                      {shared, std::chrono::seconds(240), ErrorOutput::discarded});
    swapper.End();
    EXPECT_FALSE(run.timedOut);
    EXPECT_FALSE(std::filesystem::exists(marker("bad.prog"))) << "a planted program ran";
    EXPECT_FALSE(std::filesystem::exists(marker("bad.cmd"))) << "a planted command file ran";
}

// What another user could have put in a shared folder (1777, as /tmp is)
// never decides what root's lines write, read or run: a redirection through
// their link (the name's own, or one on its way) or from their FIFO, a chain
// of links that passes through theirs, a "#!" interpreter by a relative path
// with backslashes. Each line fails with its reason; nothing is touched, run
// or waited on. Root's own link still leads where it says.
TEST_F(CmdTest, WhatAnotherUserPlantedIsNotFollowed) {
    if (const std::string why = CannotActAsAnotherUser(); !why.empty()) GTEST_SKIP() << why;
    namespace fs = std::filesystem;
    const fs::path root = world_->Root(), shared = fs::path(dir_) / "SHARED", secret = root / "secret.txt",
                   ran = root / "ran", mark = root / "bin" / "mark";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    std::ofstream(secret) << "keep\n";
    chmod(secret.c_str(), 0600);
    fs::create_directories(mark.parent_path());
    std::ofstream(mark) << "#!/bin/sh\n: > '" << ran.string() << "'\n";
    chmod(mark.c_str(), 0755);
    // nobody's plants: links to root's file and folder, a FIFO, a link to a
    // root program, and a program of its own that anyone may change.
    ASSERT_EQ(AsNobody([&] {
                  if (chdir(shared.c_str()) != 0 || symlink(secret.c_str(), "STATUS.TXT") != 0 ||
                      symlink(root.c_str(), "LOGS") != 0 || mkfifo("in.fifo", 0666) != 0 ||
                      symlink(mark.c_str(), "next") != 0 || mkdir("BIN", 0777) != 0)
                      return 1;
                  std::ofstream("THEIRS.TXT") << "theirs\n";
                  chmod("THEIRS.TXT", 0666);
                  std::ofstream("BIN/py") << "#!/bin/sh\n: > '" << ran.string() << "'\n";
                  return chmod("BIN/py", 0777) == 0 && chmod("BIN", 0777) == 0 ? 0 : 1;
              }),
              0);
    // Root's own links: one to nobody's link, one to nobody's, one to its own file.
    ASSERT_EQ(symlink("STATUS.TXT", (shared / "mine").c_str()), 0);
    ASSERT_EQ(symlink("next", (shared / "report").c_str()), 0);
    ASSERT_EQ(symlink((fs::path(dir_) / "OWN.TXT").c_str(), (shared / "own").c_str()), 0);
    // Relative interpreters with backslashes, to nobody's program.
    const std::pair<std::string, std::string> scripts[] = {
        {"I1.CMD", "BIN\\py"}, {"I2.CMD", ".\\BIN\\py"}, {"I3.CMD", "..\\SHARED\\BIN\\py"}};
    for (const auto& [file, interpreter] : scripts)
        std::ofstream(shared / file) << "#!" << interpreter << "\necho script\n";
    const std::string link = "it is a link owned by another user\n",
                      onWay = "a link on its way is owned by another user\n";
    const auto failed = [](const std::string& why) { return "CMD: C:\\T.CMD(1): " + why; };
    struct Case {
        const char* line;
        std::string out;  // CMD's output, standard error included
        int status;
    } cases[] = {
        {"ECHO job finished> C:\\SHARED\\STATUS.TXT", failed("cannot open C:\\SHARED\\STATUS.TXT: " + link), 1},
        {"ECHO more>> C:\\SHARED\\STATUS.TXT", failed("cannot open C:\\SHARED\\STATUS.TXT: " + link), 1},
        {"sh -c \"echo e >&2\" 2> C:\\SHARED\\STATUS.TXT", failed("cannot open C:\\SHARED\\STATUS.TXT: " + link), 1},
        {"ECHO x> C:\\SHARED\\mine", failed("cannot open C:\\SHARED\\mine: " + onWay), 1},
        {"ECHO x> C:\\SHARED\\LOGS\\secret.txt", failed("cannot open C:\\SHARED\\LOGS\\secret.txt: " + onWay), 1},
        {"sort < C:\\SHARED\\in.fifo",
         failed("cannot open C:\\SHARED\\in.fifo: it is a FIFO or device of another user\n"), 1},
        // Their file in the shared folder: read as any file, never written.
        {"ECHO x>> C:\\SHARED\\THEIRS.TXT",
         failed("cannot open C:\\SHARED\\THEIRS.TXT: it is owned by another user\n"), 1},
        {"sort < C:\\SHARED\\THEIRS.TXT", "theirs\n", 0},
        {"report",
         failed("report in the current directory is not run: it leads through a link of another user\n"), 126},
        {"ECHO ok> C:\\SHARED\\own", "", 0},
    };
    for (const Case& c : cases) {
        std::ofstream(fs::path(dir_) / "T.CMD", std::ios::binary) << c.line << "\r\n";
        const ProgramRun run = RunCmd({"C:\\T.CMD"}, shared);
        EXPECT_FALSE(run.timedOut) << c.line;
        EXPECT_EQ(run.out, c.out) << c.line;
        EXPECT_EQ(run.status, c.status) << c.line;
    }
    for (const auto& [file, interpreter] : scripts) {
        const ProgramRun run = RunCmd({file}, shared);
        EXPECT_EQ(run.out, "CMD: " + file + "(1): the interpreter " + interpreter +
                               " is not run: give its full path or a bare name\n");
        EXPECT_EQ(run.status, 126) << file;
    }
    EXPECT_EQ(ReadFile(secret), "keep\n");
    EXPECT_EQ(ReadFile(shared / "THEIRS.TXT"), "theirs\n");
    EXPECT_EQ(Read("OWN.TXT"), "ok\n");
    EXPECT_FALSE(fs::exists(ran)) << "a program of nobody's choice ran";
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
        // Drive D holds /dev/full, a disk that is always full.
        TempWorld::UseDrives(std::string(std::getenv("OS2_DRIVES")) + ",D=/dev");
        svc = std::make_unique<ServiceProcess>(world, "C:\\ZQ");
        // Jobs write their "CMD:" lines to the service's standard error: a file here.
        std::fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        const int errors = open(ErrorsPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        dup2(errors, STDERR_FILENO);
        const bool started = svc->Start(false);
        dup2(saved, STDERR_FILENO);
        close(saved);
        close(errors);
        ASSERT_TRUE(started);
        ASSERT_TRUE(WaitFor([&] { return ServiceProcess::Answers(); }));
        ASSERT_TRUE(c.Open());
    }
    fs::path ErrorsPath() const { return world.Root() / "service.err"; }
    std::string Errors() const { return ReadFile(ErrorsPath()); }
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
        "echo piped | TR a-z A-Z >> OUT.TXT",  // the blank before "|" is the text's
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
        {"LF", "C:\\LF.CMD", "C:\\LF.CMD one two", "one and two\nsecond\nPIPED \na\nb\n", kNoErrors},
        {"CRLF", "C:\\CRLF.CMD", "C:\\CRLF.CMD one two", "one and two\nsecond\nPIPED \na\nb\n", kNoErrors},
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

// What went wrong in a job's command file is logged as its failure, with the
// "CMD:" line naming the place; a file that ran is logged as such.
TEST_F(CmdJobs, FailuresAreLoggedWithTheirCmdLine) {
    fs::create_directories(world.Drive() / "WORK");
    Write("EXIT.CMD", "EXIT 256\r\n");
    Write("FULL.CMD", "ECHO line >> D:\\full\r\nECHO not reached> C:\\WORK\\OUT.TXT\r\n");
    Write("NODRIVE.CMD", "ECHO x > Q:\\OUT.TXT\r\n");
    Write("DEEP.CMD", "CALL C:\\DEEP.CMD\r\n");
    Write("QUOTE.CMD", "> C:\\WORK\\OUT.TXT ECHO Insert the 3.5\" diskette\r\n");
    Write("SHOW.CMD", "ECHO [%1] [%2] [%3]> C:\\WORK\\OUT.TXT\r\n");
    Write("PIPE.CMD", "ECHO x > Q:\\X.TXT | sort\r\nECHO not reached> C:\\WORK\\OUT.TXT\r\n");
    // Past the depth where a call per hand-over ran out of stack; in the
    // job's current directory, where its names are found.
    for (const auto& [name, text] : CounterFiles(3000, "ECHO done> C:\\WORK\\OUT.TXT")) Write("ZQ/" + name, text);
    struct Case {
        const char* name;
        const char* text;
        std::string end;
        const char* message;  // the CMD: line, "" for none
        const char* out;
    } cases[] = {
        {"EXIT", "C:\\EXIT.CMD", kFailed + "255", "", ""},
        {"FULL", "C:\\FULL.CMD", kFailed + "1", "CMD: C:\\FULL.CMD(1): cannot write to D:\\full: No space left on device\n", ""},
        {"NODRIVE", "C:\\NODRIVE.CMD", kFailed + "1",
         "CMD: C:\\NODRIVE.CMD(1): cannot open Q:\\OUT.TXT: the drive Q: does not exist\n", ""},
        {"DEEP", "C:\\DEEP.CMD", kFailed + "1", "CMD: C:\\DEEP.CMD(1): CALL is nested more than 100 deep\n", ""},
        {"QUOTE", "C:\\QUOTE.CMD", kNoErrors, "", "Insert the 3.5\" diskette\n"},
        // The job's argument text is split by the starter: the backslash
        // before the closing quote is part of the path.
        {"ARGS", "C:\\SHOW.CMD \"C:\\My Dir\\\" second third", kNoErrors, "",
         "[\"C:\\My Dir\\\"] [second] [third]\n"},
        {"PIPE", "C:\\PIPE.CMD", kFailed + "1", "CMD: C:\\PIPE.CMD(1): cannot open Q:\\X.TXT: the drive Q: does not exist\n",
         ""},
        {"LOOP", "C:\\ZQ\\GO.CMD", kNoErrors, "", "done\n"},
    };
    for (const Case& k : cases) {
        fs::remove(world.Drive() / "WORK" / "OUT.TXT");
        fs::resize_file(ErrorsPath(), 0);
        EXPECT_EQ(RunJob(k.name, k.text, k.text), k.end) << k.name << "\n" << svc->Log();
        EXPECT_EQ(Errors(), k.message) << k.name;
        EXPECT_EQ(Read("WORK/OUT.TXT"), k.out) << k.name;
    }
    EXPECT_FALSE(fs::exists(svc->ProductHost() / "Q:\\OUT.TXT"));
}

// A command file (or a link to a program) that another user planted in the
// directory a job changes to is not run in the job: the job fails with the
// line that names it.
TEST_F(CmdJobs, AFilePlantedByAnotherUserIsRefused) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr || std::system("command -v runuser >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root, runuser and the user nobody to plant a file as another user";
    const fs::path shared = world.Drive() / "SHARED";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    Write("SHARED/list.txt", "b\na\n");
    Write("SHARED/plant.txt", "ECHO planted> C:\\PLANTED.TXT\r\n");
    const std::string as = "runuser -u nobody -- ";
    struct Case {
        const char* name;
        std::string plant;  // run as nobody
        const char* planted;
        const char* line;
    } cases[] = {
        {"FILE", as + "cp plant.txt sort.cmd", "sort.cmd", "sort < list.txt > out"},
        // A root-owned program, but the link is nobody's choice.
        {"LINK", as + "ln -s /bin/true tac", "tac", "tac < list.txt"},
    };
    for (const Case& k : cases) {
        const std::string plant = "cd '" + shared.string() + "' && " + k.plant;
        ASSERT_EQ(std::system(plant.c_str()), 0) << plant;
        struct stat st{};
        ASSERT_EQ(lstat((shared / k.planted).c_str(), &st), 0) << k.name;
        ASSERT_EQ(st.st_uid, nobody->pw_uid) << k.name;
        Write("JOB.CMD", std::string("CD C:\\SHARED\r\n") + k.line + "\r\n");
        fs::resize_file(ErrorsPath(), 0);
        EXPECT_EQ(RunJob(k.name, "C:\\JOB.CMD", "C:\\JOB.CMD"), kFailed + "126") << svc->Log();
        EXPECT_EQ(Errors(), "CMD: C:\\JOB.CMD(2): " + std::string(k.planted) +
                                " in the current directory is not run: it belongs to another user\n")
            << k.name;
    }
    EXPECT_FALSE(fs::exists(world.Drive() / "PLANTED.TXT"));
}

// Root's job writing its status into a team folder open to all: another
// user's link under the name does not lead the job's write to root's file,
// and the job is logged as failed with the reason.
TEST_F(CmdJobs, ARedirectionThroughAnotherUsersLinkFailsTheJob) {
    if (const std::string why = CannotActAsAnotherUser(); !why.empty()) GTEST_SKIP() << why;
    const fs::path team = world.Drive() / "TEAM", secret = world.Root() / "secret.txt";
    fs::create_directories(team);
    fs::permissions(team, fs::perms::all, fs::perm_options::replace);
    std::ofstream(secret) << "keep\n";
    chmod(secret.c_str(), 0600);
    ASSERT_EQ(AsNobody([&] { return symlink(secret.c_str(), (team / "STATUS.TXT").c_str()); }), 0);
    Write("DONE.CMD", "ECHO job finished> C:\\TEAM\\STATUS.TXT\r\n");
    EXPECT_EQ(RunJob("DONE", "C:\\DONE.CMD", "C:\\DONE.CMD"), kFailed + "1") << svc->Log();
    EXPECT_EQ(Errors(),
              "CMD: C:\\DONE.CMD(1): cannot open C:\\TEAM\\STATUS.TXT: it is a link owned by another user\n");
    EXPECT_EQ(ReadFile(secret), "keep\n");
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
