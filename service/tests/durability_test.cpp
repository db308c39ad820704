// What survives a crash or a full disk: a rewrite's temporary file that a
// killed service left is removed at the next start; a submission or a change
// that its queue file cannot hold is refused, so everything answered as done
// is there again after a restart; a job end the file cannot take holds the
// queue until it can, so no job runs twice.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "raw_client.h"
#include "run_program.h"
#include "small_fs.h"

namespace {

using namespace zqtest;

// Names of the jobs the service lists, in list order.
std::vector<std::string> ListedNames(RawClient& c) {
    std::vector<std::string> names;
    for (const auto& [id, status] : c.List()) {
        zq::S_COMMANDS s{};
        if (c.JobRecord(static_cast<std::uint16_t>(id), &s)) names.push_back(zq::FieldText(s.JobName));
    }
    return names;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::vector<unsigned char> Job(const std::string& name) { return MakeJob(name, 1, {{'P', "/bin/true"}}); }

class Durability : public ::testing::Test {
protected:
    TempWorld world;
};

TEST_F(Durability, LeftRewriteFilesAreRemovedAtStart) {
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    {
        RawClient c;
        ASSERT_TRUE(c.Open());
        ASSERT_EQ(c.SetQueue(1, 'H'), 0);
        ASSERT_GT(c.Submit(Job("FIRST")), 0);
        ASSERT_GT(c.Submit(Job("SECOND")), 0);
    }
    svc.Kill(SIGKILL);

    // What a service killed in the middle of rewrites leaves: a part of a
    // queue, beside a file or where none is yet. Other files stay.
    const fs::path dir = svc.ProductHost();
    const std::string queue1 = ReadFile(dir / "ZQQUEUE1.DAT");
    ASSERT_EQ(queue1.size(), 1 + 2 * Job("X").size());
    struct Left {
        std::string name;
        bool removed;
    } left[] = {
        {".ZQQUEUE1.DAT.4242.0.tmp", true},
        {".ZQQUEUE1.DAT.4242.1.tmp", true},
        {".zqqueue3.dat.7.12.tmp", true},
        {".ZQQUEUE1.DAT.keep", false},
        {"ZQQUEUE1.DAT.4242.0.tmp", false},
        {".ZQQUEUE12.DAT.1.0.tmp", false},
        {".other.tmp", false},
    };
    for (const Left& l : left) std::ofstream(dir / l.name, std::ios::binary) << queue1.substr(0, 300);

    ASSERT_TRUE(svc.Start());
    for (const Left& l : left) EXPECT_EQ(fs::exists(dir / l.name), !l.removed) << l.name;
    RawClient c;
    ASSERT_TRUE(c.Open());
    EXPECT_EQ(ListedNames(c), (std::vector<std::string>{"FIRST", "SECOND"}));
}

// A service whose product directory is a small file system of its own, for
// the tests that fill it up, started with a client `c` and queue 1 held. The
// job log and the trace live on the world's disk (through links), so they
// still take lines when the queue files cannot.
class SmallDisk : public ::testing::Test {
protected:
    void SetUp() override {
        disk_.emplace(svc.ProductHost(), "64k");
        if (!disk_->Mounted()) GTEST_SKIP() << "no 64 KB file system here (" << disk_->Why() << ")";
        for (const char* name : {"ZQJOB.LOG", "ZQTRACE.TRC"})
            fs::create_symlink(world.Root() / name, svc.ProductHost() / name);
        ASSERT_TRUE(svc.Start());
        ASSERT_TRUE(c.Open());
        ASSERT_EQ(c.SetQueue(1, 'H'), 0);
    }
    ~SmallDisk() override { svc.Kill(); }  // before the file system goes

    // Fills the file system to its last byte; Free() gives the room back.
    void Fill() { ASSERT_TRUE(SmallFileSystem::Fill(Filler())); }
    void Free() { fs::remove(Filler()); }

    TempWorld world;
    ServiceProcess svc{world, "C:\\ZQ", {"T1"}};
    RawClient c;

private:
    fs::path Filler() const { return svc.ProductHost() / "FILLER"; }
    std::optional<SmallFileSystem> disk_;
};

// The jobs of every queue (name and letter, in list order) and the three
// queues' letters.
std::string State(RawClient& c) {
    std::string state;
    for (int n = 1; n <= 3; ++n) {
        char letter = 0;
        EXPECT_EQ(c.QueueStatus(n, &letter), 0);
        state += "queue " + std::to_string(n) + " " + letter + "\n";
    }
    for (const auto& [id, status] : c.List()) {
        zq::S_COMMANDS s{};
        if (c.JobRecord(static_cast<std::uint16_t>(id), &s)) state += zq::FieldText(s.JobName) + " " + status + "\n";
    }
    return state;
}

// Every change a client can ask for, on a full disk: refused with the disk's
// code, nothing changed or logged, and after a kill and a restart everything
// is as it was.
TEST_F(SmallDisk, ChangesTheQueueFileCannotHoldAreRefused) {
    ASSERT_EQ(c.SetQueue(2, 'H'), 0);
    const int pending = c.Submit(Job("PENDING"));
    const int delayed = c.Submit(MakeJob("DELAYED", 1, {{'P', "/bin/true"}}, 'D', "29991231", "2359"));
    const int held = c.Submit(MakeJob("HELD", 1, {{'P', "/bin/true"}}, 'H'));
    ASSERT_GT(c.Submit(MakeJob("OTHER", 2, {{'P', "/bin/true"}})), 0);
    ASSERT_GT(pending, 0);
    ASSERT_GT(delayed, 0);
    ASSERT_GT(held, 0);
    const std::string before = State(c);
    ASSERT_EQ(before, "queue 1 H\nqueue 2 H\nqueue 3 A\nPENDING P\nDELAYED D\nHELD H\nOTHER P\n");
    const std::string log = svc.Log();

    Fill();
    const auto id = [](int n) { return static_cast<std::uint16_t>(n); };
    const struct Case {
        const char* what;
        std::function<std::int32_t()> change;
    } cases[] = {
        {"hold a job", [&] { return c.Change(id(pending), 'H'); }},
        {"release a held job", [&] { return c.Change(id(held), 'R'); }},
        {"cancel a job", [&] { return c.Change(id(pending), 'C'); }},
        {"delay a job", [&] { return c.Change(id(pending), 'D', "29991231", "2358"); }},
        {"make a delayed job pending", [&] { return c.Change(id(delayed), 'P'); }},
        {"release a queue", [&] { return c.SetQueue(1, 'A'); }},
        {"hold a queue", [&] { return c.SetQueue(3, 'H'); }},
        {"cancel every job", [&] { return c.Change(0, 'C'); }},
        {"hold every job", [&] { return c.Change(0, 'H'); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.change(), ERROR_DISK_FULL);
        EXPECT_EQ(State(c), before);
    }
    // The console tool of queue changes says why.
    EXPECT_EQ(RunProgram({std::string(ZQ_BIN_DIR) + "/ZQCHQ32", "3", "H"}).out, "OS/2  Error Code:  112 \n\n");
    EXPECT_EQ(State(c), before);
    EXPECT_EQ(svc.Log(), log) << "nothing is logged as done";

    svc.Kill(SIGKILL);
    ASSERT_TRUE(svc.Start());  // the disk still full: a restart only reads
    RawClient again;
    ASSERT_TRUE(again.Open());
    EXPECT_EQ(State(again), before);
}

// Holding every job with room for one queue file only: queue 1's new file
// fits, queue 2's (a larger job) does not. The change is made in every file
// or in none: refused with the disk's code, no job held, nothing logged, and
// so it stays after a kill and a restart.
TEST_F(SmallDisk, HoldingEveryJobIsMadeInEveryQueueOrInNone) {
    ASSERT_EQ(c.SetQueue(2, 'H'), 0);
    ASSERT_GT(c.Submit(Job("SMALL")), 0);
    // Over a page of records, where queue 1's file takes less than one.
    ASSERT_GT(c.Submit(MakeJob("LARGE", 2, std::vector<std::pair<char, std::string>>(40, {'C', "comment"}))), 0);
    const std::string before = State(c);
    ASSERT_EQ(before, "queue 1 H\nqueue 2 H\nqueue 3 A\nSMALL P\nLARGE P\n");
    const std::string log = svc.Log();

    const fs::path room = svc.ProductHost() / "ROOM";
    std::ofstream(room) << std::string(4096, 'r');
    Fill();
    fs::remove(room);  // one page free
    EXPECT_EQ(c.Change(0, zq::JOB_HELD), ERROR_DISK_FULL);
    EXPECT_EQ(State(c), before);
    EXPECT_EQ(svc.Log(), log) << "nothing is logged as done";

    svc.Kill(SIGKILL);
    ASSERT_TRUE(svc.Start());
    RawClient again;
    ASSERT_TRUE(again.Open());
    EXPECT_EQ(State(again), before);
}

// Holding every job, killed once queue 1's file held it, restarted on a full
// disk: the two files that cannot take the rest of the change yet are read
// from its record, which stays until they hold it; then it goes, and the
// change is whole after another restart too.
TEST_F(SmallDisk, AChangeOfEveryJobCompletedOnAFullDiskWaitsInItsRecord) {
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(c.SetQueue(n, 'H'), 0);
        ASSERT_GT(c.Submit(MakeJob("J" + std::to_string(n), n, {{'P', "/bin/true"}})), 0);
    }
    svc.Kill();
    setenv("ZQSCHED_TEST_CHANGE_STEP", "1:KILL", 1);
    const bool started = svc.Start();
    unsetenv("ZQSCHED_TEST_CHANGE_STEP");
    ASSERT_TRUE(started);
    {
        RawClient cut;
        ASSERT_TRUE(cut.Open());
        cut.Change(0, zq::JOB_HELD);
    }
    ASSERT_EQ(svc.WaitExit(), 128 + SIGKILL) << "the hook did not end the service";

    const std::string held = "queue 1 H\nqueue 2 H\nqueue 3 H\nJ1 H\nJ2 H\nJ3 H\n";
    const fs::path record = svc.ProductHost() / "ZQQUEUES.CHG";
    // The killed service's new files for queues 2 and 3 go first, so their
    // room is not what the restart finds free.
    for (const auto& entry : fs::directory_iterator(svc.ProductHost()))
        if (entry.path().extension() == ".tmp") fs::remove(entry.path());
    Fill();
    ASSERT_TRUE(svc.Start());
    RawClient again;
    ASSERT_TRUE(again.Open());
    EXPECT_EQ(State(again), held);
    for (const char* queue : {"Queue-2", "Queue-3"})
        EXPECT_NE(svc.Log().find(std::string(queue) + "        Queue file not completed from ZQQUEUES.CHG, DOS Error Code: 112"),
                  std::string::npos)
            << svc.Log();
    EXPECT_TRUE(fs::exists(record));

    Free();
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(record); })) << svc.Log();
    svc.Kill();
    ASSERT_TRUE(svc.Start());
    RawClient last;
    ASSERT_TRUE(last.Open());
    EXPECT_EQ(State(last), held);
}

