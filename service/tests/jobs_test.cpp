// Jobs through a real service: order, runs, job ends, status changes, queue files.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "raw_client.h"
#include "run_program.h"

namespace {

using namespace zqtest;
using namespace std::chrono_literals;

class JobsTest : public ::testing::Test {
protected:
    void Boot(std::vector<std::string> extra = {}) {
        svc = std::make_unique<ServiceProcess>(world, "C:\\ZQ", std::move(extra));
        ASSERT_TRUE(svc->Start());
        ASSERT_TRUE(c.Open());
    }
    void TearDown() override {
        if (svc) svc->Kill();
    }
    // Host path of a file in the test's drive C.
    std::string Host(const std::string& name) const { return (world.Drive() / name).string(); }
    bool WaitLog(const std::string& text, std::chrono::milliseconds limit = 30s) {
        return WaitFor([&] { return svc->Log().find(text) != std::string::npos; }, limit);
    }
    void Profile(char beep, char vio) {
        std::string rec(23, 'N');
        rec[1] = beep;
        rec[2] = vio;
        std::ofstream(svc->ProductHost() / "KELVANTO.INI", std::ios::binary) << rec;
    }
    std::int32_t JobEnd(zq::JOBTERMQENTRY* out) {
        unsigned char* body = c.Alloc(sizeof(zq::JOBTERMQENTRY));
        std::int32_t code = c.Request(zq::PIPE_CMD_GET_JOB_END, body).PipeError;
        std::memcpy(out, body, sizeof *out);
        c.Free(body);
        return code;
    }

    TempWorld world;
    std::unique_ptr<ServiceProcess> svc;
    RawClient c;
};

// Queue 1's jobs run one after another, in order, while queue 2's job runs
// all along. A stop asked meanwhile is refused for queue 2's running job, and
// the refusal leaves the queues working.
TEST_F(JobsTest, PendingJobsOfOneQueueRunInOrderQueuesInParallel) {
    Boot();
    const std::string order = Host("order.txt");
    JobGate q2(world, "q2");
    ASSERT_EQ(c.SetQueue(1, 'H'), 0);
    // A is the slower one: run together, B would write first.
    int a = c.Submit(ShellJob("A", 1, "sleep 0.3; echo A >> " + order));
    int b = c.Submit(ShellJob("B", 1, "echo B >> " + order));
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(b, a + 1);
    const int cJob = c.Submit(ShellJob("C", 2, q2.Hold() + "; echo C >> " + Host("q2.txt")));
    ASSERT_GT(cJob, 0);
    ASSERT_TRUE(q2.Reached()) << "queue 2's job did not start";

    EXPECT_EQ(Val(Call(zq::PIPE_CMD_TERMINATE).PipeError), -1);
    ASSERT_EQ(c.SetQueue(1, 'A'), 0);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(order).size() >= 4; })) << "queue 1 ran nothing";
    EXPECT_EQ(ReadFile(order), "A\nB\n");
    // Queue 1 is done while C still runs.
    EXPECT_TRUE(WaitFor([&] { return c.List() == std::vector<std::pair<int, char>>{{cJob, 'A'}}; }));

    q2.Release();
    ASSERT_TRUE(WaitFor([&] { return c.List().empty(); }));
    EXPECT_EQ(ReadFile(Host("q2.txt")), "C\n");
    const std::string log = svc->Log();
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(QUEUE-1     1 A\r\n {34}\.\.\. added to queue\.\r\n)"))) << log;
    EXPECT_NE(log.find("... started, priority - Regular\r\n"), std::string::npos);
    EXPECT_NE(log.find("... ended with no errors.\r\n"), std::string::npos);
    EXPECT_EQ(Val(Call(zq::PIPE_CMD_TERMINATE).PipeError), 0);
    EXPECT_EQ(svc->WaitExit(), 0);
}

