// Program starts, waits, signals and process ending.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>

#include "proc_support.h"

using namespace proctest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// What a DosWaitChild returned, and when.
struct Waited {
    APIRET rc = 0;
    RESULTCODES res{99, 99};
    PID ended = 0;
    Clock::time_point at;
};

class ProcessesTest : public TempDirTest {
protected:
    void TearDown() override {
        EndHelpers();  // so every wait still running returns
        waits_.clear();
        TempDirTest::TearDown();
    }

    RESULTCODES Wait(pid_t pid, ULONG action = DCWA_PROCESSTREE) {
        RESULTCODES res{99, 99};
        PID ended = 0;
        EXPECT_EQ(DosWaitChild(action, DCWW_WAIT, &res, &ended, static_cast<PID>(pid)), NO_ERROR);
        EXPECT_EQ(ended, static_cast<PID>(pid));
        return res;
    }

    // A DosWaitChild in another thread: a wait that does not return when it
    // should fails the test instead of hanging it.
    std::shared_future<Waited> WaitInBackground(pid_t pid, ULONG action = DCWA_PROCESSTREE) {
        waits_.push_back(std::async(std::launch::async, [pid, action] {
                             Waited w;
                             w.rc = DosWaitChild(action, DCWW_WAIT, &w.res, &w.ended, static_cast<PID>(pid));
                             w.at = Clock::now();
                             return w;
                         }).share());
        return waits_.back();
    }
    static bool Returns(const std::shared_future<Waited>& wait, Clock::duration within) {
        return wait.wait_for(within) == std::future_status::ready;
    }

    // Whether the program `pid` has ended and its status was taken.
    static bool Reaped(pid_t pid) { return StatFields(pid).empty(); }
    // Whether it has ended, its status taken or not.
    static bool Ended(pid_t pid) {
        const auto f = StatFields(pid);
        return f.empty() || f[0] == "Z";
    }

private:
    std::vector<std::shared_future<Waited>> waits_;
};

// Double quotes group, a backslash is ordinary: a job's OS/2 paths arrive whole.
TEST(SplitArgumentsTest, QuotesGroupBackslashesAreOrdinary) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  lead   trail  ", {"lead", "trail"}},
        {"\"two  words\" x", {"two  words", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\" x \"\"", {"", "x", ""}},
        {"C:\\JOBS\\RUN.CMD one", {"C:\\JOBS\\RUN.CMD", "one"}},
        {"\"C:\\My Dir\\\" second third", {"C:\\My Dir\\", "second", "third"}},
        {"C:\\ \\\"a b\"", {"C:\\", "\\a b"}},
        {"\"open to the end", {"open to the end"}},
    };
    for (const Case& c : cases) EXPECT_EQ(os2::SplitArguments(c.text), c.words) << c.text;
}

// Kept, the quotes stay in the words, which still group as above.
TEST(SplitArgumentsTest, KeptQuotesGiveTheWordsAsWritten) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"\"C:\\My Dir\\\" second", {"\"C:\\My Dir\\\"", "second"}},
        {"a\"b c\"d \"\"", {"a\"b c\"d", "\"\""}},
        {"\"open to the end", {"\"open to the end"}},
    };
    for (const Case& c : cases) EXPECT_EQ(os2::SplitArguments(c.text, os2::Quotes::kept), c.words) << c.text;
}

