// A client that dies while the service serves its request: until the handler
// is done with the body, no other client can be handed those bytes, even
// when the block is full and dead clients' memory is reclaimed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "os2/files.h"
#include "raw_client.h"

namespace {

using namespace zqtest;

// True when the service's request thread sleeps on the job log's lock, which
// the test holds: the submission's handler waits there for its log entry.
bool BlockedOnLogLock(pid_t service) {
    const std::string task = "/proc/" + std::to_string(service) + "/task/" + std::to_string(service);
    const std::string stat = ReadFile(task + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.compare(close, 3, ") S") != 0) return false;
    std::istringstream call(ReadFile(task + "/syscall"));
    long number = -1;
    call >> number;
    return number == SYS_flock;
}

TEST(PinnedBody, DeadClientsBodyIsNotHandedOutWhileItsRequestIsServed) {
    TempWorld world;
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    RawClient c;
    ASSERT_TRUE(c.Open());
    ASSERT_EQ(c.SetQueue(1, 'H'), 0);  // logged before the test takes the log's lock
    // The writers' lock of the log, taken as the service takes it.
    os2::LockedText held = os2::OpenLockedText(svc.Dir() + "\\ZQJOB.LOG", false);
    ASSERT_TRUE(held);

    // The client: allocates its body, tells where, submits and waits.
    const std::vector<unsigned char> job = MakeJob("PINNED", 1, {{'P', "/bin/true"}});
    int where[2];
    ASSERT_EQ(pipe(where), 0);
    const pid_t client = fork();
    if (client == 0) {
        RawClient dying;
        unsigned char* body = dying.Open() ? dying.Alloc(static_cast<ULONG>(job.size())) : nullptr;
        if (!body) _exit(1);
        std::memcpy(body, job.data(), job.size());
        const std::uint32_t off = dying.Offset(body);
        if (write(where[1], &off, sizeof off) != sizeof off) _exit(2);
        dying.Request(zq::PIPE_CMD_SUBMIT, body);
        _exit(0);
    }
    close(where[1]);
    std::uint32_t body = 0;
    ASSERT_EQ(read(where[0], &body, sizeof body), static_cast<ssize_t>(sizeof body));
    close(where[0]);

    ASSERT_TRUE(WaitFor([&] { return BlockedOnLogLock(svc.Pid()); }, std::chrono::seconds(30)))
        << "the submission never reached its log entry";
    kill(client, SIGKILL);
    ASSERT_EQ(waitpid(client, nullptr, 0), client);

    // The block filled up to the last byte: on the way every dead client's
    // allocation is reclaimed, but not the body being served.
    std::vector<std::pair<std::uint32_t, ULONG>> taken;
    for (ULONG size : {4096u, 512u, 64u, 8u}) {
        while (unsigned char* p = c.Alloc(size)) {
            std::memset(p, 0xA5, size);
            taken.emplace_back(c.Offset(p), size);
        }
    }
    for (const auto& [off, size] : taken)
        ASSERT_TRUE(off + size <= body || off >= body + job.size()) << "the served body was handed out at " << off;

    // Let the handler go on: it logs, answers nobody, and the next request
    // is served after it.
    held.Close();
    ASSERT_TRUE(WaitFor([] { return ServiceProcess::Answers(); }, std::chrono::seconds(30)));
    std::uint16_t answered = 0;
    std::memcpy(&answered, c.Base() + body + offsetof(zq::S_COMMANDS, JobID), sizeof answered);
    EXPECT_EQ(answered, 1) << "the handler wrote the job's number into the body it kept";
    for (const auto& [off, size] : taken)
        for (ULONG i = 0; i < size; ++i) ASSERT_EQ(c.Base()[off + i], 0xA5) << "byte " << off + i;

    // Served, the body is no longer pinned: the next allocation reclaims it.
    unsigned char* after = c.Alloc(8);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(c.Offset(after), body);
    c.Free(after);
    zq::S_COMMANDS s{};
    ASSERT_TRUE(c.JobRecord(1, &s));
    EXPECT_EQ(zq::FieldText(s.JobName), "PINNED");
}

// A client stopped (Ctrl+Z) while it holds the block's allocation lock: the
// service answers a request whose body it cannot look at with 640 and serves
// on; once the client is gone, everything works as before.
TEST(PinnedBody, AClientStoppedInsideTheAllocationLockFreezesNobody) {
    TempWorld world;
    ServiceProcess svc(world);
    ASSERT_TRUE(svc.Start());
    RawClient c;
    ASSERT_TRUE(c.Open());
    auto* q = reinterpret_cast<zq::QUEUE_STATUS_CMD*>(c.Alloc(sizeof(zq::QUEUE_STATUS_CMD)));  // before the stop
    ASSERT_NE(q, nullptr);
    zq::CopyQueueName(2, q->QueueName);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t busy = fork();
    if (busy == 0) {
        RawClient b;
        if (!b.Open()) _exit(1);
        if (write(ready[1], "x", 1) != 1) _exit(2);
        for (;;) b.Free(b.Alloc(64));
    }
    struct Reap {
        pid_t pid;
        ~Reap() {
            if (pid <= 0) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{busy};
    // Stopped again and again until it stops holding the lock (the word after
    // the heap's magic and size holds the holder's pid).
    close(ready[1]);
    char x = 0;
    ASSERT_EQ(read(ready[0], &x, 1), 1) << "the client did not connect";
    close(ready[0]);
    std::atomic_ref<std::uint32_t> lockWord(*reinterpret_cast<std::uint32_t*>(c.Base() + 4));
    bool inside = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!inside && std::chrono::steady_clock::now() < giveUp) {
        kill(busy, SIGSTOP);
        int status = 0;
        ASSERT_EQ(waitpid(busy, &status, WUNTRACED), busy);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the client ended";
        inside = (lockWord.load() & 0x7FFFFFFFu) == static_cast<std::uint32_t>(busy);
        if (!inside) kill(busy, SIGCONT);
    }
    ASSERT_TRUE(inside) << "the client was never stopped inside the lock";

    EXPECT_EQ(Val(c.Request(zq::PIPE_CMD_GET_QSTATUS, q).PipeError), 640);
    EXPECT_EQ(Val(Call(zq::PIPE_CMD_RESERVED).PipeError), 0) << "the service serves on";
    EXPECT_EQ(Val(c.Request(zq::PIPE_CMD_GET_QSTATUS, q).PipeError), 640);

    kill(busy, SIGKILL);
    ASSERT_EQ(waitpid(busy, nullptr, 0), busy);
    reap.pid = -1;
    EXPECT_EQ(c.SetQueue(2, 'H'), 0);
    q->CurQStatus = 0;
    EXPECT_EQ(Val(c.Request(zq::PIPE_CMD_GET_QSTATUS, q).PipeError), 0);
    EXPECT_EQ(q->CurQStatus, 'H');
}

}  // namespace