// The job's program leaves a background process and ends at once: the job
// ends only with that process.
TEST_F(JobsTest, JobEndsOnlyWhenItsBackgroundProcessEnds) {
    Boot();
    JobGate bg(world, "bg");
    const std::string program = Host("program.pid"), marker = Host("bg.txt");
    const int id = c.Submit(ShellJob("BG", 1, "echo $$ > " + program + "; (" + bg.Hold() + "; echo done > " + marker + ") &"));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(bg.Reached());
    const auto pid = static_cast<pid_t>(std::stol(ReadFile(program)));
    // Gone, not a zombie: the service has collected the program's end.
    ASSERT_TRUE(WaitFor([&] { return kill(pid, 0) != 0 && errno == ESRCH; }));
    // A service that ended the job with its program would log the end now.
    EXPECT_FALSE(WaitFor([&] { return svc->Log().find("... ended") != std::string::npos; }, 2s)) << svc->Log();
    EXPECT_EQ(c.List(), (std::vector<std::pair<int, char>>{{id, 'A'}}));
    bg.Release();
    ASSERT_TRUE(WaitLog("... ended with no errors."));
    EXPECT_EQ(ReadFile(marker), "done\n");
}

TEST_F(JobsTest, JobEndCodes) {
    Boot();
    Profile('Y', 'N');
    struct Case {
        std::vector<std::pair<char, std::string>> lines;
        const char* message;
        std::uint32_t code, term, result;
    } cases[] = {
        // A failing program does not stop the next one (blank flags): code 14.
        {{{'I', "-c \"exit 1\""}, {'P', "/bin/sh"}, {'I', "-c \"exit 0\""}, {'P', "/bin/sh"}},
         "... completed with errors - ZQ ERROR 14 ",
         14, 0, 0},
        {{{'P', "/no/such/program"}}, "... completed with errors - ZQ ERROR 2 ", 2, 0, 0},
        {{{'E', "PATH=C:\\OS2"}, {'P', "/bin/true"}}, "... completed with errors - ZQ ERROR 253 ", 253, 0, 0},
        {{{'I', "-c \"kill -SEGV $$\""}, {'P', "/bin/sh"}}, "ZQ ERROR 14 OS/2 Termination TRAP ERROR OS/2 Job Return 11", 14,
         2, 11},
        {{{'C', "comment only"}}, "... ended with no errors.", 0, 0, 0},
    };
    for (const auto& k : cases) {
        const int id = c.Submit(MakeJob("CODES", 1, k.lines));
        ASSERT_GT(id, 0);
        zq::JOBTERMQENTRY e{};
        ASSERT_TRUE(WaitFor([&] { return JobEnd(&e) == 0; })) << k.message;
        EXPECT_EQ(e.JobID, id);
        EXPECT_EQ(Val(e.ZQErrorCode), k.code) << k.message;
        EXPECT_EQ(Val(e.ReturnCodes.codeTerminate), k.term) << k.message;
        EXPECT_EQ(Val(e.ReturnCodes.codeResult), k.result) << k.message;
        EXPECT_TRUE(WaitLog(k.message)) << svc->Log();
    }
}

TEST_F(JobsTest, ProfileFlagsDecideJobEndEntries) {
    Boot();
    struct Case {
        char beep, vio;
        bool queued;
    } cases[] = {{'N', 'N', false}, {'Y', 'N', true}, {'N', 'Y', true}, {'y', 'N', false}};
    for (const auto& k : cases) {
        Profile(k.beep, k.vio);
        const int id = c.Submit(ShellJob("FLAGS", 1, "true"));
        ASSERT_TRUE(WaitFor([&] { return c.List().empty(); }));
        ASSERT_TRUE(WaitLog(" " + std::to_string(id) + " FLAGS\r\n                                  ... ended"));
        zq::JOBTERMQENTRY e{};
        EXPECT_EQ(JobEnd(&e), k.queued ? 0 : 342) << k.beep << k.vio;
    }
}

