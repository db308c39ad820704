// Threads, priority classes and process information.
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <atomic>
#include <sstream>

#include "proc_support.h"

using namespace proctest;

namespace {

TEST(NiceOfTest, ClassesKeepTheirOwnBandsWhateverTheDelta) {
    EXPECT_EQ(os2::NiceOf(PRTYC_IDLETIME, 0, 5), 19);
    EXPECT_EQ(os2::NiceOf(PRTYC_REGULAR, 0, 5), 0);
    EXPECT_EQ(os2::NiceOf(PRTYC_FOREGROUNDSERVER, 0, 5), -5);
    EXPECT_EQ(os2::NiceOf(PRTYC_TIMECRITICAL, 0, 5), -10);
    EXPECT_EQ(os2::NiceOf(PRTYC_NOCHANGE, 12, 5), 5);
    // A higher delta is more urgent, within the class.
    EXPECT_GT(os2::NiceOf(PRTYC_REGULAR, -15, 0), 0);
    EXPECT_LT(os2::NiceOf(PRTYC_REGULAR, 31, 0), 0);
    EXPECT_LE(os2::NiceOf(PRTYC_TIMECRITICAL, -15, 0), -5 - 2);
    // From least to most urgent, the most urgent level of a class stays below
    // the least urgent level of the next.
    const ULONG order[] = {PRTYC_IDLETIME, PRTYC_REGULAR, PRTYC_FOREGROUNDSERVER, PRTYC_TIMECRITICAL};
    for (int i = 0; i + 1 < 4; ++i) {
        EXPECT_GT(os2::NiceOf(order[i], 31, 0), os2::NiceOf(order[i + 1], -31, 0)) << order[i];
    }
    for (ULONG c : order) {
        for (LONG d : {-31, -1, 0, 1, 31}) {
            EXPECT_GE(os2::NiceOf(c, d, 0), -20);
            EXPECT_LE(os2::NiceOf(c, d, 0), 19);
        }
    }
}

TEST(DosSetPriorityTest, RefusesBadArguments) {
    EXPECT_EQ(DosSetPriority(3, PRTYC_REGULAR, 0, 0), ERROR_INVALID_SCOPE);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, 5, 0, 0), ERROR_INVALID_PCLASS);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 32, 0), ERROR_INVALID_PDELTA);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, -32, 0), ERROR_INVALID_PDELTA);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, 999), ERROR_INVALID_THREADID);
}

std::atomic<bool> g_release{false};
std::atomic<TID> g_seenOrdinal{0};
std::atomic<ULONG> g_seenParam{0};

void Worker(ULONG param) {
    PTIB tib = nullptr;
    DosGetInfoBlocks(&tib, nullptr);
    g_seenParam = param;
    g_seenOrdinal = tib->tib_ordinal;
    while (!g_release) DosSleep(5);
}

