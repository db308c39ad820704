// ZAPPROC against real processes: the process alone, or its whole tree, and
// ids that name no process. Every process a case starts is in a process
// group of its own, which the case ends whatever its outcome.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <regex>

#include "service_process.h"
#include "tool_run.h"

namespace {

using tooltest::Tool;
namespace fs = zqtest::fs;

// The state letter of a process and whether any signal waits for it; '-'
// when there is no such process.
std::pair<char, bool> StateAndPending(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    char state = '-';
    bool pending = false;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("State:", 0) == 0 && line.size() > 7) state = line[7];
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            pending = pending || std::stoull(line.substr(7), nullptr, 16) != 0;
    }
    return {state, pending};
}

// True when no live process has this id (a zombie waiting for its parent counts as ended).
bool Ended(pid_t pid) {
    const char state = StateAndPending(pid).first;
    return state == '-' || state == 'Z' || state == 'X';
}

// True when the process lives and no signal was sent to it. A signal that
// ends a process stays pending until the process has ended, so a process
// that was signalled never looks untouched, however slow the machine.
bool Untouched(pid_t pid) {
    const auto [state, pending] = StateAndPending(pid);
    return state != '-' && state != 'Z' && state != 'X' && !pending;
}

// A shell that starts a child and a child shell with a grandchild, writes
// their ids into files and waits. The child and grandchild sleep until the
// tree's group is ended.
class ProcessTree {
public:
    explicit ProcessTree(const fs::path& dir) {
        const std::string d = dir.string();
        const std::string script = "sleep infinity & echo $! > '" + d + "/child.tmp'; mv '" + d + "/child.tmp' '" + d +
                                   "/child'\n"
                                   "sh -c \"sleep infinity & echo \\$! > '" + d + "/grand.tmp'; mv '" + d +
                                   "/grand.tmp' '" + d + "/grand'; wait\" &\n"
                                   "wait\n";
        root = fork();
        if (root == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(root, root);
        ready = zqtest::WaitFor([&] { return fs::exists(dir / "child") && fs::exists(dir / "grand"); },
                                std::chrono::seconds(30));
        if (ready) {
            child = std::stoi(zqtest::ReadFile(dir / "child"));
            grandchild = std::stoi(zqtest::ReadFile(dir / "grand"));
        }
    }
    ~ProcessTree() {
        if (root <= 0) return;
        kill(-root, SIGKILL);
        waitpid(root, nullptr, 0);
    }

    // Whether the shell has ended (and is reaped).
    bool RootEnded() { return reaped || (reaped = waitpid(root, nullptr, WNOHANG) == root); }

    pid_t root = -1, child = -1, grandchild = -1;
    bool ready = false;

private:
    bool reaped = false;
};

// Exactly two arguments end the tree, whatever the second one says; one, or
// more than two, end the process alone.
TEST(Zapproc, EndsTheProcessAloneOrItsWholeTree) {
    struct Case {
        const char* what;
        std::vector<std::string> extra;  // after the id
        bool tree;
        const char* idPrefix = "";  // before the id
    } const cases[] = {
        {"one argument", {}, false},
        {"three arguments", {"C", "D"}, false},
        {"two arguments", {"C"}, true},
        {"any second argument, the id after a blank", {"X"}, true, " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zqtest::TempWorld world;
        ProcessTree t(world.Root());
        ASSERT_TRUE(t.ready) << "the tree did not start";
        std::vector<std::string> args{c.idPrefix + std::to_string(t.root)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(tooltest::RunTool("ZAPPROC", args).out,
                  "Process " + std::to_string(t.root) + " terminated successfully ");
        EXPECT_TRUE(zqtest::WaitFor([&] { return t.RootEnded(); }, std::chrono::seconds(30)));
        if (c.tree) {
            EXPECT_TRUE(zqtest::WaitFor([&] { return Ended(t.child) && Ended(t.grandchild); }, std::chrono::seconds(30)))
                << "child " << t.child << ", grandchild " << t.grandchild;
        } else {
            EXPECT_TRUE(Untouched(t.child)) << "child " << t.child;
            EXPECT_TRUE(Untouched(t.grandchild)) << "grandchild " << t.grandchild;
        }
    }
}

// Ids are read at full width: one that only a cut to 16 or 32 bits would turn
// into the id of a live process leaves that process alone.
TEST(Zapproc, WideIdsNeverReachTheProcessTheirLowBitsName) {
    zqtest::TempWorld world;
    ProcessTree t(world.Root());
    ASSERT_TRUE(t.ready) << "the tree did not start";
    std::vector<std::int64_t> ids{(std::int64_t{1} << 32) + t.child};
    std::ifstream pidMax("/proc/sys/kernel/pid_max");
    std::int64_t maxPid = 0;
    if (pidMax >> maxPid && t.child + 65536 > maxPid) ids.push_back(t.child + 65536);  // surely no process
    for (std::int64_t id : ids) {
        EXPECT_EQ(Tool("ZAPPROC", {std::to_string(id)}),
                  "** ERROR terminating process " + std::to_string(id) + ", error code 303");
        EXPECT_TRUE(Untouched(t.child)) << id;
    }
}

TEST(Zapproc, MissingProcessPrintsTheErrorLineWithItsCode) {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    for (const char* scope : {"", "C"}) {
        std::vector<std::string> args{std::to_string(gone)};
        if (*scope) args.push_back(scope);
        EXPECT_EQ(tooltest::RunTool("ZAPPROC", args).out,
                  "** ERROR terminating process " + std::to_string(gone) + ", error code 303");
    }
}

// ZAPPROC given its own id: refused with the error line, not ended by its
// own hand before it could answer. The shell hands its id over by exec.
TEST(Zapproc, RefusesItsOwnProcess) {
    const std::string zapproc = std::string(ZQ_BIN_DIR) + "/ZAPPROC";
    for (const char* scope : {"", "C"}) {
        SCOPED_TRACE(*scope ? "with C" : "alone");
        std::string script = "exec \"$0\" \"$$\"";
        if (*scope) script += std::string(" ") + scope;
        const zqtest::ProgramRun run = zqtest::RunProgram({"/bin/sh", "-c", script, zapproc});
        ASSERT_EQ(run.signal, 0) << "ZAPPROC ended itself";
        std::smatch m;
        ASSERT_TRUE(std::regex_match(run.out, m, std::regex(R"(\*\* ERROR terminating process (\d+), error code 5)")))
            << run.out;
    }
}

// Process 1, given alone or with C, is refused: its tree is every process of
// the machine. Tried only as process 1 of a PID namespace the test makes for
// itself, whose first process is a shell that starts a sleeper and asks
// ZAPPROC to end process 1; the sleeper must live on. Never the machine's.
TEST(Zapproc, RefusesProcessOne) {
    if (geteuid() != 0) GTEST_SKIP() << "a PID namespace of the test's own needs root";
    zqtest::TempWorld world;
    const std::string dir = world.Root().string();
    const std::string zapproc = std::string(ZQ_BIN_DIR) + "/ZAPPROC";
    // Exit 99 unless this shell really is process 1 of the new namespace.
    const std::string script = "[ \"$$\" = 1 ] || exit 99\n"
                               "sleep 600 & sleeper=$!\n"
                               "\"$0\" 1 C > \"$1/tree\"\n"
                               "\"$0\" 1 > \"$1/alone\"\n"
                               "kill -0 $sleeper && : > \"$1/alive\"\n"
                               "kill $sleeper\n";
    zqtest::RunOptions options;
    options.limit = std::chrono::seconds(60);
    options.errors = zqtest::ErrorOutput::captured;
    const zqtest::ProgramRun run = zqtest::RunProgram(
        {"unshare", "--pid", "--fork", "--mount-proc", "/bin/sh", "-c", script, zapproc, dir}, options);
    if (run.status == 99 || !fs::exists(world.Root() / "tree"))
        GTEST_SKIP() << "no PID namespace could be made here: " << run.out;
    EXPECT_EQ(zqtest::ReadFile(world.Root() / "tree"), "** ERROR terminating process 1, error code 5");
    EXPECT_EQ(zqtest::ReadFile(world.Root() / "alone"), "** ERROR terminating process 1, error code 5");
    EXPECT_TRUE(fs::exists(world.Root() / "alive")) << "process 1's tree was ended";
}

}  // namespace