TEST_F(JobsTest, FileControlDeletesOnlyWhenAProgramRan) {
    Boot();
    std::ofstream(Host("del1.tmp")) << "x";
    std::ofstream(Host("del2.tmp")) << "x";
    ASSERT_GT(c.Submit(MakeJob("F1", 1, {{'E', "D=C:\\del1.tmp"}, {'P', "/bin/true"}})), 0);
    ASSERT_GT(c.Submit(MakeJob("F2", 1, {{'E', "D=C:\\del2.tmp"}, {'P', "/no/such"}})), 0);
    ASSERT_TRUE(WaitFor([&] { return c.List().empty(); }));
    // Both lines were 'F' through their head byte; set it by hand below.
    EXPECT_TRUE(fs::exists(Host("del1.tmp")));  // 'I'-less head: blank letter, nothing deleted
    auto job = MakeJob("F3", 1, {{'E', "D=C:\\del1.tmp"}, {'P', "/bin/true"}});
    job[zq::RECORD_SIZE + 3] = zq::FILECTL_DELETE;
    ASSERT_GT(c.Submit(job), 0);
    auto job2 = MakeJob("F4", 1, {{'E', "D=C:\\del2.tmp"}, {'P', "/no/such"}});
    job2[zq::RECORD_SIZE + 3] = zq::FILECTL_DELETE;
    ASSERT_GT(c.Submit(job2), 0);
    ASSERT_TRUE(WaitFor([&] { return c.List().empty() && !fs::exists(Host("del1.tmp")); }));
    EXPECT_TRUE(WaitLog("F4\r\n                                  ... completed with errors - ZQ ERROR 2 "));
    EXPECT_TRUE(fs::exists(Host("del2.tmp")));  // no program started: nothing deleted
}

TEST_F(JobsTest, CancelOfARunningJobInterruptsIt) {
    Boot();
    const std::string marker = Host("trap.txt");
    JobGate gate(world, "long");
    // The end signal that follows the interrupt after a short grace is
    // ignored: on a loaded machine it could come before the trap ran.
    const int id =
        c.Submit(ShellJob("LONG", 1, "trap '' TERM; trap 'echo INT > " + marker + "; exit 3' INT; " + gate.Hold()));
    ASSERT_TRUE(gate.Reached());  // the traps are set
    EXPECT_EQ(c.Change(static_cast<std::uint16_t>(id), 'H'), 0);  // refused in the log only
    EXPECT_TRUE(WaitLog("... job active status not changed to hold."));
    EXPECT_EQ(c.Change(static_cast<std::uint16_t>(id), 'C'), 0);
    EXPECT_TRUE(WaitLog("... active job cancelled."));
    ASSERT_TRUE(WaitFor([&] { return c.List().empty(); }));
    EXPECT_EQ(ReadFile(marker), "INT\n");
    EXPECT_EQ(c.Change(static_cast<std::uint16_t>(id), 'C'), 333);
}

