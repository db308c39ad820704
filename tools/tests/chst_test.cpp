// ZQCHST32 on a running job, and its put-back of the job as read when the
// service refuses the edited copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os2.h"
#include "tool_service.h"

namespace {

using namespace tooltest;
using namespace std::chrono_literals;

constexpr auto kWait = 30s;

// The job list as (number, letter) pairs, in list order.
std::vector<std::pair<int, char>> List() {
    std::uint16_t room = 50, count = 0;
    std::vector<zq::D_LIST> lines(room);
    std::uint32_t code = 0;
    ZQGetList(lines.data(), &room, &count, &code);
    std::vector<std::pair<int, char>> out;
    for (const auto& l : lines)
        if (l.JobID != 0) out.emplace_back(l.JobID, l.JobStatus);
    return out;
}

// A command file that says it runs, then waits for the release file, or
// until the test's world is gone (so a failed test leaves nothing running).
std::string WaitingScript(const zqtest::TempWorld& world, const zqtest::fs::path& ready,
                          const zqtest::fs::path& release) {
    return ": > '" + ready.string() + "'\n" + "while [ -d '" + world.Root().string() + "' ] && [ ! -f '" +
           release.string() + "' ]; do sleep 0.05; done\n";
}

// A tool's output; a loaded machine may take its time.
std::string SlowTool(const std::string& name, const std::vector<std::string>& args) {
    return RunTool(name, args, std::chrono::seconds(60)).out;
}

TEST_F(ToolService, ChangingARunningJobCancelsItAndQueuesTheCopyBesideIt) {
    const auto ready = world.Root() / "ready", release = world.Root() / "release";
    zqtest::JobSpec spec;
    spec.name = "RUNNING";
    spec.status = zq::JOB_PENDING;
    const std::uint16_t id = Submit(spec, WaitingScript(world, ready, release));
    ASSERT_NE(id, 0);
    ASSERT_TRUE(zqtest::WaitFor([&] { return zqtest::fs::exists(ready); }, kWait)) << "the job did not start";
    const auto before = Records(id);
    ASSERT_EQ(reinterpret_cast<const zq::S_COMMANDS*>(before.data())->JobStatus, 'A');

    EXPECT_EQ(SlowTool("ZQCHST32", {std::to_string(id), "/TH"}),
              "Job Re-Submitted Successfully, New JobID = " + std::to_string(id) + "\n");
    // No release is given: the cancel ends the program, then the cancelled
    // entry goes and the held copy stays.
    using L = std::vector<std::pair<int, char>>;
    const bool ended = zqtest::WaitFor([&] { return List() == L{{id, 'H'}}; }, kWait);
    std::ofstream(release).put('x');
    ASSERT_TRUE(ended) << service.Log();

    const auto after = Records(id);
    ASSERT_EQ(after.size(), before.size());
    const auto& s = *reinterpret_cast<const zq::S_COMMANDS*>(after.data());
    EXPECT_EQ(s.JobStatus, 'H');
    EXPECT_EQ(zq::FieldText(s.QueueName), "QUEUE-1");
    for (std::size_t i = 1; i < after.size(); ++i)
        EXPECT_EQ(std::memcmp(&after[i], &before[i], zq::RECORD_SIZE), 0) << "record " << i;
    const std::string log = service.Log();
    const auto cancelled = log.find("... active job cancelled.");
    ASSERT_NE(cancelled, std::string::npos) << "the running job is cancelled, not deleted\n" << log;
    EXPECT_NE(log.find("... added to queue.", cancelled), std::string::npos) << log;
    EXPECT_NE(log.find("... completed with errors - ", cancelled), std::string::npos) << "the cancelled run's end\n"
                                                                                       << log;
}

#if defined(__x86_64__)

constexpr int kNoTracing = 125;  // the child's exit status when it may not be traced

// Runs a tool traced, stopping it at the entry of each connect() it makes
// (each request to the service); `atConnect` runs while it stands there.
// Nothing when this machine does not let a process trace its child.
std::optional<ToolRun> RunToolStoppedAtConnects(const std::string& name, const std::vector<std::string>& args,
                                                const std::function<void()>& atConnect) {
    ToolRun run;
    std::vector<std::string> all{std::string(ZQ_BIN_DIR) + "/" + name};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // LeakSanitizer cannot work in a traced process: the tool's leaks are
    // looked for by its other tests.
    std::vector<std::string> env;
    bool asanSet = false;
    for (char** e = environ; *e; ++e) {
        env.emplace_back(*e);
        if (env.back().rfind("ASAN_OPTIONS=", 0) == 0) {
            env.back() += ":detect_leaks=0";
            asanSet = true;
        }
    }
    if (!asanSet) env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kNoTracing);
        raise(SIGSTOP);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        close(fds[0]);
        if (WIFEXITED(status) && WEXITSTATUS(status) == kNoTracing) return std::nullopt;
        return run;
    }
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
    int deliver = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver))) != 0) break;
        deliver = 0;
        if (waitpid(pid, &status, 0) != pid) break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            // As for any tool: ended by a signal is a failure.
            if (!WIFEXITED(status)) ADD_FAILURE() << "ZQCHST32 ended by signal " << WTERMSIG(status);
            break;
        }
        const int sig = WSTOPSIG(status);
        if (sig == (SIGTRAP | 0x80)) {
            user_regs_struct regs{};
            ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
            // At a system call's entry its result register still says "no such call".
            if (static_cast<long>(regs.rax) == -ENOSYS && regs.orig_rax == SYS_connect) atConnect();
        } else if (sig != SIGTRAP) {
            deliver = sig;  // the tool's own signal
        }
    }
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    return run;
}

