#include "os2/objects.h"
#include "os2/pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "../src/fd.h"
#include "../src/handles.h"
#include "os2_test_util.h"

namespace {

using os2test::ChildBlocks;
using os2test::kEventMs;
using os2test::KillAndReap;
using os2test::MsSince;
using os2test::Reap;
using os2test::Spawn;
using os2test::WaitFor;

// A call or a client's wait given a limit must end within it, late by no
// more than a loaded machine may add.
constexpr long long kLateByAtMostMs = 20000;

constexpr const char* kPipe = "\\PIPE\\ZQPIPE";
constexpr ULONG kMsg = 14;

// A server as the service runs it: one message per client, answered with its
// first byte inverted, then wait for the client's close and disconnect.
int Serve(int clients, int delayMs = 0) {
    HPIPE h = 0;
    if (DosCreateNPipe(kPipe, &h, NP_ACCESS_DUPLEX, 0x501, kMsg, kMsg, 0) != NO_ERROR) return 10;
    for (int i = 0; i < clients; ++i) {
        if (DosConnectNPipe(h) != NO_ERROR) return 11;
        char buf[kMsg];
        ULONG got = 0;
        if (os2::detail::PipeRead(h, buf, kMsg, &got) != NO_ERROR || got != kMsg) return 12;
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        buf[0] = static_cast<char>(~buf[0]);
        ULONG put = 0;
        if (os2::detail::PipeWrite(h, buf, kMsg, &put) != NO_ERROR || put != kMsg) return 13;
        do {
            if (os2::detail::PipeRead(h, buf, kMsg, &got) != NO_ERROR) return 14;
        } while (got != 0);
        if (DosDisConnectNPipe(h) != NO_ERROR) return 15;
    }
    return os2::detail::PipeClose(h) == NO_ERROR ? 0 : 16;
}

// A server that owns the name but never takes a client.
int Squat() {
    HPIPE h = 0;
    if (DosCreateNPipe(kPipe, &h, NP_ACCESS_DUPLEX, 0x501, kMsg, kMsg, 0) != NO_ERROR) return 10;
    pause();
    return 0;
}

// Returns once the server listens: a server holds the name a moment before it
// binds, and sets the socket's mode and listens after, and tests that kill it
// expect the socket it leaves. Both servers here sleep once they listen.
pid_t StartServer(const std::function<int()>& fn) {
    pid_t pid = Spawn(fn);
    std::string socket;
    EXPECT_EQ(os2::ObjectPath(kPipe, socket), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return os2::PipeHasServer(kPipe) && std::filesystem::exists(socket); }))
        << "server did not come up";
    EXPECT_TRUE(ChildBlocks(pid)) << "server did not come to wait for clients";
    return pid;
}

// One exchange; the code, and the answer's first byte in `first`.
APIRET Call(char tag, char* first = nullptr, ULONG msec = SEM_INDEFINITE_WAIT) {
    char in[kMsg] = {tag, 1, 2, 3}, out[kMsg] = {};
    ULONG got = 0;
    APIRET rc = DosCallNPipe(kPipe, in, kMsg, out, kMsg, &got, msec);
    if (rc == NO_ERROR && got != kMsg) return 9999;
    if (first) *first = out[0];
    return rc;
}

class Pipes : public os2test::ObjectsDir {};

TEST_F(Pipes, ExchangeBetweenProcesses) {
    EXPECT_FALSE(os2::PipeHasServer(kPipe));
    EXPECT_EQ(DosWaitNPipe(kPipe, SEM_INDEFINITE_WAIT), ERROR_FILE_NOT_FOUND);
    pid_t server = StartServer([] { return Serve(2); });
    EXPECT_EQ(DosWaitNPipe(kPipe, SEM_INDEFINITE_WAIT), NO_ERROR);

    char first = 0;
    ASSERT_EQ(Call('A', &first), NO_ERROR);
    EXPECT_EQ(first, static_cast<char>(~'A'));

    // An answer longer than the room given: what fits, and 234.
    char in[kMsg] = {'B'}, out[8] = {};
    ULONG got = 0;
    EXPECT_EQ(DosCallNPipe(kPipe, in, kMsg, out, sizeof out, &got, SEM_INDEFINITE_WAIT), ERROR_MORE_DATA);
    EXPECT_EQ(got, sizeof out);
    EXPECT_EQ(out[0], static_cast<char>(~'B'));

    EXPECT_EQ(Reap(server), 0);
    EXPECT_FALSE(Exists("PIPE/ZQPIPE"));  // the server's close removed the socket
    EXPECT_FALSE(os2::PipeHasServer(kPipe));
    EXPECT_EQ(Call('C'), ERROR_FILE_NOT_FOUND);
}

