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
#include <functional>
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

// The service started with the hook that kills it at `step` of a run, the
// run begun by releasing queue 1; true once the hook has killed it.
bool KilledAtStep(ServiceProcess& svc, const char* step) {
    setenv("ZQSCHED_TEST_KILL_AT", step, 1);
    const bool started = svc.Start();
    unsetenv("ZQSCHED_TEST_KILL_AT");
    if (!started) return false;
    RawClient releaser;
    if (!releaser.Open() || releaser.SetQueue(1, 'A') != 0) return false;
    return svc.WaitExit() == 128 + SIGKILL;
}

// A kill at every step of a run, from its note to the note forgotten, for a
// single and a recurring job: after the restart the job's program has run
// exactly once, whole. A run noted but never let go (its program held) runs
// again; one let go never does.
TEST_F(CutRun, AKillAtEveryStepOfARunLeavesExactlyOneRun) {
    const struct Step {
        const char* name;
        const char* logged;  // what the restart says of the run (null: nothing)
    } steps[] = {
        {"note", nullptr},      {"active", "... run cut short before its program started, runs again."},
        {"held", "... run cut short before its program started, runs again."},
        {"noted", "... run cut short before its program started, runs again."},
        {"released", kEnded},   {"ended", kEnded},
        {"saved", nullptr},
    };
    for (const bool recurring : {false, true}) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.name) + (recurring ? " recurring" : " single"));
            fs::remove(runs);
            {
                RawClient c;  // of the service running now
                ASSERT_TRUE(c.Open());
                // Queued while its queue is held, so it starts only under the hook.
                ASSERT_EQ(c.SetQueue(1, 'H'), 0);
                auto job = ScriptJob(world, "ONCE", "echo start >> " + runs.string() + "\nsleep 0.5\necho end >> " +
                                                        runs.string());
                if (recurring) {
                    auto* s = reinterpret_cast<zq::S_COMMANDS*>(job.data());
                    s->SingleRecurFlag = zq::RECURRING_JOB;
                    s->RecurPeriod = 1;
                }
                ASSERT_GT(c.Submit(job), 0);
            }
            svc.Kill();
            const std::size_t loggedBefore = step.logged ? Count(svc.Log(), step.logged) : 0;
            ASSERT_TRUE(KilledAtStep(svc, step.name)) << "the hook did not stop the service";

            RawClient again;
            Restart(again);
            const std::string left = recurring ? "ONCE D\n" : "";
            ASSERT_TRUE(WaitFor([&] { return Listed(again) == left && Runs() == "start\nend\n"; }))
                << Listed(again) << Runs() << svc.Log();
            EXPECT_FALSE(WaitFor([&] { return Runs() != "start\nend\n"; }, 1500ms)) << "runs: " << Runs();
            if (step.logged) {
                EXPECT_EQ(Count(svc.Log(), step.logged), loggedBefore + 1) << svc.Log();
            }
            if (recurring) {
                ASSERT_EQ(again.Change(0, zq::JOB_CANCELLED), 0);  // its next copy goes
            }
        }
    }
}

// Two kills while one long run goes on, with a submission answered between
// them (the queue file rewritten with the renumbered job): every restart
// knows the run, names the process group it waits for, lists the job active
// and starts nothing of its queue; the next job starts only after the long
// one's program ended.
TEST_F(CutRun, TheNoteHoldsThroughRenumberingAndRepeatedRestarts) {
    const fs::path order = world.Root() / "order";
    const fs::path aEnded = world.Root() / "a-ended";
    // A first job, so the long one's number changes at the restore.
    ASSERT_GT(c.Submit(ShellJob("FIRST", 1, "true")), 0);
    JobGate gate(world, "long");
    ASSERT_GT(c.Submit(ScriptJob(world, "LONGA",
                                 gate.Hold() + "\necho a >> " + order.string() + "\ntouch " + aEnded.string())),
              0);
    ASSERT_GT(c.Submit(ScriptJob(world, "LONGB",
                                 "if [ -e " + aEnded.string() + " ]; then echo b >> " + order.string() +
                                     "; else echo b-early >> " + order.string() + "; fi")),
              0);
    ASSERT_TRUE(gate.Reached());
    std::istringstream note(ReadFile(svc.ProductHost() / "ZQQUEUE1.RUN"));
    std::string id, stamp, boot, group;
    ASSERT_TRUE(note >> id >> stamp >> boot >> group) << "no note of the run";
    const std::string waiting = "waiting for its process group " + group + " to end.";

    for (int restart = 1; restart <= 3; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        svc.Kill();
        RawClient again;
        Restart(again);
        EXPECT_EQ(Listed(again).substr(0, 8), "LONGA A\n") << Listed(again);
        EXPECT_EQ(Count(svc.Log(), waiting), static_cast<std::size_t>(restart)) << svc.Log();
        // The file is rewritten with the job's new number.
        ASSERT_GT(again.Submit(ShellJob("LATER", 1, "echo later >> " + nexts.string())), 0);
    }
    EXPECT_FALSE(WaitFor([&] { return fs::exists(order); }, 1s)) << "the queue went on beside the run";
    gate.Release();
    ASSERT_TRUE(WaitFor([&] { return ReadFile(nexts) == "later\nlater\nlater\n"; })) << svc.Log();
    EXPECT_EQ(ReadFile(order), "a\nb\n");
    EXPECT_EQ(Count(svc.Log(), kEnded), 1u) << svc.Log();
    RawClient last;
    ASSERT_TRUE(last.Open());
    EXPECT_TRUE(WaitFor([&] { return Listed(last).empty(); })) << Listed(last);
}