// When the service refuses the edited copy, the job that was deleted is put
// back as it was read. The refusal is made by spoiling the copy's job record
// in the shared block while the tool stands at the connect of its submission:
// the service then finds no job record and answers 87.
TEST_F(ToolService, RefusedCopyPutsTheJobBackAsItWasRead) {
    zqtest::JobSpec spec;
    spec.name = "PUTBACK";
    const std::uint16_t id = Submit(spec);  // held
    ASSERT_NE(id, 0);
    const auto asRead = Records(id);
    ASSERT_FALSE(asRead.empty());

    zq::PIPE_MSG open{zq::PIPE_CMD_OPEN, 0, 0, static_cast<std::uint32_t>(getpid())}, answer{};
    ULONG got = 0;
    ASSERT_EQ(DosCallNPipe("\\PIPE\\ZQPIPE", &open, sizeof open, &answer, sizeof answer, &got, 10000), NO_ERROR);
    // The block the client library of this process has mapped already: this
    // gives the same mapping, which stays the library's (so it is not freed here).
    PVOID base = nullptr;
    ASSERT_EQ(DosGetSharedMem(answer.PipeMemPtr, &base, PAG_READ | PAG_WRITE), NO_ERROR);
    auto* block = static_cast<unsigned char*>(base);

    int spoiled = 0;
    const auto spoilTheCopy = [&] {
        if (spoiled) return;
        // Only the copy carries the new queue: the job as read names QUEUE-1.
        for (std::size_t at = 0; at + zq::RECORD_SIZE <= zq::SHARED_BLOCK_SIZE; ++at) {
            const unsigned char* r = block + at;
            if (r[0] == zq::CMD_JOB && std::memcmp(r + offsetof(zq::S_COMMANDS, JobName), "PUTBACK", 8) == 0 &&
                std::memcmp(r + offsetof(zq::S_COMMANDS, QueueName), "QUEUE-3", 8) == 0) {
                block[at] = 'X';
                ++spoiled;
                return;
            }
        }
    };
    const auto traced = RunToolStoppedAtConnects("ZQCHST32", {std::to_string(id), "/Q3", "/TP"}, spoilTheCopy);
    if (!traced) GTEST_SKIP() << "this machine does not let a test trace its child: the put-back is not tested";
    const ToolRun& run = *traced;
    ASSERT_EQ(spoiled, 1) << "the tool sent no copy to spoil: " << run.out;
    EXPECT_EQ(run.out, "JOB NOT SUBMITTED - DOS Error Code:  87 \n\n");

    const auto back = Records(id);
    ASSERT_EQ(back.size(), asRead.size());
    for (std::size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(std::memcmp(&back[i], &asRead[i], zq::RECORD_SIZE), 0) << "record " << i;
    const std::string log = service.Log();
    const auto deleted = log.find("... job deleted from queue.");
    ASSERT_NE(deleted, std::string::npos) << log;
    EXPECT_NE(log.find("... added to queue.", deleted), std::string::npos) << "the put-back\n" << log;
}

// When the service refuses the copy and then the put-back too, the tool says
// that the old job was deleted and why. Both refusals come from queue files
// the service cannot replace: a directory stands in queue 3's place (the
// copy's queue) from the start, and in queue 1's place (the job's) from the
// second request after the deletion, the put-back.
TEST_F(ToolService, CopyAndPutBackBothRefusedSayTheJobIsGone) {
    zqtest::JobSpec spec;
    spec.name = "GONE";
    const std::uint16_t id = Submit(spec);  // held, in queue 1
    ASSERT_NE(id, 0);
    const zqtest::fs::path dir = service.ProductHost();
    zqtest::fs::remove(dir / "ZQQUEUE3.DAT");
    zqtest::fs::create_directory(dir / "ZQQUEUE3.DAT");
    int afterDeletion = 0;
    const auto refuseThePutBack = [&] {
        if (service.Log().find("... job deleted from queue.") == std::string::npos || ++afterDeletion != 2) return;
        zqtest::fs::remove(dir / "ZQQUEUE1.DAT");
        zqtest::fs::create_directory(dir / "ZQQUEUE1.DAT");
    };
    const auto traced = RunToolStoppedAtConnects("ZQCHST32", {std::to_string(id), "/Q3"}, refuseThePutBack);
    if (!traced) GTEST_SKIP() << "this machine does not let a test trace its child: the lost job is not tested";
    EXPECT_EQ(traced->out,
              "JOB NOT SUBMITTED - DOS Error Code:  5 \n\nOLD JOB DELETED, NOT PUT BACK - DOS Error Code:  5 \n\n");
    EXPECT_EQ(afterDeletion, 2) << "the copy, then the put-back";
    EXPECT_TRUE(Records(id).empty());
}

#else

TEST_F(ToolService, RefusedCopyPutsTheJobBackAsItWasRead) {
    GTEST_SKIP() << "the put-back test stops the tool at its system calls, which it knows on x86-64 only";
}

#endif

}  // namespace