// ZQCHST32 on a full disk: its deletion is refused, so the job stays listed
// as it was and is back after a restart, and the tool says so and why.
TEST_F(SmallDisk, ChangingAJobWithZQCHST32LeavesItAsItWas) {
    const int job = c.Submit(Job("CHANGEME"));
    ASSERT_GT(job, 0);
    const std::string before = State(c);

    Fill();
    const ProgramRun run = RunProgram({std::string(ZQ_BIN_DIR) + "/ZQCHST32", std::to_string(job), "/TH", "/Q3"});
    EXPECT_EQ(run.out, "Error deleting old job!\n\nJOB NOT CHANGED - DOS Error Code:  112 \n\n");
    EXPECT_EQ(State(c), before);

    svc.Kill(SIGKILL);
    ASSERT_TRUE(svc.Start());
    RawClient again;
    ASSERT_TRUE(again.Open());
    EXPECT_EQ(State(again), before);
}

// Jobs that end while their queue file cannot take their end: the queue
// starts nothing more until the file has room again and holds the end (the
// failure and the recovery logged once each), and after a stop and a
// restart no job runs a second time.
TEST_F(SmallDisk, AJobEndTheFileCannotTakeHoldsTheQueueUntilSaved) {
    const fs::path runs = world.Root() / "runs";
    JobGate gate(world, "first");
    const auto run = [&](const std::string& name) { return "echo " + name + " >> " + runs.string(); };
    ASSERT_GT(c.Submit(ShellJob("J1", 1, run("J1") + "; " + gate.Hold())), 0);
    for (const char* name : {"J2", "J3", "J4"}) ASSERT_GT(c.Submit(ShellJob(name, 1, run(name))), 0);
    ASSERT_EQ(c.SetQueue(1, 'A'), 0);
    ASSERT_TRUE(gate.Reached());

    Fill();
    gate.Release();
    const std::string failed = "Queue-1        Queue file not saved, DOS Error Code: 112";
    ASSERT_TRUE(WaitFor([&] { return svc.Log().find(failed) != std::string::npos; })) << svc.Log();
    EXPECT_FALSE(WaitFor([&] { return ReadFile(runs) != "J1\n"; }, std::chrono::seconds(2)))
        << "a job started while the last end was not saved: " << ReadFile(runs);
    EXPECT_EQ(ListedNames(c), (std::vector<std::string>{"J2", "J3", "J4"}));

    Free();
    ASSERT_TRUE(WaitFor([&] { return c.List().empty(); })) << svc.Log();
    EXPECT_EQ(ReadFile(runs), "J1\nJ2\nJ3\nJ4\n");
    const std::string log = svc.Log();
    EXPECT_EQ(Count(log, failed), 1u) << "the failure once, however often the retries failed\n" << log;
    EXPECT_EQ(Count(log, "Queue-1        Queue file saved again"), 1u) << log;

    EXPECT_EQ(Val(Call(zq::PIPE_CMD_TERMINATE).PipeError), 0);
    ASSERT_EQ(svc.WaitExit(), 0);
    ASSERT_TRUE(svc.Start());
    RawClient again;
    ASSERT_TRUE(again.Open());
    EXPECT_TRUE(again.List().empty());
    EXPECT_FALSE(WaitFor([&] { return ReadFile(runs) != "J1\nJ2\nJ3\nJ4\n"; }, std::chrono::seconds(2)))
        << "a job ran again after the restart: " << ReadFile(runs);
}

