// ZAPPROC against real processes: the process alone, or its whole tree, and
// ids that name no process. Every process a case starts is in a process
// group of its own, which the case ends whatever its outcome.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

#include "service_process.h"
#include "tool_run.h"

namespace {

using tooltest::Tool;
namespace fs = zqtest::fs;

// True when no live process has this id (a zombie waiting for its parent counts as ended).
bool Ended(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || (close + 2 < text.size() && text[close + 2] == 'Z');
}

// A shell that starts a child (sleep) and a child shell with a grandchild
// (sleep), writes their ids into files and waits.
class ProcessTree : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = world.Root().string();
        const std::string script = "sleep 30 & echo $! > '" + dir + "/child.tmp'; mv '" + dir + "/child.tmp' '" + dir +
                                   "/child'\n"
                                   "sh -c \"sleep 30 & echo \\$! > '" + dir + "/grand.tmp'; mv '" + dir + "/grand.tmp' '" +
                                   dir + "/grand'; wait\" &\n"
                                   "wait\n";
        root = fork();
        if (root == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(root, root);
        ASSERT_TRUE(zqtest::WaitFor([&] { return fs::exists(world.Root() / "child") && fs::exists(world.Root() / "grand"); }));
        child = std::stoi(zqtest::ReadFile(world.Root() / "child"));
        grandchild = std::stoi(zqtest::ReadFile(world.Root() / "grand"));
    }
    void TearDown() override {
        for (pid_t p : {child, grandchild})
            if (p > 0) kill(p, SIGKILL);
        if (root > 0) {
            kill(-root, SIGKILL);
            waitpid(root, nullptr, 0);
        }
    }

    // Whether the shell this case started has ended (and is reaped).
    bool RootEnded() { return root > 0 && waitpid(root, nullptr, WNOHANG) == root; }

    zqtest::TempWorld world;
    pid_t root = -1, child = -1, grandchild = -1;
};

TEST_F(ProcessTree, OneArgumentEndsTheProcessAlone) {
    EXPECT_EQ(Tool("ZAPPROC", {std::to_string(root)}), "Process " + std::to_string(root) + " terminated successfully ");
    EXPECT_TRUE(zqtest::WaitFor([&] { return RootEnded(); }));
    EXPECT_FALSE(Ended(child));
    EXPECT_FALSE(Ended(grandchild));
}

TEST_F(ProcessTree, ThreeArgumentsEndTheProcessAlone) {
    EXPECT_EQ(Tool("ZAPPROC", {std::to_string(root), "C", "D"}),
              "Process " + std::to_string(root) + " terminated successfully ");
    EXPECT_TRUE(zqtest::WaitFor([&] { return RootEnded(); }));
    EXPECT_FALSE(Ended(child));
    EXPECT_FALSE(Ended(grandchild));
}

// Exactly two arguments end the tree, whatever the second one says.
TEST_F(ProcessTree, SecondArgumentEndsChildAndGrandchild) {
    EXPECT_EQ(Tool("ZAPPROC", {std::to_string(root), "C"}), "Process " + std::to_string(root) + " terminated successfully ");
    EXPECT_TRUE(zqtest::WaitFor([&] { return RootEnded(); }));
    EXPECT_TRUE(zqtest::WaitFor([&] { return Ended(child); })) << "child " << child;
    EXPECT_TRUE(zqtest::WaitFor([&] { return Ended(grandchild); })) << "grandchild " << grandchild;
}

TEST_F(ProcessTree, AnySecondArgumentEndsTheTree) {
    EXPECT_EQ(Tool("ZAPPROC", {" " + std::to_string(root), "X"}), "Process " + std::to_string(root) + " terminated successfully ");
    EXPECT_TRUE(zqtest::WaitFor([&] { return Ended(child) && Ended(grandchild) && RootEnded(); }));
}

// Ids are read at full width: one that only a cut to 16 or 32 bits would turn
// into the id of a live process leaves that process alone.
TEST_F(ProcessTree, WideIdsNeverReachTheProcessTheirLowBitsName) {
    std::vector<std::int64_t> ids{(std::int64_t{1} << 32) + child};
    std::ifstream pidMax("/proc/sys/kernel/pid_max");
    std::int64_t maxPid = 0;
    if (pidMax >> maxPid && child + 65536 > maxPid) ids.push_back(child + 65536);  // surely no process
    for (std::int64_t id : ids) {
        EXPECT_EQ(Tool("ZAPPROC", {std::to_string(id)}),
                  "** ERROR terminating process " + std::to_string(id) + ", error code 303");
        EXPECT_FALSE(Ended(child)) << id;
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

}  // namespace