TEST_F(ProcessesTest, FailedStartsAreKnownBeforeReturning) {
    WriteFile(Path("plain"), "#!/bin/sh\nexit 0\n", false);
    WriteFile(Path("junk"), std::string("\x01\x02\x03 not a program\n"), true);
    struct Case {
        std::string name;
        ULONG flag;
        APIRET rc;
    } cases[] = {
        {"/nonexistent/dir/prog", EXEC_ASYNCRESULT, ERROR_FILE_NOT_FOUND},
        {"zq-no-such-program", EXEC_ASYNCRESULT, ERROR_FILE_NOT_FOUND},
        {"zq-no-such-program.EXE", EXEC_SYNC, ERROR_FILE_NOT_FOUND},
        {"C:\\NOPE\\PROG.EXE", EXEC_BACKGROUND, ERROR_FILE_NOT_FOUND},
        {"Q:\\PROG.EXE", EXEC_ASYNCRESULT, ERROR_INVALID_DRIVE},
        {dir_, EXEC_ASYNCRESULT, ERROR_FILE_NOT_FOUND},
        {Path("plain"), EXEC_ASYNCRESULT, ERROR_ACCESS_DENIED},
        {Path("junk"), EXEC_ASYNCRESULT, ERROR_BAD_FORMAT},
        {Path("junk"), EXEC_SYNC, ERROR_BAD_FORMAT},
        {Path("junk"), EXEC_BACKGROUND, ERROR_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        char objName[8];
        RESULTCODES res{};
        EXPECT_EQ(DosExecPgm(objName, sizeof objName, c.flag, nullptr, nullptr, &res, c.name.c_str()),
                  c.rc)
            << c.name << " flag " << c.flag;
        EXPECT_EQ(std::string(objName), c.name.substr(0, sizeof objName - 1)) << c.name;
    }
    // The children of failed starts were reaped (a detached one's program
    // may come back here as an orphan and is swept).
    EXPECT_TRUE(Eventually([] { return OwnChildren().empty(); }));
}

TEST_F(ProcessesTest, BareNamesAreFoundBesideTheProgramThenAlongPath) {
    // The running test program, by its bare name with ".EXE", with no PATH.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    setenv("PATH", "", 1);
    std::string block = ArgBlock(self, "--gtest_list_tests --gtest_filter=None.None");
    RESULTCODES res{};
    ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, block.c_str(), nullptr, &res, (self + ".EXE").c_str()),
              NO_ERROR);
    EXPECT_EQ(res.codeTerminate, TC_EXIT);
    EXPECT_EQ(res.codeResult, 0u);

    // Along PATH: a directory without the right file, one with a file that
    // may not be run, then the one that has it.
    WriteFile(Path("a/zqhello"), "#!/bin/sh\nexit 1\n", false);
    WriteFile(Path("b/zqhello"), "#!/bin/sh\nexit 4\n", true);
    setenv("PATH", (Path("empty") + ":" + Path("a") + ":" + Path("b")).c_str(), 1);
    ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, nullptr, nullptr, &res, "zqhello.EXE"), NO_ERROR);
    EXPECT_EQ(res.codeResult, 4u);
    setenv("PATH", Path("a").c_str(), 1);
    EXPECT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, nullptr, nullptr, &res, "zqhello"), ERROR_ACCESS_DENIED);

    // An OS/2 path through its drive, ".EXE" dropped.
    WriteFile(Path("BIN/HELLO"), "#!/bin/sh\nexit 5\n", true);
    ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, nullptr, nullptr, &res, "C:\\BIN\\HELLO.EXE"), NO_ERROR);
    EXPECT_EQ(res.codeResult, 5u);
}