TEST_F(Pipes, BusyServerMakesTheNextCallerWaitItsTurn) {
    pid_t server = StartServer([] { return Serve(3, 150); });
    auto start = std::chrono::steady_clock::now();
    std::vector<std::future<std::pair<APIRET, char>>> calls;
    for (char tag : {'a', 'b', 'c'}) {
        calls.push_back(std::async(std::launch::async, [tag] {
            char first = 0;
            APIRET rc = Call(tag, &first);
            return std::make_pair(rc, first);
        }));
    }
    std::vector<char> answers;
    for (auto& f : calls) {
        ASSERT_EQ(f.wait_for(std::chrono::milliseconds(kEventMs)), std::future_status::ready);
        auto [rc, first] = f.get();
        EXPECT_EQ(rc, NO_ERROR);
        answers.push_back(static_cast<char>(~first));
    }
    EXPECT_EQ(answers, (std::vector<char>{'a', 'b', 'c'}));
    EXPECT_GE(MsSince(start), 3 * 150 - 20);  // served one after another
    EXPECT_EQ(Reap(server), 0);
}

// Calls without a time limit: each runs in a child, so one that waited for a
// server instead of answering would be ended and fail (Reap's limit).
TEST_F(Pipes, NoServerIsReportedAtOnce) {
    const auto inChild = [](APIRET (*call)()) { return Reap(Spawn([call] { return static_cast<int>(call()); })); };
    const auto call = [] { return Call('x'); };
    const auto wait = [] { return DosWaitNPipe(kPipe, SEM_INDEFINITE_WAIT); };
    EXPECT_EQ(inChild(call), int(ERROR_FILE_NOT_FOUND));

    // A socket nobody listens on, as a killed server leaves it.
    pid_t server = StartServer(Squat);
    KillAndReap(server);
    EXPECT_TRUE(Exists("PIPE/ZQPIPE"));
    EXPECT_FALSE(os2::PipeHasServer(kPipe));
    EXPECT_EQ(inChild(call), int(ERROR_BAD_PIPE));
    EXPECT_EQ(inChild(wait), int(ERROR_FILE_NOT_FOUND));
}

TEST_F(Pipes, CallerOfAServerThatDiesGetsBrokenPipe) {
    pid_t server = StartServer(Squat);
    pid_t client = Spawn([] { return static_cast<int>(Call('x')); });
    ASSERT_TRUE(ChildBlocks(client));  // waiting for the answer
    KillAndReap(server);
    EXPECT_EQ(Reap(client), int(ERROR_BROKEN_PIPE));
}

TEST_F(Pipes, TimeOutOfACallerWhoseTurnDoesNotCome) {
    pid_t server = StartServer(Squat);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Call('x', nullptr, 200), ERROR_SEM_TIMEOUT);
    EXPECT_GE(MsSince(start), 190);
    EXPECT_LT(MsSince(start), 200 + kLateByAtMostMs);
    KillAndReap(server);
}