// Submissions until the disk refuses one: the refusal carries the disk's
// code, the refused job is neither listed nor logged as added, and after a
// crash every job that was answered as submitted is restored.
TEST(FullDisk, SubmissionTheQueueFileCannotHoldIsRefused) {
    enum class Limit { SmallDisk, FileSize };
    const struct Case {
        const char* what;
        Limit limit;
    } cases[] = {
        {"product directory on a 64 KB file system", Limit::SmallDisk},
        {"queue file over the service's file size limit", Limit::FileSize},
    };
    // A job of three records: the queue file grows by 396 bytes a job.
    const std::size_t jobBytes = Job("X").size();
    constexpr std::size_t kFileSizeJobs = 20;

    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempWorld caseWorld;
        ServiceProcess svc(caseWorld, "C:\\ZQ", {"T1"});
        std::optional<SmallFileSystem> disk;
        if (k.limit == Limit::SmallDisk) {
            disk.emplace(svc.ProductHost(), "64k");
            if (!disk->Mounted()) {
                std::printf("no 64 KB file system (%s): that case is left out\n", disk->Why().c_str());
                continue;
            }
        }
        // A write past the limit must fail with its code, not end the service.
        struct sigaction ignore {}, old{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old);
        const bool started = svc.Start();
        sigaction(SIGXFSZ, &old, nullptr);
        ASSERT_TRUE(started);
        if (k.limit == Limit::FileSize) {
            const rlimit limit{1 + kFileSizeJobs * jobBytes + jobBytes / 2, RLIM_INFINITY};
            ASSERT_EQ(prlimit(svc.Pid(), RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);
        }

        std::vector<std::string> answered;
        std::int32_t refusal = 0;
        {
            RawClient c;
            ASSERT_TRUE(c.Open());
            ASSERT_EQ(c.SetQueue(1, 'H'), 0);
            for (int i = 0; i < 400 && refusal == 0; ++i) {
                const std::string name = "JOB" + std::to_string(i);
                const int id = c.Submit(Job(name));
                if (id > 0)
                    answered.push_back(name);
                else
                    refusal = -id;
            }
            EXPECT_EQ(refusal, ERROR_DISK_FULL);
            ASSERT_FALSE(answered.empty());
            if (k.limit == Limit::FileSize) { EXPECT_EQ(answered.size(), kFileSizeJobs); }
            EXPECT_EQ(ListedNames(c), answered) << "the refused job was taken out again";
            // A second try meets the same full file and is refused the same way.
            EXPECT_EQ(c.Submit(Job("AGAIN")), -ERROR_DISK_FULL);
        }
        const std::string log = svc.Log();
        if (k.limit == Limit::FileSize) {
            // The log has room: it shows every answered job and no other.
            EXPECT_EQ(Count(log, "added to queue."), answered.size()) << log;
            EXPECT_EQ(Count(svc.Trace(), "Error Code: 112  Message:  WriteQueueToDisk"), 2u)
                << "each failed rewrite is traced";
        } else {
            EXPECT_LE(Count(log, "added to queue."), answered.size()) << log;
        }
        EXPECT_EQ(Count(log, " JOB" + std::to_string(answered.size()) + "\n"), 0u) << log;

        svc.Kill(SIGKILL);
        ASSERT_TRUE(svc.Start());  // without the limit: the disk stays full
        RawClient c;
        ASSERT_TRUE(c.Open());
        EXPECT_EQ(ListedNames(c), answered) << "every answered job is restored, and only those";
        if (k.limit == Limit::FileSize) {
            // Room again: the next submission is kept with all the others.
            ASSERT_GT(c.Submit(Job("LATER")), 0);
            answered.push_back("LATER");
            svc.Kill(SIGKILL);
            ASSERT_TRUE(svc.Start());
            RawClient again;
            ASSERT_TRUE(again.Open());
            EXPECT_EQ(ListedNames(again), answered);
        }
    }
}

}  // namespace
