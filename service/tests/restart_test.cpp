// A service killed amid job starts restarts at once, also on a machine whose
// every core is busy: what a killed service leaves (a child it forked that
// has not yet started its program, a close the kernel defers) never makes
// its old names look taken.
#include <gtest/gtest.h>
#include <sched.h>

#include <regex>

#include "raw_client.h"

namespace {

using namespace zqtest;
using namespace std::chrono_literals;

// Busy loops, one more than the cores this test may use, for its lifetime.
class Load {
public:
    Load() {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
        for (int i = 0; i <= cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (;;) asm volatile("");
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~Load() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> pids_;
};

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Restart, AKilledServiceRestartsAtOnceUnderLoad) {
    TempWorld world;
    Load load;
    auto svc = std::make_unique<ServiceProcess>(world);
    ASSERT_TRUE(svc->Start());
    int submitted = 0;
    for (int round = 0; round < 4; ++round) {
        // Short jobs in every queue, so the workers are forever starting one;
        // fresh ones each round, as the earlier ones may all have run.
        const std::size_t before = Count(svc->Log(), "... started");
        {
            RawClient client;
            ASSERT_TRUE(client.Open());
            for (int i = 0; i < 15; ++i, ++submitted)
                ASSERT_GT(client.Submit(ShellJob("R" + std::to_string(submitted), 1 + i % 3, "true")), 0);
        }
        // Kill once this service has started a few jobs of its own.
        ASSERT_TRUE(WaitFor([&] { return Count(svc->Log(), "... started") >= before + 3; }, 30s))
            << "round " << round << ": no job started\n" << svc->Log();
        svc->Kill();
        svc = std::make_unique<ServiceProcess>(world);
        ASSERT_TRUE(svc->Start()) << "round " << round << ": the restart failed (exit " << svc->WaitExit(0s)
                                  << ")\n" << svc->Log();
    }
    EXPECT_EQ(svc->Log().find("start-up failed"), std::string::npos) << svc->Log();
}

}  // namespace

// A service killed while a job runs leaves the job's programs running; the
// service started next does not start that queue's jobs (the same job among
// them, when its file still lists it) until they have ended. The job marks
// each run's start and end in a file: the marks never interleave.
TEST(Restart, NoRunOfAJobOverlapsARunLeftByAKilledService) {
    TempWorld world;
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    RawClient c;
    ASSERT_TRUE(c.Open());
    const std::string runs = (world.Drive() / "runs.txt").string();
    JobGate gate(world, "first");
    // Its programs (the gate's sleeps too) hold the group till the release.
    const int id = c.Submit(ShellJob("TWICE", 1, "echo start >> " + runs + "; " + gate.Hold() + "; echo end >> " + runs));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(gate.Reached());
    // Killed once the service has taken note of the program, which it does
    // right after the start (the program may reach the gate before that).
    ASSERT_TRUE(WaitFor([&] {
        zq::S_COMMANDS rec{};
        return c.JobRecord(static_cast<std::uint16_t>(id), &rec) && Val(rec.JobPID) != 0;
    }));

    svc.Kill();
    ASSERT_TRUE(svc.Start());
    EXPECT_FALSE(WaitFor([&] { return Count(ReadFile(runs), "start") > 1; }, 3s))
        << "a second run started while the first went on";
    gate.Release();
    RawClient after;
    ASSERT_TRUE(after.Open());
    ASSERT_TRUE(WaitFor([&] {
        const std::string marks = ReadFile(runs);
        return after.List().empty() && Count(marks, "end") == Count(marks, "start");
    })) << svc.Log();
    const std::string marks = ReadFile(runs);
    EXPECT_TRUE(std::regex_match(marks, std::regex("(start\nend\n)+"))) << marks;
}