// A program that someone else planted or could swap never runs as this
// user: "CMD.EXE" planted beside "CMD" gives way to it, and a program in a
// directory others may write, or one they may write, is refused (5). Root
// makes the other user's files here, as only root can.
TEST_F(ProcessesTest, ProgramsOthersCouldPlantOrSwapDoNotRun) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
    const auto program = [&](const std::string& rel, int code, uid_t owner, mode_t mode) {
        WriteFile(Path(rel), "#!/bin/sh\nexit " + std::to_string(code) + "\n", true);
        ASSERT_EQ(chown(Path(rel).c_str(), owner, owner), 0);
        ASSERT_EQ(chmod(Path(rel).c_str(), mode), 0);
    };
    program("sound/CMD", 3, 0, 0755);
    program("sound/CMD.EXE", 66, 65534, 0755);       // planted by another user
    program("writable/CMD", 67, 0, 0775);            // others may change it
    program("sound2/CMD.EXE", 68, 0, 0757);
    program("teamdir/CMD", 69, 0, 0755);
    ASSERT_EQ(chmod(Path("teamdir").c_str(), 02775), 0);  // a directory its group may write
    // Another user's link to a sound program, and a link of root's that
    // leads through it: either way the other user chose what runs.
    std::filesystem::create_directories(Path("linked"));
    std::filesystem::create_directories(Path("chain"));
    ASSERT_EQ(symlink(Path("sound/CMD").c_str(), Path("linked/CMD.EXE").c_str()), 0);
    ASSERT_EQ(lchown(Path("linked/CMD.EXE").c_str(), 65534, 65534), 0);
    ASSERT_EQ(symlink(Path("linked/CMD.EXE").c_str(), Path("chain/CMD.EXE").c_str()), 0);
    struct Case {
        const char* path;  // PATH
        const char* name;
        APIRET rc;
        ULONG result;
    } cases[] = {
        {"sound", "CMD.EXE", NO_ERROR, 3},
        {"writable:sound", "CMD.EXE", NO_ERROR, 3},
        {"sound2:sound", "CMD.EXE", NO_ERROR, 3},
        {"teamdir:sound", "CMD", NO_ERROR, 3},
        {"teamdir", "CMD.EXE", ERROR_ACCESS_DENIED, 0},
        {"writable", "CMD", ERROR_ACCESS_DENIED, 0},
        {"linked", "CMD.EXE", ERROR_ACCESS_DENIED, 0},
        {"chain", "CMD.EXE", ERROR_ACCESS_DENIED, 0},
        {"chain:sound", "CMD.EXE", NO_ERROR, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.name);
        std::string path;
        for (std::size_t at = 0, colon; at <= std::strlen(c.path); at = colon + 1) {
            colon = std::string(c.path).find(':', at);
            if (colon == std::string::npos) colon = std::strlen(c.path);
            path += (path.empty() ? "" : ":") + Path(std::string(c.path).substr(at, colon - at));
        }
        setenv("PATH", path.c_str(), 1);
        RESULTCODES res{};
        EXPECT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, nullptr, nullptr, &res, c.name), c.rc);
        if (c.rc == NO_ERROR) {
            EXPECT_EQ(res.codeResult, c.result);
        }
    }
    // Named with its path, as ZQInitiate names the service: the same rule.
    RESULTCODES res{};
    ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, nullptr, nullptr, &res, Path("sound/CMD.EXE").c_str()), NO_ERROR);
    EXPECT_EQ(res.codeResult, 3u);
    EXPECT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, nullptr, nullptr, &res, Path("teamdir/CMD").c_str()),
              ERROR_ACCESS_DENIED);
    setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(ProcessesTest, ArgumentBlockBecomesArgv) {
    const std::string out = Path("argv.txt");
    WriteFile(Path("show"), "#!/bin/sh\nprintf '<%s>' \"$@\" > " + out + "\n", true);
    const std::string block = ArgBlock("show", "one \"two  three\" \"\" C:\\X\\Y.CMD \"C:\\My Dir\\\"");
    RESULTCODES res{};
    ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, block.c_str(), nullptr, &res, Path("show").c_str()), NO_ERROR);
    EXPECT_EQ(res.codeResult, 0u);
    EXPECT_EQ(ReadFile(out), "<one><two  three><><C:\\X\\Y.CMD><C:\\My Dir\\>");

    // A null block and an all-zero one both give no arguments.
    WriteFile(Path("count"), "#!/bin/sh\necho $# >> " + Path("count.txt") + "\n", true);
    const std::string zeros(264, '\0');
    for (PCSZ arg : {static_cast<PCSZ>(nullptr), zeros.c_str()}) {
        ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, arg, nullptr, &res, Path("count").c_str()), NO_ERROR);
    }
    EXPECT_EQ(ReadFile(Path("count.txt")), "0\n0\n");
}