// A job that ignores the interrupt and the end signal still ends when it is
// cancelled or ended with ZAPPROC (the program, or its tree): by force after a
// short grace. ZAPPROC says so only once the program has ended, and the
// queue's next job runs.
TEST_F(JobsTest, AJobThatIgnoresTheSignalsEndsWhenAsked) {
    Boot();
    struct Case {
        const char* what;
        std::vector<std::string> zapArgs;  // after the id; cancel when null
        bool zap;
    } cases[] = {
        {"cancel", {}, false},
        {"ZAPPROC of the program", {}, true},
        {"ZAPPROC of its tree", {"C"}, true},
    };
    int round = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string tag = std::to_string(++round);
        JobGate gate(world, "deaf" + tag);
        const std::string next = Host("next" + tag);
        const int id = c.Submit(ShellJob("DEAF", 1, "trap '' INT TERM; " + gate.Hold()));
        ASSERT_GT(id, 0);
        ASSERT_GT(c.Submit(ShellJob("NEXT", 1, ": > " + next)), 0);
        ASSERT_TRUE(gate.Reached());  // the traps are set
        if (k.zap) {
            // The program may reach the gate before its starter notes its id.
            std::uint32_t pid = 0;
            ASSERT_TRUE(WaitFor([&] {
                zq::S_COMMANDS rec{};
                return c.JobRecord(static_cast<std::uint16_t>(id), &rec) && (pid = Val(rec.JobPID)) != 0;
            }));
            std::vector<std::string> args{std::string(ZQ_BIN_DIR) + "/ZAPPROC", std::to_string(pid)};
            args.insert(args.end(), k.zapArgs.begin(), k.zapArgs.end());
            EXPECT_EQ(RunProgram(args).out, "Process " + std::to_string(pid) + " terminated successfully ");
            EXPECT_TRUE(os2::ProcessEnded(pid)) << "reported ended while it runs on";
        } else {
            EXPECT_EQ(c.Change(static_cast<std::uint16_t>(id), 'C'), 0);
        }
        EXPECT_TRUE(WaitFor([&] { return fs::exists(next); })) << "the queue's next job did not run\n" << svc->Log();
        EXPECT_TRUE(WaitFor([&] { return c.List().empty(); }));
    }
    EXPECT_EQ(Val(Call(zq::PIPE_CMD_TERMINATE).PipeError), 0) << "the stop is refused";
}

TEST_F(JobsTest, HoldReleaseDelayPendingOfWaitingJobs) {
    Boot();
    ASSERT_EQ(c.SetQueue(1, 'H'), 0);
    const int p1 = c.Submit(ShellJob("P1", 1, "true"));
    const int p2 = c.Submit(ShellJob("P2", 1, "true"));
    const int d1 = c.Submit(ShellJob("D1", 1, "true", 'D'));  // started now: a 'D' job in start order
    using L = std::vector<std::pair<int, char>>;
    EXPECT_EQ(c.List(), (L{{p1, 'P'}, {p2, 'P'}, {d1, 'D'}}));

    EXPECT_EQ(c.Change(static_cast<std::uint16_t>(p1), 'H'), 0);
    EXPECT_EQ(c.List(), (L{{p2, 'P'}, {d1, 'D'}, {p1, 'H'}}));
    EXPECT_EQ(c.Change(static_cast<std::uint16_t>(p1), 'R'), 0);
    EXPECT_EQ(c.List(), (L{{p2, 'P'}, {p1, 'P'}, {d1, 'D'}}));
    EXPECT_EQ(c.Change(static_cast<std::uint16_t>(p2), 'D', "29991231", "2359"), 0);
    EXPECT_EQ(c.List(), (L{{p1, 'P'}, {d1, 'D'}, {p2, 'D'}}));
    EXPECT_EQ(c.Change(static_cast<std::uint16_t>(p2), 'P'), 0);
    EXPECT_EQ(c.List(), (L{{p1, 'P'}, {p2, 'P'}, {d1, 'D'}}));
    zq::S_COMMANDS rec{};
    ASSERT_TRUE(c.JobRecord(static_cast<std::uint16_t>(p2), &rec));
    EXPECT_EQ(rec.StartDate[0], 0);  // a pending change clears the start
    EXPECT_EQ(Val(rec.NextJobPtr), 0u);

    // Every job at once: letters change in place, nothing moves.
    EXPECT_EQ(c.Change(0, 'H'), 0);
    EXPECT_EQ(c.List(), (L{{p1, 'H'}, {p2, 'H'}, {d1, 'H'}}));
    EXPECT_EQ(c.Change(0, 'C'), 0);
    EXPECT_TRUE(c.List().empty());
    EXPECT_EQ(c.Change(0, 'C'), -4);
    EXPECT_EQ(c.Change(4000, 'H'), 333);
    const std::string log = svc->Log();
    EXPECT_NE(log.find("Queue-1        Queue held.\r\n"), std::string::npos);
    EXPECT_NE(log.find("... status changed from hold to released.\r\n"), std::string::npos);
    EXPECT_NE(log.find("... job deleted from queue.\r\n"), std::string::npos);
}