// A note the restart cannot read, or one of another run, for a job its file
// holds active: the queue is held with a log line naming the note and the
// job, the job is not run again and nothing of its queue starts until the
// user releases the queue. A directory in the note's place is named as the
// note when the next run cannot be noted; the queue starts once it can be.
TEST_F(CutRun, ADamagedNoteHoldsTheQueueAndNamesTheNote) {
    const fs::path notePath = svc.ProductHost() / "ZQQUEUE1.RUN";
    const std::string noteName = svc.Dir() + "\\ZQQUEUE1.RUN";
    const struct Case {
        const char* what;
        std::function<std::string(const std::string&)> damage;  // the note's new text from the real one
        const char* said;
    } cases[] = {
        {"empty", [](const std::string&) { return std::string(); }, " cannot be read"},
        {"half-written", [](const std::string& n) { return n.substr(0, n.size() / 2); }, " cannot be read"},
        {"garbage", [](const std::string&) { return std::string("\x01\xffrun?\n"); }, " cannot be read"},
        {"another run's",
         [](const std::string& n) {
             std::istringstream in(n);
             std::string id, rest;
             long stamp = 0;
             in >> id >> stamp;
             std::getline(in, rest);
             return id + " " + std::to_string(stamp - 60) + rest + "\n";
         },
         " is of another run"},
        {"a directory", nullptr, " cannot be read"},
    };
    int round = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove(runs);
        fs::remove(nexts);
        JobGate gate(world, "damaged" + std::to_string(++round));
        {
            RawClient c;
            ASSERT_TRUE(c.Open());
            ASSERT_GT(c.Submit(ScriptJob(world, "ONCE", "echo run >> " + runs.string() + "\n" + gate.Hold())), 0);
            ASSERT_GT(c.Submit(ShellJob("NEXT", 1, "echo next >> " + nexts.string())), 0);
            ASSERT_TRUE(gate.Reached());
        }
        svc.Kill();
        const std::size_t logFrom = svc.Log().size();
        const auto log = [&] { return svc.Log().substr(logFrom); };
        const std::string real = ReadFile(notePath);
        if (k.damage) {
            std::ofstream(notePath, std::ios::binary | std::ios::trunc) << k.damage(real);
        } else {
            fs::remove(notePath);
            fs::create_directory(notePath);
        }

        RawClient again;
        Restart(again);
        char letter = 0;
        ASSERT_EQ(again.QueueStatus(1, &letter), 0);
        EXPECT_EQ(letter, 'H');
        EXPECT_EQ(Count(log(), "Run note " + noteName + k.said + ": job "), 1u) << log();
        EXPECT_EQ(Listed(again), "NEXT P\n");
        EXPECT_FALSE(WaitFor([&] { return fs::exists(nexts); }, 1s)) << "the queue went on beside the run";

        gate.Release();
        ASSERT_EQ(again.SetQueue(1, 'A'), 0);
        if (!k.damage) {
            const std::string refused = "Run note " + noteName + " not saved, DOS Error Code: ";
            ASSERT_TRUE(WaitFor([&] { return Count(log(), refused) == 1; })) << log();
            EXPECT_FALSE(fs::exists(nexts));
            fs::remove(notePath);
            ASSERT_TRUE(WaitFor([&] { return Count(log(), "Run note " + noteName + " saved again") == 1; }))
                << log();
        }
        ASSERT_TRUE(WaitFor([&] { return ReadFile(nexts) == "next\n"; })) << log();
        EXPECT_FALSE(WaitFor([&] { return Runs() != "run\n"; }, 1s)) << "the job ran again: " << Runs();
        EXPECT_EQ(Count(log(), "Queue file not saved"), 0u) << log();
        ASSERT_TRUE(WaitFor([&] { return Listed(again).empty(); })) << Listed(again);
    }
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