TEST_F(ProcessesTest, EnvironmentBlockBecomesTheEnvironment) {
    setenv("ZQ_INHERIT", "yes", 1);
    const std::string body = "printf '%s|%s|%s' \"$A\" \"$B\" \"${ZQ_INHERIT-unset}\" > \"$1\"";
    WriteFile(Path("env"), "#!/bin/sh\n" + body + "\n", true);
    const std::string block = ArgBlock("env", Path("env.txt"));

    const std::string env = std::string("A=1\0B=two words\0", 17) + '\0';
    RESULTCODES res{};
    ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, block.c_str(), env.c_str(), &res, Path("env").c_str()),
              NO_ERROR);
    EXPECT_EQ(ReadFile(Path("env.txt")), "1|two words|unset");

    ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, block.c_str(), nullptr, &res, Path("env").c_str()),
              NO_ERROR);
    EXPECT_EQ(ReadFile(Path("env.txt")), "||yes");
}

// The program ends at once; what it started in its group runs until the test
// releases it.
TEST_F(ProcessesTest, TreeWaitLastsUntilTheGroupHasEnded) {
    struct Case {
        ULONG action;
        bool waitsForGrandchild;
    } cases[] = {{DCWA_PROCESSTREE, true}, {DCWA_PROCESS, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string release = Path("release" + std::to_string(c.action));
        const pid_t pid = StartScript("tree.sh", "(" + AwaitFile(release) + ") &\nexit 3");
        ASSERT_NE(pid, 0);
        const auto wait = WaitInBackground(pid, c.action);
        ASSERT_TRUE(Eventually([&] { return Reaped(pid); }));
        if (c.waitsForGrandchild) {
            EXPECT_FALSE(Returns(wait, 1s)) << "returned while the group still ran";
        } else {
            EXPECT_TRUE(Returns(wait, kEvent)) << "waited for more than the program";
        }
        const auto releasedAt = Clock::now();
        Touch(release);
        ASSERT_TRUE(Returns(wait, kEvent));
        const Waited w = wait.get();
        EXPECT_EQ(w.rc, NO_ERROR);
        EXPECT_EQ(w.ended, static_cast<PID>(pid));
        EXPECT_EQ(w.res.codeTerminate, TC_EXIT);
        EXPECT_EQ(w.res.codeResult, 3u);
        EXPECT_EQ(w.at > releasedAt, c.waitsForGrandchild);
        // A second wait finds nothing to wait for.
        EXPECT_EQ(DosWaitChild(c.action, DCWW_WAIT, nullptr, nullptr, pid), ERROR_WAIT_NO_CHILDREN);
    }
    // What outlived the plain wait is reaped when it ends: no zombie stays.
    EXPECT_TRUE(Eventually([] { return OwnChildren().empty(); }));
}

TEST_F(ProcessesTest, NoWaitReportsARunningGroup) {
    const std::string release = Path("release");
    const pid_t pid = StartScript("nowait.sh", "(" + AwaitFile(release) + ") &\nexit 2");
    ASSERT_NE(pid, 0);
    RESULTCODES res{};
    PID ended = 0;
    // The leader ends at once; its status can only be reaped by these calls.
    APIRET rc = NO_ERROR;
    ASSERT_TRUE(Eventually([&] {
        rc = DosWaitChild(DCWA_PROCESSTREE, DCWW_NOWAIT, &res, &ended, pid);
        return rc != ERROR_CHILD_NOT_COMPLETE || Reaped(pid);
    }));
    EXPECT_EQ(rc, ERROR_CHILD_NOT_COMPLETE);
    // The status is kept for the call that finds the group ended.
    EXPECT_EQ(DosWaitChild(DCWA_PROCESSTREE, DCWW_NOWAIT, &res, &ended, pid), ERROR_CHILD_NOT_COMPLETE);
    Touch(release);
    ASSERT_TRUE(Eventually([&] {
        return DosWaitChild(DCWA_PROCESSTREE, DCWW_NOWAIT, &res, &ended, pid) == NO_ERROR;
    }));
    EXPECT_EQ(res.codeResult, 2u);
    EXPECT_EQ(ended, static_cast<PID>(pid));
}

TEST_F(ProcessesTest, DaemonThatLeftTheGroupLeavesNoZombie) {
    const std::string release = Path("release");
    const pid_t pid = StartScript("daemon.sh", "setsid sh -c '" + AwaitFile(release) + "' &\nexit 0");
    ASSERT_NE(pid, 0);
    const auto wait = WaitInBackground(pid);
    ASSERT_TRUE(Returns(wait, kEvent)) << "the daemon was taken for part of the job";
    EXPECT_EQ(wait.get().res.codeResult, 0u);
    // It came back to this process (child subreaper) ...
    EXPECT_EQ(OwnChildren().size(), 1u);
    // ... and is reaped when it ends.
    Touch(release);
    EXPECT_TRUE(Eventually([] { return OwnChildren().empty(); }));
}

TEST_F(ProcessesTest, ConcurrentWaitsEachGetTheirOwnResult) {
    constexpr int kJobs = 4;
    const std::string release = Path("release");
    pid_t pids[kJobs];
    std::vector<std::shared_future<Waited>> waits;
    for (int i = 0; i < kJobs; ++i) {
        pids[i] = StartScript("job" + std::to_string(i) + ".sh",
                              "(" + AwaitFile(release) + ") &\nexit " + std::to_string(10 + i));
        ASSERT_NE(pids[i], 0);
        waits.push_back(WaitInBackground(pids[i]));
    }
    // Every waiter has taken its program's status and waits for the rest of
    // its group: a synchronous start of this thread meanwhile is not taken by them.
    for (int i = 0; i < kJobs; ++i) ASSERT_TRUE(Eventually([&] { return Reaped(pids[i]); })) << i;
    RESULTCODES sync{};
    ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, ArgBlock("sh", "-c \"exit 9\"").c_str(), nullptr, &sync,
                         "/bin/sh"),
              NO_ERROR);
    EXPECT_EQ(sync.codeResult, 9u);
    Touch(release);
    for (int i = 0; i < kJobs; ++i) {
        ASSERT_TRUE(Returns(waits[i], kEvent)) << i;
        const Waited w = waits[i].get();
        EXPECT_EQ(w.rc, NO_ERROR) << i;
        EXPECT_EQ(w.res.codeTerminate, TC_EXIT) << i;
        EXPECT_EQ(w.res.codeResult, static_cast<ULONG>(10 + i)) << i;
    }
}

