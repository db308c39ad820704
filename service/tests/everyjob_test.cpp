// A change of every job (request 8 for job 0) over the three queue files,
// cut at every step of its save: the service started next finds it in every
// file or in none, never some queues changed and others not.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "raw_client.h"

namespace {

using namespace zqtest;
using namespace std::chrono_literals;

constexpr const char* STEP_HOOK = "ZQSCHED_TEST_CHANGE_STEP";

// A service whose three queues are held, each with a job, so nothing runs
// and only the requests change the letters.
class EveryJob : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(svc.Start());
        RawClient c;
        ASSERT_TRUE(c.Open());
        for (int n = 1; n <= 3; ++n) {
            ASSERT_EQ(c.SetQueue(n, 'H'), 0);
            ASSERT_GT(c.Submit(MakeJob("JOB" + std::to_string(n), n, {{'P', "/bin/true"}})), 0);
        }
        ASSERT_EQ(Letters(), "PPP");
    }

    // Each job's letter, in the order of the job names, "" when the service
    // does not answer.
    static std::string Letters() {
        RawClient c;
        if (!c.Open()) return "";
        std::map<std::string, char> byName;
        for (const auto& [id, status] : c.List()) {
            zq::S_COMMANDS s{};
            if (!c.JobRecord(static_cast<std::uint16_t>(id), &s)) return "";
            byName[zq::FieldText(s.JobName)] = status;
        }
        std::string letters;
        for (const auto& [name, letter] : byName) letters += letter;
        return letters;
    }

    // Starts the service with the step hook set to `hook` (none when empty).
    bool StartWithHook(const std::string& hook) {
        setenv(STEP_HOOK, hook.c_str(), 1);
        const bool started = svc.Start();
        unsetenv(STEP_HOOK);
        return started;
    }

    void Restart() {
        svc.Kill();
        ASSERT_TRUE(svc.Start()) << svc.Log();
    }

    bool Stopped() const {
        std::ifstream stat("/proc/" + std::to_string(svc.Pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto end = text.rfind(')');
        return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'T';
    }

    // Holds every job with the service, started with a hook that stops it,
    // stopped and `queue`'s file then a directory (its old file put aside,
    // Aside()), so its turn fails. The answer's code.
    std::int32_t HoldEveryJobBlocking(int queue) {
        std::atomic<std::int32_t> answer{-1};
        std::thread client([&] {
            RawClient c;
            answer = c.Open() ? c.Change(0, 'H') : -2;
        });
        EXPECT_TRUE(WaitFor([&] { return Stopped(); })) << "the hook did not stop the service";
        fs::rename(QueueFile(queue), Aside(queue));
        fs::create_directory(QueueFile(queue));
        kill(svc.Pid(), SIGCONT);
        client.join();
        return answer;
    }
    // Puts the old file back.
    void Unblock(int queue) {
        fs::remove(QueueFile(queue));
        fs::rename(Aside(queue), QueueFile(queue));
    }

    fs::path QueueFile(int n) const { return svc.ProductHost() / ("ZQQUEUE" + std::to_string(n) + ".DAT"); }
    fs::path Aside(int n) const { return QueueFile(n).string() + ".aside"; }
    fs::path Record() const { return svc.ProductHost() / "ZQQUEUES.CHG"; }

    TempWorld world;
    ServiceProcess svc{world};
};

// Killed once the change is recorded, and after each file put in place: the
// restart shows every job held, the record gone.
TEST_F(EveryJob, AKillAtAnyStepOfTheSaveLeavesTheChangeWholeAfterARestart) {
    for (int step = 0; step <= 3; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        svc.Kill();
        ASSERT_TRUE(StartWithHook(std::to_string(step) + ":KILL"));
        RawClient c;
        ASSERT_TRUE(c.Open());
        c.Change(0, 'H');
        ASSERT_EQ(svc.WaitExit(), 128 + SIGKILL) << "the hook did not end the service";

        ASSERT_TRUE(svc.Start()) << svc.Log();
        EXPECT_EQ(Letters(), "HHH") << svc.Log();
        EXPECT_FALSE(fs::exists(Record()));
        ASSERT_EQ(c.Open() ? c.Change(0, 'R') : -1, 0);
        ASSERT_EQ(Letters(), "PPP");
    }
}

// A file that cannot take the change when its turn comes (a directory put in
// its place while the service was stopped there). The first file refused:
// nothing is changed, also after a restart. A later file refused: the change
// stands, that queue's file falls behind, and a restart before it caught up
// still shows the whole change.
TEST_F(EveryJob, AFileRefusingItsTurnLeavesTheChangeWholeOrNone) {
    const struct Case {
        const char* what;
        int step;     // the service stops after this step
        int blocked;  // the queue whose file is then a directory
        bool answered;
        const char* after;
    } cases[] = {
        {"the first file refused", 0, 1, false, "PPP"},
        {"the second file refused", 1, 2, true, "HHH"},
        {"the last file refused", 2, 3, true, "HHH"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        svc.Kill();
        ASSERT_TRUE(StartWithHook(std::to_string(k.step) + ":STOP"));
        const std::int32_t answer = HoldEveryJobBlocking(k.blocked);
        if (k.answered) {
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(Letters(), "HHH");
            EXPECT_NE(svc.Log().find("Queue file not saved"), std::string::npos) << svc.Log();
        } else {
            EXPECT_NE(answer, 0);
            EXPECT_EQ(Letters(), "PPP");
            EXPECT_FALSE(fs::exists(Record()));
        }
        // Killed before the queue could catch up; the old file is back.
        svc.Kill();
        Unblock(k.blocked);
        ASSERT_TRUE(svc.Start()) << svc.Log();
        EXPECT_EQ(Letters(), k.after) << svc.Log();
        EXPECT_FALSE(fs::exists(Record()));
        RawClient c;
        ASSERT_TRUE(c.Open());
        ASSERT_EQ(c.Change(0, 'R'), 0);
        ASSERT_EQ(Letters(), "PPP");
    }
}

// The queue behind catches up once its file can take it, and the record goes
// then; a later change of one job is not undone at the next restart.
TEST_F(EveryJob, TheRecordGoesOnceTheFileBehindCatchesUp) {
    svc.Kill();
    ASSERT_TRUE(StartWithHook("1:STOP"));
    ASSERT_EQ(HoldEveryJobBlocking(2), 0);
    EXPECT_TRUE(fs::exists(Record()));
    Unblock(2);
    ASSERT_TRUE(WaitFor([&] { return svc.Log().find("Queue file saved again") != std::string::npos; })) << svc.Log();
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(Record()); }));
    RawClient c;
    ASSERT_TRUE(c.Open());
    ASSERT_EQ(c.Change(c.List().front().first, 'R'), 0);  // queue 1's job
    ASSERT_EQ(Letters(), "PHH");
    Restart();
    EXPECT_EQ(Letters(), "PHH") << svc.Log();
}