TEST_F(JobsTest, QueueHoldStopsStartsAndReleaseResumes) {
    Boot();
    ASSERT_EQ(c.SetQueue(3, 'X'), 0);  // any letter but 'A' holds
    auto* q = reinterpret_cast<zq::QUEUE_STATUS_CMD*>(c.Alloc(sizeof(zq::QUEUE_STATUS_CMD)));
    zq::CopyQueueName(3, q->QueueName);
    ASSERT_EQ(Val(c.Request(zq::PIPE_CMD_GET_QSTATUS, q).PipeError), 0);
    EXPECT_EQ(q->CurQStatus, 'X');
    // The job tells whether the queue was released when it ran.
    const std::string marker = Host("q3.txt"), released = Host("released");
    ASSERT_GT(c.Submit(ShellJob("Q3", 3, "if [ -e " + released + " ]; then echo after; else echo before; fi > " + marker)),
              0);
    // The submission wakes the held queue's worker: a wrong start shows soon.
    EXPECT_FALSE(WaitFor([&] { return fs::exists(marker); }, 2s));
    std::ofstream(released).put('x');
    ASSERT_EQ(c.SetQueue(3, 'A'), 0);
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(marker).empty(); }));
    EXPECT_EQ(ReadFile(marker), "after\n");
    EXPECT_TRUE(WaitLog("Queue-3        Queue active.\r\n"));
}

TEST_F(JobsTest, MalformedSubmissionsAreRefused) {
    Boot({"T1"});
    auto job = MakeJob("BAD", 1, {{'C', "x"}});
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> spoil;
    } cases[] = {
        {"one line", [](auto& j) { reinterpret_cast<zq::S_COMMANDS*>(j.data())->NumberOfLines = 1; }},
        {"497 lines", [](auto& j) { reinterpret_cast<zq::S_COMMANDS*>(j.data())->NumberOfLines = 497; }},
        {"more lines than the block", [](auto& j) { reinterpret_cast<zq::S_COMMANDS*>(j.data())->NumberOfLines = 400; }},
        {"no job record", [](auto& j) { j[0] = 'X'; }},
        {"no terminator", [](auto& j) { j[2 * zq::RECORD_SIZE] = 'P'; }},
    };
    for (const auto& k : cases) {
        auto bad = job;
        k.spoil(bad);
        EXPECT_EQ(c.Submit(bad), -87) << k.what;
    }
    std::int32_t code = 0;
    EXPECT_TRUE(c.List(&code).empty());
    EXPECT_EQ(code, -4);
    EXPECT_EQ(svc->Log().find("added"), std::string::npos);
    EXPECT_NE(svc->Trace().find("Error Code: 87  Message:  QueueClientJob"), std::string::npos);
}

TEST_F(JobsTest, QueueFilesSurviveARestart) {
    Boot();
    ASSERT_EQ(c.SetQueue(2, 'H'), 0);
    ASSERT_GT(c.Submit(ShellJob("Q2A", 2, "true", 'D')), 0);
    ASSERT_GT(c.Submit(ShellJob("Q2B", 2, "true")), 0);
    const std::string file = ReadFile(svc->ProductHost() / "ZQQUEUE2.DAT");
    ASSERT_EQ(file.size(), 1 + 2 * 4 * zq::RECORD_SIZE);
    EXPECT_EQ(file[0], 'H');
    EXPECT_EQ(Val(Call(zq::PIPE_CMD_TERMINATE).PipeError), 0);
    ASSERT_EQ(svc->WaitExit(), 0);

    // Short last job: the jobs before it are restored.
    std::string damaged = file + file.substr(1, 2 * zq::RECORD_SIZE);
    std::ofstream(svc->ProductHost() / "ZQQUEUE2.DAT", std::ios::binary) << damaged;
    svc = std::make_unique<ServiceProcess>(world);
    ASSERT_TRUE(svc->Start());
    RawClient again;
    ASSERT_TRUE(again.Open());
    using L = std::vector<std::pair<int, char>>;
    EXPECT_EQ(again.List(), (L{{1, 'P'}, {2, 'D'}}));  // new numbers in file order
    EXPECT_TRUE(WaitLog("QUEUE-2     1 Q2B\r\n"));
}

}  // namespace