TEST_F(ProcessesTest, EndingsGiveTheirResultCodes) {
    struct Case {
        const char* body;
        ULONG codeTerminate;
        ULONG codeResult;
    } cases[] = {
        {"exit 3", TC_EXIT, 3},
        {"kill -SEGV $$", TC_TRAP, SIGSEGV},
        {"kill -FPE $$", TC_TRAP, SIGFPE},
        {"kill -ABRT $$", TC_EXCEPTION, SIGABRT},
        {"kill -TERM $$", TC_KILLPROCESS, SIGTERM},
        {"kill -KILL $$", TC_KILLPROCESS, SIGKILL},
    };
    for (const Case& c : cases) {
        const pid_t pid = StartScript("end.sh", c.body);
        ASSERT_NE(pid, 0);
        const RESULTCODES async = Wait(pid);
        EXPECT_EQ(async.codeTerminate, c.codeTerminate) << c.body;
        EXPECT_EQ(async.codeResult, c.codeResult) << c.body;

        RESULTCODES sync{};
        ASSERT_EQ(DosExecPgm(nullptr, 0, EXEC_SYNC, nullptr, nullptr, &sync, Path("end.sh").c_str()),
                  NO_ERROR);
        EXPECT_EQ(sync.codeTerminate, c.codeTerminate) << c.body;
        EXPECT_EQ(sync.codeResult, c.codeResult) << c.body;
    }
}

