// A job whose run a stop of the service cut runs once: the service started
// next waits for the run's programs when they still run on this boot (and
// ends them when the job was cancelled), then counts the job as ended,
// whatever its queue file says and whatever else happened meanwhile; a run
// cut before its program started, or by a restart of the system, runs again.
// Each job counts its runs in a file it appends to.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "raw_client.h"

namespace {

using namespace zqtest;
using namespace std::chrono_literals;

constexpr const char* kEnded = "... ended while ZORQUEL was down, result unknown.";

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A job that runs the shell script `text`, kept in a file, as the records
// hold at most 128 characters.
std::vector<unsigned char> ScriptJob(const TempWorld& world, const std::string& name, const std::string& text) {
    const fs::path script = world.Root() / (name + ".sh");
    std::ofstream(script) << text << "\n";
    return MakeJob(name, 1, {{'I', script.string()}, {'P', "/bin/sh"}});
}

// Every job's name and letter, in list order.
std::string Listed(RawClient& c) {
    std::string out;
    for (const auto& [id, status] : c.List()) {
        zq::S_COMMANDS s{};
        if (c.JobRecord(static_cast<std::uint16_t>(id), &s)) out += zq::FieldText(s.JobName) + " " + status + "\n";
    }
    return out;
}

bool StopAccepted() { return Val(Call(zq::PIPE_CMD_TERMINATE).PipeError) == 0; }

class CutRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(svc.Start());
        ASSERT_TRUE(c.Open());
    }
    // The service started anew, with a client of its own.
    void Restart(RawClient& again) {
        ASSERT_TRUE(svc.Start()) << svc.Log();
        ASSERT_TRUE(again.Open());
    }
    std::string Runs() const { return ReadFile(runs); }

    TempWorld world;
    ServiceProcess svc{world};
    RawClient c;
    const fs::path runs = world.Root() / "runs";
    const fs::path nexts = world.Root() / "nexts";
};

