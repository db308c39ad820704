// The listener thread against a real service: what each job end posts to the
// window thread under each pair of job-end flags, and its shutdown.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

#include "listener.h"
#include "monglobals.h"
#include "service_start.h"

namespace {

using namespace qd;

struct Posted {
    std::uint16_t cmd;
    NoticeTexts texts;  // for a notice: the copy it carried
};

std::mutex PostedLock;
std::vector<Posted> PostedCommands;

void RecordPost(std::uint16_t cmd, std::uintptr_t mp2) {
    Posted p{cmd, {}};
    if (cmd == CMD_JOB_END_NOTICE && !TakeNotice(mp2, p.texts)) std::strcpy(p.texts.EndJobName, "<no copy>");
    std::lock_guard lock(PostedLock);
    PostedCommands.push_back(p);
}

// The announcements so far (refreshes left out), as "beep" or "notice <id> <name> <message>".
std::vector<std::string> Announcements() {
    std::lock_guard lock(PostedLock);
    std::vector<std::string> out;
    for (const Posted& p : PostedCommands) {
        if (p.cmd == CMD_JOB_END_BEEP) out.push_back("beep");
        if (p.cmd == CMD_JOB_END_NOTICE)
            out.push_back(std::string("notice ") + p.texts.EndJobQueueName + " " + p.texts.EndJobIdNum + " " +
                          p.texts.EndJobName + " " + p.texts.EndJobMessage);
    }
    return out;
}

std::set<std::string> TaskIds() {
    std::set<std::string> ids;
    for (const auto& e : zqtest::fs::directory_iterator("/proc/self/task")) ids.insert(e.path().filename());
    return ids;
}

// The state letter of a thread of this process ('S' while it waits).
char TaskState(const std::string& tid) {
    const std::string stat = zqtest::ReadFile("/proc/self/task/" + tid + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

class Listener : public montest::ServiceTest {
protected:
    void SetUp() override {
        montest::ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        {
            std::lock_guard lock(PostedLock);
            PostedCommands.clear();
        }
        ASSERT_EQ(DosCreateEventSem(MONITOR_SEM_NAME, &hZQ, DC_SEM_SHARED, FALSE), 0u);
        std::uint32_t code = 1;
        ASSERT_EQ(ZQOpen(MONITOR_SEM_NAME, &code), 1);
        // The registration's post would be the listener's first wake-up.
        ULONG posts = 0;
        DosResetEventSem(hZQ, &posts);
        SetListenerPost(RecordPost);
    }
    void TearDown() override {
        StopListenZQ();
        EXPECT_FALSE(SecondThreadActive);
        DropNotices();
        DosCloseEventSem(hZQ);
        hZQ = 0;
        ServiceFixture::TearDown();
    }
    // Starts the listener and returns once it waits on the semaphore.
    void StartAndWaitUntilBlocked() {
        const auto before = TaskIds();
        MonitorActive = true;
        ASSERT_EQ(StartListenZQ(), 0u);
        std::string tid;
        ASSERT_TRUE(zqtest::WaitFor([&] {
            for (const auto& t : TaskIds())
                if (!before.count(t)) tid = t;
            return !tid.empty();
        }, std::chrono::seconds(30)));
        ASSERT_TRUE(zqtest::WaitFor([&] { return TaskState(tid) == 'S'; }, std::chrono::seconds(30)));
    }
    // Waits for `n` announcements. An entry queued just after the listener
    // looked stays until the service's next post, so the wait nudges the
    // service into posting (a queue change that changes nothing).
    bool WaitForAnnouncements(std::size_t n) {
        return zqtest::WaitFor(
            [&] {
                if (Announcements().size() >= n) return true;
                std::uint32_t code = 0;
                ZQChgQStatus("QUEUE-3", 'A', &code);
                return false;
            },
            std::chrono::seconds(30));
    }
};

TEST_F(Listener, EachPairOfFlagsAnnouncesAsChosen) {
    StartAndWaitUntilBlocked();
    struct Case {
        bool beep, vio;
        const char* script;
        const char* expected;  // "" for nothing
    } const cases[] = {
        {true, false, "exit 0\n", "beep"},
        {false, true, "exit 0\n", "notice QUEUE-1 %d CASE%d Job completed with no errors."},
        // The notice beeps by itself as it opens: the listener does not.
        {true, true, "exit 3\n", "notice QUEUE-1 %d CASE%d Job completed with errors, see log."},
        {false, false, "exit 0\n", ""},
    };
    std::vector<std::string> expected;
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        zqtest::WriteProfile(service.ProductHost(), c.beep ? 'Y' : 'N', c.vio ? 'Y' : 'N');
        BeepFlag = c.beep ? 1 : 0;
        VioFlag = c.vio ? 1 : 0;
        zqtest::JobSpec spec;
        spec.name = "CASE" + std::to_string(n);
        spec.status = zq::JOB_PENDING;
        const std::uint16_t id = Submit(spec, c.script);
        if (*c.expected != '\0') {
            char text[120];
            std::snprintf(text, sizeof text, c.expected, id, n);
            expected.push_back(text);
            ASSERT_TRUE(WaitForAnnouncements(expected.size())) << "case " << n;
        } else {
            ASSERT_TRUE(zqtest::WaitFor([&] {
                zq::S_COMMANDS s{};
                std::uint32_t code = 0;
                return !ZQGetSCmd(id, &s, &code);
            }, std::chrono::seconds(30))) << "case " << n << " never ended";
        }
    }
    // A last job with a notice: the entries come in order, so once its notice
    // is in, whatever the silent case had announced would be in too.
    zqtest::WriteProfile(service.ProductHost(), 'N', 'Y');
    VioFlag = 1;
    BeepFlag = 0;
    zqtest::JobSpec spec;
    spec.name = "LAST";
    spec.status = zq::JOB_PENDING;
    const std::uint16_t last = Submit(spec);
    expected.push_back("notice QUEUE-1 " + std::to_string(last) + " LAST Job completed with no errors.");
    ASSERT_TRUE(WaitForAnnouncements(expected.size()));
    EXPECT_EQ(Announcements(), expected);
    // Every wake-up asks for a refresh.
    std::lock_guard lock(PostedLock);
    EXPECT_EQ(PostedCommands.back().cmd, CMD_REFRESH);
}

// Each notice carries its own texts: two jobs that end before the window
// thread looks still show their own queue, number and full 32-character name.
TEST_F(Listener, EachNoticeKeepsItsOwnTexts) {
    zqtest::WriteProfile(service.ProductHost(), 'N', 'Y');
    VioFlag = 1;
    std::uint32_t code = 0;
    ASSERT_EQ(ZQChgQStatus("QUEUE-2", 'H', &code), 1);
    const std::string longName(32, 'N');
    std::uint16_t ids[2];
    int i = 0;
    for (const char* name : {"FIRST", longName.c_str()}) {
        zqtest::JobSpec spec;
        spec.name = name;
        spec.queue = "QUEUE-2";
        spec.status = zq::JOB_PENDING;
        ids[i++] = Submit(spec);
    }
    StartAndWaitUntilBlocked();
    ASSERT_EQ(ZQChgQStatus("QUEUE-2", 'A', &code), 1);
    ASSERT_TRUE(WaitForAnnouncements(2));
    EXPECT_EQ(Announcements(),
              (std::vector<std::string>{
                  "notice QUEUE-2 " + std::to_string(ids[0]) + " FIRST Job completed with no errors.",
                  "notice QUEUE-2 " + std::to_string(ids[1]) + " " + longName + " Job completed with no errors."}));
}

TEST_F(Listener, ShutdownWhileItWaitsEndsIt) {
    StartAndWaitUntilBlocked();
    EXPECT_TRUE(SecondThreadActive);
    StopListenZQ();
    EXPECT_FALSE(SecondThreadActive);
    std::lock_guard lock(PostedLock);
    EXPECT_TRUE(PostedCommands.empty()) << "the shutdown post is no wake-up: no refresh, no job-end request";
}

// The service posts every client's semaphore as it stops; the shutdown that
// comes at the same time still ends the listener.
TEST_F(Listener, ShutdownWhileTheServiceStopsEndsIt) {
    StartAndWaitUntilBlocked();
    std::thread stop([] {
        std::uint32_t code = 0;
        ZQTerminate(&code);
    });
    StopListenZQ();
    stop.join();
    EXPECT_FALSE(SecondThreadActive);
    EXPECT_EQ(service.WaitExit(std::chrono::seconds(30)), 0);
}

}  // namespace
