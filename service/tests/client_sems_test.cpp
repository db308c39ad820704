// Client semaphores of clients that ended without request 2 (a monitor that
// was killed) are dropped when the next client registers.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "raw_client.h"

namespace {

using namespace zqtest;

// Registers one event semaphore per client id, then has a single queue change post the listed ones
// and reads each post count to see which entries survived. Entries are pruned when a later client
// registers, so every ended id stands before the last row, which is live.
TEST(ClientSems, RegistrationDropsEntriesOfEndedClients) {
    TempWorld world;
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    RawClient c;
    ASSERT_TRUE(c.Open());

    // _exit leaves the child without running the test program's exit handlers; waitpid then frees
    // its id.
    const pid_t reaped = fork();
    if (reaped == 0) _exit(0);
    ASSERT_EQ(waitpid(reaped, nullptr, 0), reaped);
    // An unreaped child keeps its process id, so a bare existence check would still find it.
    const pid_t zombie = fork();  // ended, not yet reaped
    if (zombie == 0) _exit(0);
    // With WNOHANG, waitid also returns 0 while the child runs, so the state Z in its stat file
    // decides; WNOWAIT leaves it unreaped.
    ASSERT_TRUE(WaitFor([&] { return waitid(P_PID, zombie, nullptr, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                                     ReadFile("/proc/" + std::to_string(zombie) + "/stat").find(") Z ") !=
                                         std::string::npos; },
                        std::chrono::seconds(30)));

    struct Entry {
        const char* what;
        std::uint32_t pid;
        bool kept;
        HEV sem = 0;
    } entries[] = {
        {"a reaped client", static_cast<std::uint32_t>(reaped), false},
        {"a client its parent has not reaped", static_cast<std::uint32_t>(zombie), false},
        {"a live client", static_cast<std::uint32_t>(getpid()), true},
        {"no process id", 0, true},
        {"an id no process can have", 0xFFFFFFF0u, false},
        {"the client registering last", static_cast<std::uint32_t>(getppid()), true},
    };
    int i = 0;
    for (Entry& e : entries) {
        SCOPED_TRACE(e.what);
        const std::string name = "\\SEM32\\ZQREG" + std::to_string(i++);
        ASSERT_EQ(DosCreateEventSem(name.c_str(), &e.sem, 0, FALSE), NO_ERROR);
        auto* reg = reinterpret_cast<zq::REG_SEM_NAME_CMD*>(c.Alloc(sizeof(zq::REG_SEM_NAME_CMD)));
        zq::SetField(reg->SysSemName, name);
        reg->ClientPID = e.pid;
        ASSERT_EQ(Val(c.Request(zq::PIPE_CMD_REG_SEM, reg).PipeError), 0);
        c.Free(reg);
        ULONG posts = 0;
        // Zeroes the count, so the later query sees only the queue change's post.
        EXPECT_EQ(DosResetEventSem(e.sem, &posts), NO_ERROR);
        EXPECT_EQ(posts, 1u) << "posted once at its registration";
    }

    // A queue change posts every entry still listed before it is answered.
    ASSERT_EQ(c.SetQueue(1, 'A'), 0);
    for (Entry& e : entries) {
        // 99 matches neither expected count, so a query that writes nothing fails.
        ULONG posts = 99;
        EXPECT_EQ(DosQueryEventSem(e.sem, &posts), NO_ERROR);
        EXPECT_EQ(posts, e.kept ? 1u : 0u) << e.what;
        DosCloseEventSem(e.sem);
    }
    // Reaped only now, as doing it earlier would repeat the first row's case.
    waitpid(zombie, nullptr, 0);
}

}  // namespace