// A later change of every job that leaves the queue behind alone keeps what
// the record owes that queue's file, whether it is made or refused (its first
// file refused): after a crash the earlier change is complete still.
TEST_F(EveryJob, ALaterChangeKeepsWhatTheRecordOwesAFileBehind) {
    const struct Case {
        const char* what;
        bool refused;
        const char* after;
    } cases[] = {
        {"the later change made", false, "HHHHH"},
        {"the later change refused", true, "HHHPP"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        svc.Kill();
        ASSERT_TRUE(StartWithHook(k.refused ? "1:STOP 0:STOP" : "1:STOP"));
        ASSERT_EQ(HoldEveryJobBlocking(2), 0);
        RawClient c;
        ASSERT_TRUE(c.Open());
        ASSERT_GT(c.Submit(MakeJob("NEW1", 1, {{'P', "/bin/true"}})), 0);
        ASSERT_GT(c.Submit(MakeJob("NEW3", 3, {{'P', "/bin/true"}})), 0);
        // Queues 1 and 3 only: queue 2's job is held already.
        if (k.refused)
            EXPECT_NE(HoldEveryJobBlocking(1), 0);
        else
            EXPECT_EQ(c.Change(0, 'H'), 0);
        ASSERT_EQ(Letters(), k.after);
        svc.Kill();
        Unblock(2);
        if (k.refused) Unblock(1);
        ASSERT_TRUE(svc.Start()) << svc.Log();
        EXPECT_EQ(Letters(), k.after) << svc.Log();

        // As the fixture left it, for the next case.
        ASSERT_TRUE(c.Open());
        for (const auto& [id, status] : c.List()) {
            zq::S_COMMANDS s{};
            ASSERT_TRUE(c.JobRecord(static_cast<std::uint16_t>(id), &s));
            if (zq::FieldText(s.JobName).starts_with("NEW")) {
                ASSERT_EQ(c.Change(static_cast<std::uint16_t>(id), 'C'), 0);
            }
        }
        ASSERT_EQ(c.Change(0, 'R'), 0);
        ASSERT_TRUE(WaitFor([] { return Letters() == "PPP"; })) << Letters();
    }
}

// A record that is not one whole record (only damage or another hand makes
// one) changes no file and does not stop the start; it goes.
TEST_F(EveryJob, ARecordThatIsNotWholeIsIgnored) {
    const struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"garbage", std::string("ZQCHG1\r\n") + std::string(64, '\x01')},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        svc.Kill();
        std::ofstream(Record(), std::ios::binary) << k.content;
        fs::permissions(Record(), fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_TRUE(svc.Start()) << svc.Log();
        EXPECT_EQ(Letters(), "PPP");
        EXPECT_FALSE(fs::exists(Record()));
    }
}

// A client holds and releases every job in a loop while the service is
// killed at random instants: every restart shows all held or all released.
TEST_F(EveryJob, RandomKillsAmidHoldAndReleaseNeverLeaveTheQueuesMixed) {
    std::mt19937 random(std::random_device{}());
    // Bounded in time as well, for a slow (sanitized, loaded) machine.
    const auto end = std::chrono::steady_clock::now() + 60s;
    for (int round = 0; round < 60 && std::chrono::steady_clock::now() < end; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::atomic<bool> stop{false};
        std::atomic<int> answered{0};
        std::thread client([&] {
            RawClient c;
            if (!c.Open()) return;
            for (char letter = 'H'; !stop; letter = letter == 'H' ? 'R' : 'H')
                if (c.Change(0, letter) == 0) ++answered;
        });
        // At least one change answered, then a random instant of the loop.
        const bool going = WaitFor([&] { return answered > 0; });
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        svc.Kill();
        stop = true;
        client.join();
        ASSERT_TRUE(going) << svc.Log();
        ASSERT_TRUE(svc.Start()) << svc.Log();
        const std::string letters = Letters();
        ASSERT_TRUE(letters == "HHH" || letters == "PPP") << letters << "\n" << svc.Log();
    }
}

}  // namespace