// A kill during a run, with the queue file left holding the job pending (no
// rewrite during the run) or active (a submission rewrote it), for a single
// and a recurring job: after the restart the job stays listed active while
// its program still runs, then counts as ended once (one log entry), is never
// started again, and the queue goes on with its next jobs; the stop is then
// accepted (nothing is left active).
TEST_F(CutRun, AKillDuringARunLeavesOneRunAndTheQueueMovesOn) {
    const struct Case {
        const char* what;
        bool submitDuring;
        bool recurring;
    } cases[] = {
        {"no other submission", false, false},
        {"another submission during the run", true, false},
        {"a recurring job", true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove(runs);
        fs::remove(nexts);
        RawClient c;  // of the service running now
        ASSERT_TRUE(c.Open());
        JobGate gate(world, std::string("run") + (k.submitDuring ? "1" : "0") + (k.recurring ? "1" : "0"));
        auto job = ScriptJob(world, "ONCE", "echo run >> " + runs.string() + "\n" + gate.Hold());
        if (k.recurring) {
            auto* s = reinterpret_cast<zq::S_COMMANDS*>(job.data());
            s->SingleRecurFlag = zq::RECURRING_JOB;
            s->RecurPeriod = 1;
        }
        // Both queued before the run starts, so only a submission during it rewrites the file.
        ASSERT_EQ(c.SetQueue(1, 'H'), 0);
        ASSERT_GT(c.Submit(job), 0);
        ASSERT_GT(c.Submit(ShellJob("NEXT", 1, "echo next >> " + nexts.string())), 0);
        ASSERT_EQ(c.SetQueue(1, 'A'), 0);
        ASSERT_TRUE(gate.Reached());
        if (k.submitDuring) {
            ASSERT_GT(c.Submit(ShellJob("LATER", 1, "echo later >> " + nexts.string())), 0);
        }
        const std::size_t endedBefore = Count(svc.Log(), kEnded);

        svc.Kill();
        RawClient again;
        Restart(again);
        // Its program still runs: listed active, nothing else started, the stop refused.
        EXPECT_EQ(Listed(again).substr(0, 7), "ONCE A\n");
        EXPECT_FALSE(WaitFor([&] { return fs::exists(nexts); }, 1s)) << "the queue went on beside the run";
        EXPECT_EQ(Val(Call(zq::PIPE_CMD_TERMINATE).PipeError), zq::ZQE_ACTIVE_JOBS);

        gate.Release();
        const std::string expectedNexts = k.submitDuring ? "next\nlater\n" : "next\n";
        ASSERT_TRUE(WaitFor([&] { return ReadFile(nexts) == expectedNexts; })) << svc.Log();
        ASSERT_TRUE(WaitFor([&] { return Listed(again) == (k.recurring ? "ONCE D\n" : ""); })) << Listed(again);
        EXPECT_FALSE(WaitFor([&] { return Runs() != "run\n"; }, 2s)) << "the job ran again: " << Runs();
        EXPECT_EQ(Count(svc.Log(), kEnded), endedBefore + 1) << svc.Log();
        if (k.recurring) {
            ASSERT_EQ(again.Change(0, zq::JOB_CANCELLED), 0);  // its next copy goes
        }
    }
    EXPECT_TRUE(StopAccepted());
    EXPECT_EQ(svc.WaitExit(), 0);
}

// A kill of the service between a program's start and its first instruction:
// the program never runs, and the restarted service runs the job once.
TEST_F(CutRun, AKillAtAProgramsStartLeavesNoOverlap) {
    // Queued while its queue is held, so it starts only under the service
    // whose hook kills it at that moment.
    ASSERT_EQ(c.SetQueue(1, 'H'), 0);
    ASSERT_GT(c.Submit(ScriptJob(world, "HELD", "echo start >> " + runs.string() + "\nsleep 1\necho end >> " +
                                                    runs.string())),
              0);
    svc.Kill();
    setenv("ZQSCHED_TEST_KILL_HELD_START", "1", 1);
    const bool started = svc.Start();
    unsetenv("ZQSCHED_TEST_KILL_HELD_START");
    ASSERT_TRUE(started);
    {
        RawClient releaser;
        ASSERT_TRUE(releaser.Open());
        ASSERT_EQ(releaser.SetQueue(1, 'A'), 0);
    }
    EXPECT_EQ(svc.WaitExit(), 128 + SIGKILL) << "the hook did not stop the service";

    RawClient again;
    Restart(again);
    ASSERT_TRUE(WaitFor([&] { return Listed(again).empty(); })) << svc.Log();
    EXPECT_FALSE(WaitFor([&] { return Runs() != "start\nend\n"; }, 3s)) << "runs: " << Runs();
    EXPECT_EQ(Runs(), "start\nend\n");
    EXPECT_EQ(Count(svc.Log(), "... run cut short before its program started, runs again."), 1u) << svc.Log();
}

// A cancel cut short: the job ignores the end signals and the service is
// killed before it forces the end. The service started next ends the job's
// programs, counts it as ended, and the queue's next job runs.
TEST_F(CutRun, ACancelCutShortByAKillIsCarriedOutAtTheRestart) {
    const fs::path pidFile = world.Root() / "pid";
    const int id = c.Submit(ScriptJob(world, "STUBBORN",
                                      "trap '' INT TERM\necho $$ > " + pidFile.string() + ".new\nmv " +
                                          pidFile.string() + ".new " + pidFile.string() +
                                          "\nwhile :; do sleep 0.1; done"));
    ASSERT_GT(id, 0);
    ASSERT_GT(c.Submit(ShellJob("NEXT", 1, "echo next >> " + nexts.string())), 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(pidFile); }));
    const pid_t pid = std::stoi(ReadFile(pidFile));
    // The change is saved before the answer; the forced end comes seconds later.
    ASSERT_EQ(c.Change(static_cast<std::uint16_t>(id), zq::JOB_CANCELLED), 0);
    svc.Kill();
    ASSERT_EQ(kill(pid, 0), 0) << "the job ended before the service was killed";

    RawClient again;
    Restart(again);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(nexts) == "next\n"; })) << svc.Log();
    EXPECT_TRUE(WaitFor([&] { return kill(pid, 0) != 0; })) << "the cancelled job still runs";
    ASSERT_TRUE(WaitFor([&] { return Listed(again).empty(); })) << Listed(again);
    EXPECT_EQ(Count(svc.Log(), kEnded), 1u) << svc.Log();
    EXPECT_TRUE(StopAccepted());
}

// A restart of the system, seen as a note of another boot (and the run's
// programs gone, as a restart takes them): the run was cut; the log says so
// once and the job runs again, once.
TEST_F(CutRun, ARunCutByARestartOfTheSystemRunsAgain) {
    JobGate gate(world, "boot");
    ASSERT_GT(c.Submit(ScriptJob(world, "AGAIN", "echo run >> " + runs.string() + "\n" + gate.Hold())), 0);
    ASSERT_TRUE(gate.Reached());
    svc.Kill();

    const fs::path notePath = svc.ProductHost() / "ZQQUEUE1.RUN";
    std::istringstream note(ReadFile(notePath));
    std::string id, stamp, boot, group, started;
    ASSERT_TRUE(note >> id >> stamp >> boot >> group >> started) << "no note of the run";
    ASSERT_GT(std::stoi(group), 0);
    kill(-std::stoi(group), SIGKILL);
    std::ofstream(notePath) << id << ' ' << stamp << " 00000000-0000-4000-8000-000000000000 " << group << ' '
                            << started << '\n';

    RawClient again;
    Restart(again);
    gate.Release();
    ASSERT_TRUE(WaitFor([&] { return Listed(again).empty() && Runs() == "run\nrun\n"; })) << Runs() << svc.Log();
    EXPECT_FALSE(WaitFor([&] { return Runs() != "run\nrun\n"; }, 2s)) << Runs();
    const std::string log = svc.Log();
    EXPECT_EQ(Count(log, "... run cut short by a system restart, runs again."), 1u) << log;
    EXPECT_EQ(Count(log, kEnded), 0u) << log;
}

}  // namespace