TEST_F(ProcessesTest, SignalExceptionReachesTheWholeGroup) {
    // Ignored here, as in a service started in the background: the program
    // must still see the signal as a freshly started one would.
    signal(SIGINT, SIG_IGN);
    struct RestoreSigint {
        ~RestoreSigint() { signal(SIGINT, SIG_DFL); }
    } restore;
    // The shell runs a command that holds the group until released, and
    // signals once that command runs.
    const std::string running = Path("running"), release = Path("release");
    const pid_t pid = StartScript("long.sh", "sh -c 'touch " + running + "; " + AwaitFile(release) + "'\nexit 0");
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(running); }));
    EXPECT_EQ(DosSendSignalException(pid, XCPT_SIGNAL_INTR), NO_ERROR);
    const auto wait = WaitInBackground(pid);
    // Had the shell alone been signalled, its command would hold the group.
    ASSERT_TRUE(Returns(wait, kEvent)) << "the group outlived the signal";
    const RESULTCODES res = wait.get().res;
    EXPECT_TRUE((res.codeTerminate == TC_KILLPROCESS && res.codeResult == SIGINT) ||
                (res.codeTerminate == TC_EXIT && res.codeResult == 128 + SIGINT))
        << res.codeTerminate << "/" << res.codeResult;
}

TEST_F(ProcessesTest, SignalExceptionReachesAGroupWhoseLeaderHasEnded) {
    // The shell ends at once; its background command, which runs until
    // released, keeps the group while a waiter collects it. (Background
    // commands of a script ignore SIGINT, so this uses the end signal.)
    const std::string release = Path("release");
    const pid_t pid = StartScript("bg.sh", "(" + AwaitFile(release) + ") &\nexit 0");
    ASSERT_NE(pid, 0);
    const auto wait = WaitInBackground(pid);
    ASSERT_TRUE(Eventually([&] { return Reaped(pid); })) << "leader reaped";
    EXPECT_EQ(DosSendSignalException(pid, XCPT_SIGNAL_KILLPROC), NO_ERROR);
    ASSERT_TRUE(Returns(wait, kEvent)) << "the group outlived the signal";
    EXPECT_EQ(wait.get().res.codeResult, 0u) << "the leader's own result";
}

TEST_F(ProcessesTest, InvalidProcessIdsAreRefused) {
    const int pidMax = std::stoi(ReadFile("/proc/sys/kernel/pid_max"));
    const PID ids[] = {0, 0xFFFFFFFFu, 0x80000000u, static_cast<PID>(pidMax) + 1};
    for (PID id : ids) {
        EXPECT_EQ(DosKillProcess(DKP_PROCESS, id), ERROR_INVALID_PROCID) << id;
        EXPECT_EQ(DosKillProcess(DKP_PROCESSTREE, id), ERROR_INVALID_PROCID) << id;
        EXPECT_EQ(DosSendSignalException(id, XCPT_SIGNAL_INTR), ERROR_INVALID_PROCID) << id;
        EXPECT_EQ(DosWaitChild(DCWA_PROCESSTREE, DCWW_NOWAIT, nullptr, nullptr, id),
                  id == static_cast<PID>(pidMax) + 1 ? ERROR_WAIT_NO_CHILDREN : ERROR_INVALID_PROCID)
            << id;
    }
}