namespace {

using namespace zqtest;
using namespace std::chrono_literals;

// The job every shipped client builds: S, C (the file), I "/C file args",
// P "CMD.EXE", T.
std::vector<unsigned char> CommandFileJob(const std::string& name, int queue, const std::string& file,
                                          const std::string& args) {
    return MakeJob(name, queue, {{'C', file}, {'I', "/C " + file + " " + args}, {'P', "CMD.EXE"}});
}

TEST_F(JobsTest, CommandFilesRunThroughTheCommandProcessor) {
    Boot();
    const std::string out = Host("cmdout.txt");
    std::ofstream(world.Drive() / "JOBS.CMD") << "#!/bin/sh\necho \"$1-$2\" >> " << out << "\n";
    fs::create_directories(world.Drive() / "bin");
    std::ofstream(world.Drive() / "bin" / "run.bat") << "#!/bin/sh\necho host-$1 >> " << out << "\n";
    fs::permissions(world.Drive() / "bin" / "run.bat", fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_GT(c.Submit(CommandFileJob("OS2PATH", 1, "C:\\jobs.cmd", "a b")), 0);  // any case finds JOBS.CMD
    ASSERT_GT(c.Submit(CommandFileJob("HOSTPATH", 1, Host("bin/run.bat"), "x")), 0);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(out) == "a-b\nhost-x\n"; })) << ReadFile(out) << svc->Log();
}

TEST_F(JobsTest, QueueFileLayoutFollowsEveryInsertionAndRemoval) {
    Boot();
    const fs::path file = svc->ProductHost() / "ZQQUEUE3.DAT";
    ASSERT_EQ(c.SetQueue(3, 'H'), 0);
    EXPECT_EQ(ReadFile(file), "H");
    const int id = c.Submit(ShellJob("LAYOUT", 3, "true"));
    std::string bytes = ReadFile(file);
    ASSERT_EQ(bytes.size(), 1 + 4 * zq::RECORD_SIZE);
    zq::S_COMMANDS rec;
    std::memcpy(&rec, bytes.data() + 1, sizeof rec);
    EXPECT_EQ(rec.JobID, id);
    EXPECT_EQ(Val(rec.NextJobPtr), 0u);
    EXPECT_EQ(bytes[1 + 3 * zq::RECORD_SIZE], 'T');
    ASSERT_EQ(c.Change(static_cast<std::uint16_t>(id), 'C'), 0);
    EXPECT_EQ(ReadFile(file), "H");
    // No temporary files are left beside the queue files.
    for (const auto& e : fs::directory_iterator(svc->ProductHost()))
        EXPECT_TRUE(e.path().filename().string().rfind("ZQ", 0) == 0 ||
                    e.path().filename() == "KELVANTO.INI")
            << e.path();
}