TEST(ThreadsTest, CreateWaitAndInfoBlocks) {
    alarm(100);  // a hung wait ends the test, after any wait of Eventually
    g_release = false;
    g_seenOrdinal = 0;
    PTIB tib = nullptr;
    PPIB pib = nullptr;
    ASSERT_EQ(DosGetInfoBlocks(&tib, &pib), NO_ERROR);
    EXPECT_EQ(tib->tib_ordinal, 1u);
    EXPECT_EQ(pib->pib_ulpid, static_cast<PID>(getpid()));
    EXPECT_EQ(pib->pib_ulppid, static_cast<PID>(getppid()));

    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, Worker, 7, CREATE_READY | STACK_SPARSE, 8192), NO_ERROR);
    EXPECT_GT(tid, 1u);
    ASSERT_TRUE(Eventually([] { return g_seenOrdinal != 0; }));
    EXPECT_EQ(g_seenOrdinal, tid);
    EXPECT_EQ(g_seenParam, 7u);

    TID wanted = tid;
    EXPECT_EQ(DosWaitThread(&wanted, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
    g_release = true;
    EXPECT_EQ(DosWaitThread(&wanted, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(wanted, tid);
    EXPECT_EQ(DosWaitThread(&wanted, DCWW_WAIT), ERROR_INVALID_THREADID) << "already waited for";
    TID self = 1;
    EXPECT_EQ(DosWaitThread(&self, DCWW_WAIT), ERROR_INVALID_THREADID);

    // 0 waits for whichever thread ends.
    g_release = false;
    g_seenOrdinal = 0;
    ASSERT_EQ(DosCreateThread(&tid, Worker, 1, CREATE_READY, 8192), NO_ERROR);
    g_release = true;
    TID any = 0;
    EXPECT_EQ(DosWaitThread(&any, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(any, tid);
    alarm(0);
}

// ---- priority classes of started programs -------------------------------------

bool HostLetsNiceGoBackUp() {
    std::istringstream status(ReadFile("/proc/self/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> CAP_SYS_NICE) & 1u;
    }
    return false;
}

// Takes CAP_SYS_NICE away and allows no raising by RLIMIT_NICE: the host of
// an ordinary user.
bool DropNicePrivilege() {
    rlimit none{0, 0};
    if (setrlimit(RLIMIT_NICE, &none) != 0) return false;
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &hdr, data) != 0) return false;
    const unsigned bit = 1u << CAP_SYS_NICE;
    data[0].effective &= ~bit;
    data[0].permitted &= ~bit;
    data[0].inheritable &= ~bit;
    return syscall(SYS_capset, &hdr, data) == 0;
}

int OwnNice() { return NiceOfTask(gettid()); }

// Nice value of a program started now by the calling thread.
int NiceOfNextProgram() {
    const std::string block = ArgBlock("sleep", "5");
    RESULTCODES res{};
    if (DosExecPgm(nullptr, 0, EXEC_ASYNCRESULT, block.c_str(), nullptr, &res, "/bin/sleep") != NO_ERROR)
        return 99;
    const pid_t pid = static_cast<pid_t>(res.codeTerminate);
    const int nice = NiceOfPid(pid);  // set before exec, so final once the start returned
    DosKillProcess(DKP_PROCESS, pid);
    DosWaitChild(DCWA_PROCESSTREE, DCWW_WAIT, &res, nullptr, pid);
    return nice;
}

#define SCENARIO_CHECK(cond)                                             \
    do {                                                                 \
        if (!(cond)) return std::string(#cond) + " (line " + std::to_string(__LINE__) + ")"; \
    } while (0)

// A worker runs an idle-time job, then a regular one: each program gets its
// job's class. With privilege the thread itself follows; without, it is never
// lowered to where it could not come back from.
std::string JobClassScenario(bool privileged) {
    const int base = OwnNice();
    SCENARIO_CHECK(DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, 0) == NO_ERROR);
    SCENARIO_CHECK(NiceOfNextProgram() == 19);
    SCENARIO_CHECK(OwnNice() == (privileged ? 19 : base));
    SCENARIO_CHECK(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, 0) == NO_ERROR);
    SCENARIO_CHECK(NiceOfNextProgram() == (privileged ? 0 : std::max(0, base)));
    SCENARIO_CHECK(OwnNice() == (privileged ? 0 : base));
    SCENARIO_CHECK(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, -15, 0) == NO_ERROR);
    SCENARIO_CHECK(NiceOfNextProgram() == std::max(os2::NiceOf(PRTYC_REGULAR, -15, 0), privileged ? -20 : base));
    return "";
}

// A process-wide class reaches every thread and the programs each thread
// starts afterwards, until a thread asks for its own class again.
std::string ProcessClassScenario(bool privileged) {
    const int base = OwnNice();
    std::atomic<int> step{0};
    std::atomic<pid_t> otherTid{0};
    std::string otherResult = "not run";
    std::thread other([&] {
        otherTid = gettid();
        DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, 0);
        step = 1;
        while (step != 2) DosSleep(1);
        otherResult = [&]() -> std::string {
            SCENARIO_CHECK(NiceOfNextProgram() == 19);  // the later, process-wide request wins
            SCENARIO_CHECK(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, 0) == NO_ERROR);
            SCENARIO_CHECK(NiceOfNextProgram() == (privileged ? 0 : std::max(0, base)));
            return "";
        }();
    });
    while (step != 1) DosSleep(1);
    const APIRET rc = DosSetPriority(PRTYS_PROCESS, PRTYC_IDLETIME, 0, 0);
    const int mainNice = OwnNice();
    const int otherNice = NiceOfTask(otherTid);
    step = 2;
    other.join();
    SCENARIO_CHECK(rc == NO_ERROR);
    SCENARIO_CHECK(mainNice == (privileged ? 19 : base));
    SCENARIO_CHECK(otherNice == (privileged ? 19 : base));
    SCENARIO_CHECK(NiceOfNextProgram() == 19);
    return otherResult;
}

// Each scenario runs with the privilege to raise nice values again and
// without it, as two tests: on a loaded machine programs at the idle-time
// level crawl, and one run per test keeps each within its time.
class PriorityTest : public TempDirTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Each case runs in a fresh process, so no level it sets outlives it.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        baseNice_ = OwnNice();
    }
    void Run(std::string (*scenario)(bool)) {
        if (GetParam()) {
            if (!HostLetsNiceGoBackUp()) GTEST_SKIP() << "the host lets no nice value go back up";
            EXPECT_EXIT(Finish(scenario(true)), ::testing::ExitedWithCode(0), "");
        } else {
            EXPECT_EXIT(Finish(Unprivileged(scenario)), ::testing::ExitedWithCode(0), "");
        }
    }

private:
    // Ends the case's process with its outcome (it never reaches TearDown).
    [[noreturn]] void Finish(const std::string& failure) {
        // Every thread back from the idle-time level where the host allows
        // it: a process ending down there crawls on a loaded machine.
        for (const pid_t task : zqtest::NumberedEntries("/proc/self/task")) (void)setpriority(PRIO_PROCESS, task, baseNice_);
        RemoveWorld();
        if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
        std::fflush(stderr);
        _exit(failure.empty() ? 0 : 1);
    }
    // Without CAP_SYS_NICE the case runs as an ordinary user would, with no
    // RLIMIT_NICE allowance either.
    std::string Unprivileged(std::string (*scenario)(bool)) {
        return DropNicePrivilege() ? scenario(false) : "cannot drop the privilege";
    }

    int baseNice_ = 0;
};

TEST_P(PriorityTest, ProgramsTakeTheirJobsClass) { Run(JobClassScenario); }

TEST_P(PriorityTest, ProcessClassReachesEveryThread) { Run(ProcessClassScenario); }

INSTANTIATE_TEST_SUITE_P(, PriorityTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Privileged" : "Unprivileged";
});

}  // namespace