TEST_F(ProcessesTest, KillEndsTheProcessOrTheWholeTree) {
    struct Case {
        ULONG action;
        bool grandchildEnds;
    } cases[] = {{DKP_PROCESSTREE, true}, {DKP_PROCESS, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // The grandchild leaves the group: only the tree walk can find it.
        // Both run until released; the grandchild then says it survived.
        const std::string tag = std::to_string(c.action);
        const std::string pidFile = Path("gc" + tag), release = Path("release" + tag),
                          survived = Path("survived" + tag);
        const pid_t pid = StartScript(
            "tree.sh", "setsid sh -c '" + AwaitFile(release) + "; touch " + survived + "' &\necho $! > " + pidFile +
                           "\n" + AwaitFile(release));
        ASSERT_NE(pid, 0);
        ASSERT_TRUE(Eventually([&] { return ReadFile(pidFile).find('\n') != std::string::npos; }));
        const pid_t grandchild = std::stoi(ReadFile(pidFile));
        ASSERT_TRUE(Eventually([&] { return StatFields(grandchild).size() > 1 &&
                                            std::stoi(StatFields(grandchild)[1]) == pid; }));

        EXPECT_EQ(DosKillProcess(c.action, pid), NO_ERROR);
        const auto wait = WaitInBackground(pid, DCWA_PROCESS);
        ASSERT_TRUE(Returns(wait, kEvent)) << "the program was not ended";
        const RESULTCODES res = wait.get().res;
        EXPECT_EQ(res.codeTerminate, TC_KILLPROCESS);
        EXPECT_EQ(res.codeResult, static_cast<ULONG>(SIGTERM));
        if (c.grandchildEnds) {
            EXPECT_TRUE(Eventually([&] { return Ended(grandchild); }));
        }
        Touch(release);
        if (!c.grandchildEnds) {
            EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(survived); }));
        }
    }
    EXPECT_TRUE(Eventually([] { return OwnChildren().empty(); }));
}