TEST_F(JobsTest, RestoredFilesKeepHeldQueuesAndNeverRerunActiveJobs) {
    TempWorld& w = world;
    ServiceProcess probe(w);  // lays out the product directory
    std::ofstream(probe.ProductHost() / "ZQQUEUE2.DAT", std::ios::binary) << "H";
    auto active = ShellJob("WASACTIVE", 1, "echo run >> " + Host("rerun.txt"), 'A');
    std::ofstream(probe.ProductHost() / "ZQQUEUE1.DAT", std::ios::binary)
        << 'A' << std::string(reinterpret_cast<const char*>(active.data()), active.size());
    Boot();
    auto* q = reinterpret_cast<zq::QUEUE_STATUS_CMD*>(c.Alloc(sizeof(zq::QUEUE_STATUS_CMD)));
    zq::CopyQueueName(2, q->QueueName);
    ASSERT_EQ(Val(c.Request(zq::PIPE_CMD_GET_QSTATUS, q).PipeError), 0);
    EXPECT_EQ(q->CurQStatus, 'H');
    // A job stored active with no note of its run (a file an older service
    // wrote): nothing of it runs here, so it counts as ended, is not listed
    // active and does not refuse the stop; it is never started again.
    EXPECT_TRUE(c.List().empty());
    EXPECT_NE(svc->Log().find("WASACTIVE\r\n" + std::string(34, ' ') +
                              "... ended while ZORQUEL was down, result unknown.\r\n"),
              std::string::npos)
        << svc->Log();
    EXPECT_FALSE(WaitFor([&] { return fs::exists(Host("rerun.txt")); }, std::chrono::seconds(1)));
    EXPECT_EQ(Val(Call(zq::PIPE_CMD_TERMINATE).PipeError), 0);
}

// Submission refuses a job with a control character in its name or its
// command lines; a queue file is held to the same rule, and the jobs around
// such a one still come back, numbered without a gap.
TEST_F(JobsTest, RestoredJobsWithControlCharactersAreRefused) {
    ServiceProcess probe(world);  // lays out the product directory
    std::string file = "H";
    for (const auto& job : {ShellJob("GOOD1", 1, "true"), ShellJob("BAD\x1b[2J\a", 1, "true"),
                            ShellJob("BADLINE", 1, "echo \x1b]0;x\a"), ShellJob("GOOD2", 1, "true")})
        file.append(reinterpret_cast<const char*>(job.data()), job.size());
    std::ofstream(probe.ProductHost() / "ZQQUEUE1.DAT", std::ios::binary) << file;
    Boot();
    std::vector<std::pair<int, std::string>> restored;
    for (const auto& [id, letter] : c.List()) {
        zq::S_COMMANDS rec{};
        ASSERT_TRUE(c.JobRecord(static_cast<std::uint16_t>(id), &rec)) << id;
        restored.emplace_back(id, zq::FieldText(rec.JobName));
    }
    EXPECT_EQ(restored, (std::vector<std::pair<int, std::string>>{{1, "GOOD1"}, {2, "GOOD2"}}));
    const std::string log = svc->Log();
    const std::string line = "Queue-1        Job refused from the queue file: a control character in it.\r\n";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(line, first + 1), std::string::npos) << "one line for each refused job: " << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
}

TEST_F(JobsTest, RecurringJobCatchesUpAndWaitsForItsNextDate) {
    Boot();
    std::time_t now = std::time(nullptr);
    auto dateOf = [](std::time_t t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        char buf[16];
        std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
        return std::string(buf);
    };
    auto job = MakeJob("DAILY", 1, {{'I', "-c \"echo run >> " + Host("daily.txt") + "\""}, {'P', "/bin/sh"}}, 'D',
                       dateOf(now - 3 * 86400).c_str(), "0000");
    auto* s = reinterpret_cast<zq::S_COMMANDS*>(job.data());
    s->SingleRecurFlag = 'R';
    s->RecurPeriod = 1;
    ASSERT_GT(c.Submit(job), 0);
    // Three days back, two, one and today: four runs, then tomorrow's copy
    // waits. The worker ends a run, queues the copy and looks at it in one
    // hold of the queue lock, so a copy listed as 'D' was already passed over.
    std::vector<std::pair<int, char>> list;
    ASSERT_TRUE(WaitFor([&] {
        list = c.List();
        return ReadFile(Host("daily.txt")) == "run\nrun\nrun\nrun\n" && list.size() == 1 && list[0].second == 'D';
    })) << ReadFile(Host("daily.txt"));
    zq::S_COMMANDS rec{};
    ASSERT_TRUE(c.JobRecord(static_cast<std::uint16_t>(list[0].first), &rec));
    EXPECT_EQ(std::string(rec.StartDate, 8), dateOf(now + 86400));
    EXPECT_EQ(std::string(rec.StartTime, 4), "0000");
}

