// Round trips of request 7 against a real ZQSched, beside a bare AF_UNIX
// SOCK_SEQPACKET echo server doing the same per-call work (connect, send 14
// bytes, receive 14, close), measured in the same run.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "os2.h"
#include "service_process.h"
#include "zqrecords.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes its own copy, so sorting leaves the caller's order alone. The vector must not be empty; 7
// values give index 3, the fourth smallest.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Calls per second of `call`, median of `rounds` rounds of `n` calls.
template <class F>
double Rate(F call, int n, int rounds) {
    std::vector<double> rates;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) call();
        std::chrono::duration<double> d = Clock::now() - t0;
        // The duration counts in seconds as a double, so 2000 calls in 0.1 s give 20000 per
        // second.
        rates.push_back(n / d.count());
    }
    return Median(rates);
}

pid_t StartEcho(const std::string& path) {
    // A socket file left at this path would make bind fail.
    unlink(path.c_str());
    int ls = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 16) != 0) return -1;
    // Forking only after listen lets the parent connect at once: early connections wait in the
    // backlog until the child accepts them.
    pid_t pid = fork();
    if (pid == 0) {
        // The loop has no exit; main ends this child with SIGKILL.
        for (;;) {
            int c = accept(ls, nullptr, nullptr);
            char buf[14];
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n > 0) send(c, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
            // Waits for the client to close first, when recv returns 0, before closing this end.
            while (recv(c, buf, sizeof buf, 0) > 0) {
            }
            close(c);
        }
    }
    // The child keeps its own descriptor of the listening socket, so closing the parent's copy
    // does not stop the server.
    close(ls);
    return pid;
}

void EchoCall(const std::string& path) {
    int s = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    zq::PIPE_MSG m{7, 0, 0, 0};
    send(s, &m, sizeof m, 0);
    recv(s, &m, sizeof m, 0);
    close(s);
}

}  // namespace

int main() {
    zqtest::TempWorld world;
    zqtest::ServiceProcess svc(world);
    if (!svc.Start()) {
        std::fprintf(stderr, "ZQSched did not start\n");
        return 1;
    }
    const std::string echoPath = (world.Root() / "echo.sock").string();
    pid_t echo = StartEcho(echoPath);

    const int n = 2000, rounds = 7;
    auto request7 = [] {
        zq::PIPE_MSG in{zq::PIPE_CMD_RESERVED, 0, 0, 0}, out{};
        ULONG got = 0;
        DosCallNPipe("\\PIPE\\ZQPIPE", &in, sizeof in, &out, sizeof out, &got, 0);
    };
    const double bare = Rate([&] { EchoCall(echoPath); }, n, rounds);
    const double zq = Rate(request7, n, rounds);
    std::printf("bare AF_UNIX seqpacket echo: %10.0f round trips/s\n", bare);
    std::printf("ZQSched request 7:           %10.0f round trips/s\n", zq);
    // Time per call is the inverse of the rate, so the rates are divided the other way round:
    // 30000 bare against 20000 for ZQSched gives 1.50x.
    std::printf("time per call, ZQSched / bare: %.2fx (goal <= 1.5x)\n", bare / zq);

    kill(echo, SIGKILL);
    waitpid(echo, nullptr, 0);
    // The stop request comes after the last measured call and before the wait for the service's
    // exit.
    zq::PIPE_MSG stop{zq::PIPE_CMD_TERMINATE, 0, 0, 0}, out{};
    ULONG got = 0;
    DosCallNPipe("\\PIPE\\ZQPIPE", &stop, sizeof stop, &out, sizeof out, &got, 0);
    svc.WaitExit();
    return 0;
}