// A program that ignores the end signal is ended all the same, by force
// after a short grace, and the call returns only once it has ended: so
// whoever reports the end never reports a process that runs on. The tree form
// reaches a child that ignores it too.
TEST_F(ProcessesTest, KillForcesAProgramThatIgnoresTheEndSignal) {
    struct Case {
        ULONG action;
        bool childEnds;
    } cases[] = {{DKP_PROCESS, false}, {DKP_PROCESSTREE, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string tag = std::to_string(c.action);
        const std::string pidFile = Path("child" + tag), release = Path("release" + tag);
        // Ignored signals stay ignored in what the shell starts.
        const pid_t pid = StartScript("deaf.sh", "trap '' TERM INT\nsh -c '" + AwaitFile(release) + "' &\necho $! > " +
                                                     pidFile + "\n" + AwaitFile(release));
        ASSERT_NE(pid, 0);
        ASSERT_TRUE(Eventually([&] { return ReadFile(pidFile).find('\n') != std::string::npos; }));
        const pid_t child = std::stoi(ReadFile(pidFile));

        EXPECT_EQ(DosKillProcess(c.action, pid), NO_ERROR);
        EXPECT_TRUE(Ended(pid)) << "reported ended while it ran on";
        EXPECT_EQ(Ended(child), c.childEnds);
        const RESULTCODES res = Wait(pid, DCWA_PROCESS);
        EXPECT_EQ(res.codeTerminate, TC_KILLPROCESS);
        EXPECT_EQ(res.codeResult, static_cast<ULONG>(SIGKILL));
        Touch(release);
        EXPECT_TRUE(Eventually([&] { return Ended(child); }));
    }
}

TEST_F(ProcessesTest, DetachedStartRunsInASessionOfItsOwn) {
    // It says where it runs, into its working directory, then runs until released.
    const std::string out = "where.txt";
    WriteFile(Path("d.sh"), "#!/bin/sh\necho $$ $(pwd) > " + out + "\n" + AwaitFile(Path("release")) + "\n", true);
    ASSERT_EQ(os2::StartDetached(Path("d.sh").c_str(), nullptr, dir_.c_str()), NO_ERROR);
    ASSERT_TRUE(Eventually([&] { return ReadFile(Path(out)).find('\n') != std::string::npos; }));
    std::istringstream where(ReadFile(Path(out)));
    pid_t pid = 0;
    std::string cwd;
    where >> pid >> cwd;
    EXPECT_EQ(cwd, std::filesystem::canonical(dir_).string());
    const auto f = StatFields(pid);
    ASSERT_GT(f.size(), 3u);
    EXPECT_EQ(std::stoi(f[3]), pid) << "session id";
    // Whether it ends under init or comes back here, it leaves no zombie of ours.
    Touch(Path("release"));
    EXPECT_TRUE(Eventually([&] { return Ended(pid); }));
    EXPECT_TRUE(Eventually([] { return OwnChildren().empty(); }));

    RESULTCODES res{};
    EXPECT_EQ(DosExecPgm(nullptr, 0, EXEC_BACKGROUND, nullptr, nullptr, &res, "/bin/true"), NO_ERROR);
    EXPECT_GT(res.codeTerminate, 0u) << "the program's pid";
    EXPECT_EQ(os2::StartDetached("zq-no-such-program", nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

// A process that has ended stays ended while its parent reaps it: a look
// that finds the zombie and then nothing never takes it for a running one.
TEST_F(ProcessesTest, AProcessReapedWhileLookedAtHasEnded) {
    int wrong = 0;
    for (int round = 0; round < 300 && wrong == 0; ++round) {
        const pid_t pid = fork();
        if (pid == 0) _exit(0);
        ASSERT_GT(pid, 0);
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);  // a zombie now
        std::atomic<bool> reaped{false};
        std::thread reaper([&] {
            waitpid(pid, nullptr, 0);
            reaped = true;
        });
        while (!reaped)
            if (!os2::ProcessEnded(static_cast<std::uint32_t>(pid))) ++wrong;
        reaper.join();
    }
    EXPECT_EQ(wrong, 0) << "an ended process was reported running";
}

// A starter whose standard handles are closed (its start pipe then takes
// their numbers) still learns that the program did not start, though the
// program's standard handles become the null device. It runs in a fresh
// process of its own: closed here, the numbers would go to this process's
// other threads, whose descriptors the restoring would then replace.
TEST_F(ProcessesTest, AStarterWithoutStandardHandlesLearnsThatTheProgramDidNotStart) {
    WriteFile(Path("junk"), std::string("\x01\x02\x03 not a program\n"), true);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto startWithoutHandles = [&] {
        for (int fd = 0; fd < 3; ++fd) close(fd);
        RESULTCODES res{};
        const APIRET rc = DosExecPgm(nullptr, 0, EXEC_BACKGROUND, nullptr, nullptr, &res, Path("junk").c_str());
        RemoveWorld();  // this process never reaches TearDown
        _exit(static_cast<int>(std::min<APIRET>(rc, 255)));
    };
    EXPECT_EXIT(startWithoutHandles(), ::testing::ExitedWithCode(ERROR_BAD_FORMAT), "");
}

}  // namespace

namespace {

// A held program's release mark is there exactly when the program was let
// go: admitted, the mark exists before the program's first instruction;
// refused, neither the mark nor anything of the program happens.
TEST_F(ProcessesTest, AHeldProgramMarksItsReleaseOnlyWhenLetGo) {
    for (const bool admitted : {true, false}) {
        SCOPED_TRACE(admitted ? "admitted" : "refused");
        const std::string tag = admitted ? "yes" : "no";
        const std::string mark = Path("mark." + tag), seen = Path("seen." + tag);
        const std::string name = "held" + tag + ".sh";
        WriteFile(Path(name), "#!/bin/sh\nif [ -e " + mark + " ]; then echo marked > " + seen + "; else echo unmarked > " +
                                  seen + "; fi\n",
                  true);
        const std::string block = ArgBlock(name, "");
        RESULTCODES res{};
        bool asked = false;
        const APIRET rc = os2::ExecPgmAdmitted(
            nullptr, 0, block.c_str(), nullptr, &res, Path(name).c_str(),
            [&](PID) {
                asked = true;
                return admitted;
            },
            mark.c_str());
        EXPECT_TRUE(asked);
        if (admitted) {
            ASSERT_EQ(rc, NO_ERROR);
            Wait(static_cast<pid_t>(res.codeTerminate));
            EXPECT_EQ(ReadFile(seen), "marked\n");
        } else {
            EXPECT_EQ(rc, ERROR_INTERRUPT);
            EXPECT_FALSE(std::filesystem::exists(mark));
            EXPECT_FALSE(std::filesystem::exists(seen));
        }
    }
}

}  // namespace