// Kill -9 while submissions go on, once a number of them were answered: after
// the restart every answered job is queued again, and only jobs that were sent.
TEST_F(JobsTest, AnsweredSubmissionsSurviveAKill) {
    // Each count puts the kill at another point of the submissions.
    for (const std::size_t answers : {20u, 33u, 57u}) {
        SCOPED_TRACE("killed after " + std::to_string(answers) + " answers");
        auto nameOf = [&](int i) { return "K" + std::to_string(answers) + "-" + std::to_string(i); };
        svc = std::make_unique<ServiceProcess>(world);
        ASSERT_TRUE(svc->Start());
        std::mutex lock;
        std::set<std::string> answered;
        int sent = 0;  // the submitter's, read after it ended
        {
            RawClient client;
            ASSERT_TRUE(client.Open());
            ASSERT_EQ(client.SetQueue(1, 'H'), 0);  // nothing runs: every job stays queued
            std::thread submitter([&] {
                for (int i = 0; i < 2000; ++i) {
                    ++sent;
                    if (client.Submit(ShellJob(nameOf(i), 1, "true")) <= 0) break;
                    std::lock_guard<std::mutex> g(lock);
                    answered.insert(nameOf(i));
                }
            });
            const bool enough = WaitFor([&] {
                std::lock_guard<std::mutex> g(lock);
                return answered.size() >= answers;
            });
            svc->Kill();
            submitter.join();
            ASSERT_TRUE(enough) << "only " << answered.size() << " submissions answered";
        }

        const std::string file = ReadFile(svc->ProductHost() / "ZQQUEUE1.DAT");
        ASSERT_EQ((file.size() - 1) % (4 * zq::RECORD_SIZE), 0u) << "a short queue file";
        svc = std::make_unique<ServiceProcess>(world);
        ASSERT_TRUE(svc->Start());
        RawClient after;
        ASSERT_TRUE(after.Open());
        std::int32_t code = -1;
        std::multiset<std::string> restored;
        for (const auto& [id, letter] : after.List(&code)) {
            zq::S_COMMANDS rec{};
            ASSERT_TRUE(after.JobRecord(static_cast<std::uint16_t>(id), &rec)) << id;
            EXPECT_EQ(letter, 'P') << id;
            restored.insert(zq::FieldText(rec.JobName));
        }
        ASSERT_EQ(code, 0);
        for (const auto& name : answered) EXPECT_EQ(restored.count(name), 1u) << name << " was answered";
        std::set<std::string> wasSent;
        for (int i = 0; i < sent; ++i) wasSent.insert(nameOf(i));
        for (const auto& name : restored) EXPECT_EQ(wasSent.count(name), 1u) << name << " was never sent";
        EXPECT_EQ(std::set<std::string>(restored.begin(), restored.end()).size(), restored.size()) << "a job twice";
        ASSERT_EQ(after.Change(0, 'C'), 0);  // the next round starts empty
        svc->Kill();
    }
}

}  // namespace

namespace {

TEST_F(JobsTest, ASubmittedNumberIsKeptAndTheCounterGoesOn) {
    Boot();
    ASSERT_EQ(c.SetQueue(1, 'H'), 0);
    EXPECT_EQ(c.Submit(zqtest::ShellJob("FIRST", 1, "true")), 1);
    auto job = zqtest::ShellJob("OWN", 1, "true");
    reinterpret_cast<zq::S_COMMANDS*>(job.data())->JobID = 500;
    EXPECT_EQ(c.Submit(job), 500);
    EXPECT_EQ(c.Submit(zqtest::ShellJob("NEXT", 1, "true")), 2);
}

}  // namespace