// A server takes the name before its socket listens. A caller in that gap,
// with no socket yet or a dead server's one still there, waits for it rather
// than hearing that there is no server; once the name is let go, it hears so.
TEST_F(Pipes, CallerWaitsForAServerThatHoldsTheNameButIsNotListeningYet) {
    for (bool staleSocket : {false, true}) {
        SCOPED_TRACE(staleSocket ? "dead server's socket" : "no socket");
        if (staleSocket) KillAndReap(StartServer(Squat));
        std::filesystem::create_directories(Path("PIPE"));
        os2::detail::Fd lock(open(Path("PIPE/ZQPIPE.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(lock);
        ASSERT_EQ(flock(lock.get(), LOCK_EX), 0);  // as DosCreateNPipe takes it before binding

        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Call('x', nullptr, 200), ERROR_SEM_TIMEOUT);
        EXPECT_GE(MsSince(start), 190);

        auto call = std::async(std::launch::async, [] { return Call('x'); });
        EXPECT_EQ(call.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        lock.reset();
        ASSERT_EQ(call.wait_for(std::chrono::milliseconds(kEventMs)), std::future_status::ready);
        EXPECT_EQ(call.get(), staleSocket ? ERROR_BAD_PIPE : ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(Pipes, OneServerPerNameAndRestartOnTheSameName) {
    HPIPE h = 0, h2 = 0;
    ASSERT_EQ(DosCreateNPipe(kPipe, &h, NP_ACCESS_DUPLEX, 0x501, kMsg, kMsg, 0), NO_ERROR);
    EXPECT_TRUE(os2::detail::IsPipeHandle(h));
    EXPECT_EQ(DosSetNPHState(h, 0x100), NO_ERROR);
    EXPECT_EQ(DosCreateNPipe(kPipe, &h2, NP_ACCESS_DUPLEX, 0x501, kMsg, kMsg, 0), ERROR_PIPE_BUSY);
    pid_t other = Spawn([] {
        HPIPE x = 0;
        return static_cast<int>(DosCreateNPipe(kPipe, &x, NP_ACCESS_DUPLEX, 0x501, kMsg, kMsg, 0));
    });
    EXPECT_EQ(Reap(other), int(ERROR_PIPE_BUSY));
    EXPECT_EQ(os2::detail::PipeClose(h), NO_ERROR);
    EXPECT_EQ(os2::detail::PipeClose(h), ERROR_INVALID_HANDLE);

    // Closed cleanly, then killed: each time the next server takes the name.
    pid_t killed = StartServer(Squat);
    KillAndReap(killed);
    pid_t server = StartServer([] { return Serve(1); });
    char first = 0;
    EXPECT_EQ(Call('r', &first), NO_ERROR);
    EXPECT_EQ(first, static_cast<char>(~'r'));
    EXPECT_EQ(Reap(server), 0);

    EXPECT_EQ(DosCreateNPipe("\\SEM32\\ZQPIPE", &h2, 2, 0x501, kMsg, kMsg, 0), ERROR_INVALID_NAME);
}

TEST_F(Pipes, ServerDropsAPeerOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    pid_t server = StartServer([] { return Serve(1); });
    // Loosen the permissions that normally keep other users out, so the peer
    // check is the only guard left.
    chmod(dir_.c_str(), 0711);
    chmod(Path("PIPE").c_str(), 0711);
    chmod(Path("PIPE/ZQPIPE").c_str(), 0666);
    std::string path = Path("PIPE/ZQPIPE");
    pid_t stranger = Spawn([path] {
        if (setgid(65534) != 0 || setuid(65534) != 0) return 20;
        int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 21;
        char msg[kMsg] = {'s'};
        send(fd, msg, kMsg, MSG_NOSIGNAL);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kEventMs) != 1) return 22;  // neither answered nor dropped
        return recv(fd, msg, kMsg, 0) > 0 ? 23 : 0;  // 0: dropped unanswered
    });
    EXPECT_EQ(Reap(stranger), 0);
    char first = 0;
    EXPECT_EQ(Call('o', &first), NO_ERROR);  // the server kept waiting for us
    EXPECT_EQ(first, static_cast<char>(~'o'));
    EXPECT_EQ(Reap(server), 0);
}

// A client that connects and sends nothing, and one that trickles bytes after
// its answer instead of closing: each holds the server no longer than the limit.
TEST_F(Pipes, ClientLimitBoundsSilentAndTricklingClients) {
    HPIPE h = 0;
    ASSERT_EQ(DosCreateNPipe(kPipe, &h, NP_ACCESS_DUPLEX, 0x501, kMsg, kMsg, 0), NO_ERROR);
    EXPECT_EQ(os2::SetNPipeClientLimit(h, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(os2::SetNPipeClientLimit(h + 1, 300), ERROR_INVALID_HANDLE);
    ASSERT_EQ(os2::SetNPipeClientLimit(h, 300), NO_ERROR);
    const std::string path = Path("PIPE/ZQPIPE");
    auto connectRaw = [&path] {
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    };
    char buf[kMsg] = {};
    ULONG got = 0;

    int silent = connectRaw();
    ASSERT_EQ(DosConnectNPipe(h), NO_ERROR);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(os2::detail::PipeRead(h, buf, kMsg, &got), ERROR_BROKEN_PIPE);
    EXPECT_GE(MsSince(start), 250);
    EXPECT_LT(MsSince(start), 300 + kLateByAtMostMs);
    DosDisConnectNPipe(h);
    close(silent);

    std::atomic<bool> stop{false};
    int trickler = connectRaw();
    std::thread client([&] {
        char msg[kMsg] = {'t'};
        send(trickler, msg, kMsg, MSG_NOSIGNAL);
        recv(trickler, msg, kMsg, 0);
        while (!stop) {
            send(trickler, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    ASSERT_EQ(DosConnectNPipe(h), NO_ERROR);
    ASSERT_EQ(os2::detail::PipeRead(h, buf, kMsg, &got), NO_ERROR);
    EXPECT_EQ(got, kMsg);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a slow handler does not count
    ULONG put = 0;
    ASSERT_EQ(os2::detail::PipeWrite(h, buf, kMsg, &put), NO_ERROR);
    start = std::chrono::steady_clock::now();
    APIRET rc = NO_ERROR;
    while (rc == NO_ERROR && MsSince(start) < 300 + kLateByAtMostMs) rc = os2::detail::PipeRead(h, buf, kMsg, &got);
    EXPECT_EQ(rc, ERROR_BROKEN_PIPE);
    EXPECT_GE(MsSince(start), 250);
    stop = true;
    client.join();
    close(trickler);
    EXPECT_EQ(os2::detail::PipeClose(h), NO_ERROR);
}

}  // namespace
