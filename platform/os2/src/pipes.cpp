// Named pipes on SOCK_SEQPACKET Unix sockets: one server instance per name,
// held by an exclusive flock on a lock file beside the socket for as long as
// the server lives, so liveness is known without touching its accept loop.
#include "os2/pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "fd.h"
#include "handle_table.h"
#include "handles.h"
#include "objnames.h"
#include "os2/errors.h"
#include "os2/files.h"
#include "os2/objects.h"

namespace {

using Clock = std::chrono::steady_clock;

// A connected client that neither writes nor closes would stop the one-at-a-
// time server for good. Its reads must be done within this long of its
// connect and again of each answer, whatever it trickles meanwhile; after that
// they fail. os2::SetNPipeClientLimit changes it per pipe.
constexpr ULONG kClientLimitMs = 30000;

using os2::detail::Fd;

// Lock files are the socket's name with a lower-case suffix: mapped object
// names are upper case, so no pipe name can collide with one.
std::string LockPathOf(const std::string& socketPath) { return socketPath + ".lock"; }

APIRET PipePath(PCSZ name, std::string& path) {
    if (!name) return ERROR_INVALID_PARAMETER;
    std::string relative;
    APIRET rc = os2::detail::NormalizeObjectName(name, relative);
    if (rc != NO_ERROR) return rc;
    if (!os2::detail::IsObjectKind(relative, "PIPE")) return ERROR_INVALID_NAME;
    rc = os2::ObjectPath(name, path);
    if (rc != NO_ERROR) return rc;
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return ERROR_FILENAME_EXCED_RANGE;
    return NO_ERROR;
}

sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

// The connection with the current client and the moment its reads fail.
struct Client {
    explicit Client(Fd f) : fd(std::move(f)) {}
    Fd fd;
    std::atomic<Clock::rep> deadline{0};
    void Restart(ULONG limitMs) {
        deadline = (Clock::now() + std::chrono::milliseconds(limitMs)).time_since_epoch().count();
    }
    Clock::time_point Deadline() const { return Clock::time_point(Clock::duration(deadline.load())); }
};

struct Server {
    std::string path;
    Fd lock;    // LOCK_EX for the server's lifetime
    Fd listen;
    std::atomic<ULONG> clientLimitMs{kClientLimitMs};
    std::mutex mu;
    std::shared_ptr<Client> conn;  // the current client, guarded by mu; shared so a
                                   // disconnect never closes a descriptor in use

    // The socket goes first, the lock last: until the lock is released no
    // other server can take the name, so we never remove a successor's socket.
    ~Server() {
        conn.reset();
        listen.reset();
        unlink(path.c_str());
        lock.reset();
    }
};

using ServerTable = os2::detail::HandleTable<Server>;

ServerTable& Servers() {
    static ServerTable* t = new ServerTable(os2::detail::PIPE_HANDLE_BIT, 0x00FFFFFFu);  // outlives threads still blocked at exit
    return *t;
}

// Takes the name's lock without waiting. A liveness probe (PipeHasServer)
// holds a shared lock for an instant, so a failure is retried briefly.
APIRET LockName(const std::string& lockPath, Fd& lock) {
    Fd fd(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return os2::FromErrno(errno);
    for (int attempt = 0;; ++attempt) {
        const int err = os2::LockUnlessLive(fd.get(), LOCK_EX);
        if (err == 0) break;
        if (err != EWOULDBLOCK || attempt == 5) return err == EWOULDBLOCK ? ERROR_PIPE_BUSY : os2::FromErrno(err);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    lock = std::move(fd);
    return NO_ERROR;
}

APIRET Listen(const std::string& path, Fd& out) {
    Fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd) return os2::FromErrno(errno);
    // The socket file takes the socket's mode at bind: owner only, whatever the umask.
    fchmod(fd.get(), 0600);
    sockaddr_un addr = AddressOf(path);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return os2::FromErrno(errno);
    chmod(path.c_str(), 0600);
    if (listen(fd.get(), SOMAXCONN) != 0) {
        APIRET rc = os2::FromErrno(errno);
        unlink(path.c_str());
        return rc;
    }
    out = std::move(fd);
    return NO_ERROR;
}

bool PeerAllowed(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == geteuid() || cred.uid == 0;
}

// Milliseconds left before `deadline` for poll (-1: no deadline).
int RemainingMs(const Clock::time_point* deadline) {
    if (!deadline) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

// Waits for `events` on fd; 0, ERROR_SEM_TIMEOUT or a failure's code.
APIRET WaitFd(int fd, short events, const Clock::time_point* deadline) {
    while (true) {
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, RemainingMs(deadline));
        if (n > 0) return NO_ERROR;
        if (n == 0) return ERROR_SEM_TIMEOUT;
        if (errno != EINTR) return os2::FromErrno(errno);
    }
}

// True while a live server holds the name's lock (a probe holding a shared
// lock for an instant makes a starting server retry, see LockName).
bool NameHeld(const std::string& lockPath) {
    Fd fd(open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return false;
    const int err = os2::LockUnlessLive(fd.get(), LOCK_SH);
    return err == EWOULDBLOCK;  // else nobody, or only a server that has died, held it
}

// A server takes the name before it binds, so while it holds the name a
// missing or dead socket (connect's err) means it is still starting: its
// callers wait for it as for a busy one.
bool ServerStarting(int err, const std::string& path) {
    return (err == ENOENT || err == ECONNREFUSED) && NameHeld(LockPathOf(path));
}

constexpr auto kConnectRetry = std::chrono::milliseconds(5);

// Connects to the server's listen backlog, where a busy server's callers wait
// their turn. 2: no socket; 230: a socket no server listens on.
APIRET ConnectPipe(const std::string& path, const Clock::time_point* deadline, Fd& out) {
    Fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return os2::FromErrno(errno);
    sockaddr_un addr = AddressOf(path);
    while (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == EINTR) continue;
        if (errno == EINPROGRESS) {
            APIRET rc = WaitFd(fd.get(), POLLOUT, deadline);
            if (rc != NO_ERROR) return rc;
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) return os2::FromErrno(err, ERROR_BROKEN_PIPE);
            break;
        }
        const int err = errno;
        if (err != EAGAIN && !ServerStarting(err, path)) return os2::FromErrno(err, ERROR_BAD_PIPE);
        // Backlog full, or the server not listening yet: try again shortly,
        // within the caller's limit.
        if (deadline && Clock::now() >= *deadline) return ERROR_SEM_TIMEOUT;
        std::this_thread::sleep_for(kConnectRetry);
    }
    out = std::move(fd);
    return NO_ERROR;
}

APIRET SendMessage(int fd, const void* buf, ULONG cb, const Clock::time_point* deadline) {
    while (send(fd, buf, cb, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return os2::FromErrno(errno, ERROR_BROKEN_PIPE);
        APIRET rc = WaitFd(fd, POLLOUT, deadline);
        if (rc != NO_ERROR) return rc;
    }
    return NO_ERROR;
}

// One message read with `flags`; 234 when it did not fit (its rest is lost),
// 109 when the server closed without answering, 232 when a non-blocking read
// found nothing yet.
APIRET ReceiveOnce(int fd, void* buf, ULONG cb, PULONG pcb, int flags) {
    iovec iov{buf, cb};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t n;
    while ((n = recvmsg(fd, &msg, flags)) < 0 && errno == EINTR) {
    }
    if (n < 0) return errno == EAGAIN ? ERROR_NO_DATA : os2::FromErrno(errno, ERROR_BROKEN_PIPE);
    if (n == 0) return ERROR_BROKEN_PIPE;
    if (pcb) *pcb = static_cast<ULONG>(n);
    return (msg.msg_flags & MSG_TRUNC) ? ERROR_MORE_DATA : NO_ERROR;
}

APIRET ReceiveMessage(int fd, void* buf, ULONG cb, PULONG pcb, const Clock::time_point* deadline) {
    while (true) {
        APIRET rc = WaitFd(fd, POLLIN, deadline);
        if (rc != NO_ERROR) return rc;
        rc = ReceiveOnce(fd, buf, cb, pcb, MSG_DONTWAIT);
        if (rc != ERROR_NO_DATA) return rc;
    }
}

// The exchange without a time limit, on a blocking socket: a busy server's
// caller simply waits in the backlog, and no call is spent on polling.
APIRET CallWithoutLimit(const std::string& path, PVOID in, ULONG cbIn, PVOID out, ULONG cbOut, PULONG pcb) {
    Fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd) return os2::FromErrno(errno);
    sockaddr_un addr = AddressOf(path);
    while (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        if (err == EINTR) continue;
        if (!ServerStarting(err, path)) return os2::FromErrno(err, ERROR_BAD_PIPE);
        std::this_thread::sleep_for(kConnectRetry);
    }
    while (send(fd.get(), in, cbIn, MSG_NOSIGNAL) < 0)
        if (errno != EINTR) return os2::FromErrno(errno, ERROR_BROKEN_PIPE);
    return ReceiveOnce(fd.get(), out, cbOut, pcb, 0);
}

}  // namespace

APIRET DosCreateNPipe(PCSZ pszName, PHPIPE pHpipe, ULONG, ULONG, ULONG, ULONG, ULONG) {
    if (!pHpipe) return ERROR_INVALID_PARAMETER;
    std::string path;
    APIRET rc = PipePath(pszName, path);
    if (rc != NO_ERROR) return rc;
    Fd lock;
    rc = LockName(LockPathOf(path), lock);
    if (rc != NO_ERROR) return rc;
    // We hold the name: whatever socket is there belongs to a dead server.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return os2::FromErrno(errno);
    auto server = std::make_shared<Server>();
    rc = Listen(path, server->listen);
    if (rc != NO_ERROR) return rc;  // the name's lock goes with `lock`
    server->path = path;
    server->lock = std::move(lock);
    *pHpipe = Servers().Add(std::move(server));
    return NO_ERROR;
}

APIRET DosConnectNPipe(HPIPE hpipe) {
    auto s = Servers().Find(hpipe);
    if (!s) return ERROR_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> g(s->mu);
        if (s->conn) return NO_ERROR;
    }
    while (true) {
        Fd c(accept4(s->listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!c) {
            if (errno == EINTR) return ERROR_INTERRUPT;
            if (errno == ECONNABORTED) continue;
            return os2::FromErrno(errno, ERROR_BROKEN_PIPE);
        }
        // Another user's program must not reach the service, not even to be read.
        if (!PeerAllowed(c.get())) continue;
        const ULONG limit = s->clientLimitMs;
        timeval idle{static_cast<time_t>(limit / 1000), static_cast<suseconds_t>(limit % 1000 * 1000)};
        setsockopt(c.get(), SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);
        auto client = std::make_shared<Client>(std::move(c));
        client->Restart(limit);
        std::lock_guard<std::mutex> g(s->mu);
        s->conn = std::move(client);
        return NO_ERROR;
    }
}

APIRET DosDisConnectNPipe(HPIPE hpipe) {
    auto s = Servers().Find(hpipe);
    if (!s) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> g(s->mu);
    s->conn.reset();
    return NO_ERROR;
}

APIRET DosSetNPHState(HPIPE hpipe, ULONG) {
    return Servers().Find(hpipe) ? NO_ERROR : ERROR_INVALID_HANDLE;
}

APIRET DosCallNPipe(PCSZ pszName, PVOID pInbuf, ULONG cbIn, PVOID pOutbuf, ULONG cbOut,
                    PULONG pcbActual, ULONG msec) {
    if ((!pInbuf && cbIn) || (!pOutbuf && cbOut)) return ERROR_INVALID_PARAMETER;
    if (pcbActual) *pcbActual = 0;
    std::string path;
    APIRET rc = PipePath(pszName, path);
    if (rc != NO_ERROR) return rc;
    Clock::time_point limit;
    const Clock::time_point* deadline = nullptr;
    if (msec != 0 && msec != SEM_INDEFINITE_WAIT) {
        limit = Clock::now() + std::chrono::milliseconds(msec);
        deadline = &limit;
    }
    if (!deadline) return CallWithoutLimit(path, pInbuf, cbIn, pOutbuf, cbOut, pcbActual);
    Fd fd;
    rc = ConnectPipe(path, deadline, fd);
    if (rc != NO_ERROR) return rc;
    rc = SendMessage(fd.get(), pInbuf, cbIn, deadline);
    if (rc != NO_ERROR) return rc;
    return ReceiveMessage(fd.get(), pOutbuf, cbOut, pcbActual, deadline);
}

APIRET DosWaitNPipe(PCSZ pszName, ULONG) {
    std::string path;
    APIRET rc = PipePath(pszName, path);
    if (rc != NO_ERROR) return rc;
    // A live server's backlog always takes the caller, so there is nothing to wait for.
    return os2::PipeHasServer(pszName) ? NO_ERROR : ERROR_FILE_NOT_FOUND;
}

namespace os2 {

APIRET SetNPipeClientLimit(HPIPE hpipe, ULONG msec) {
    if (msec == 0) return ERROR_INVALID_PARAMETER;
    auto s = Servers().Find(hpipe);
    if (!s) return ERROR_INVALID_HANDLE;
    s->clientLimitMs = msec;
    return NO_ERROR;
}

bool PipeHasServer(PCSZ pszName) {
    std::string path;
    return PipePath(pszName, path) == NO_ERROR && NameHeld(LockPathOf(path));
}

namespace detail {
namespace {
std::shared_ptr<Client> Connection(Server& s) {
    std::lock_guard<std::mutex> g(s.mu);
    return s.conn;
}
}  // namespace

APIRET PipeRead(ULONG h, void* buf, ULONG cb, PULONG pcbActual) {
    auto s = Servers().Find(h);
    if (!s) return ERROR_INVALID_HANDLE;
    if (pcbActual) *pcbActual = 0;
    auto conn = Connection(*s);
    if (!conn) return ERROR_PIPE_NOT_CONNECTED;
    int fd = conn->fd.get();
    const Clock::time_point deadline = conn->Deadline();
    // A message longer than cb gives its first cb bytes; the rest is dropped.
    ssize_t n;
    do {
        APIRET rc = WaitFd(fd, POLLIN, &deadline);
        if (rc == ERROR_SEM_TIMEOUT) return ERROR_BROKEN_PIPE;  // the client took too long
        if (rc != NO_ERROR) return rc;
        n = recv(fd, buf, cb, MSG_DONTWAIT);
    } while (n < 0 && (errno == EINTR || errno == EAGAIN));
    if (n < 0) return os2::FromErrno(errno, ERROR_BROKEN_PIPE);
    if (pcbActual) *pcbActual = static_cast<ULONG>(n);
    return NO_ERROR;
}

APIRET PipeWrite(ULONG h, const void* buf, ULONG cb, PULONG pcbActual) {
    auto s = Servers().Find(h);
    if (!s) return ERROR_INVALID_HANDLE;
    if (pcbActual) *pcbActual = 0;
    auto conn = Connection(*s);
    if (!conn) return ERROR_PIPE_NOT_CONNECTED;
    int fd = conn->fd.get();
    ssize_t n;
    do {
        n = send(fd, buf, cb, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return os2::FromErrno(errno, ERROR_BROKEN_PIPE);
    // The answer is out: the client has the limit afresh to read it and close.
    conn->Restart(s->clientLimitMs);
    if (pcbActual) *pcbActual = static_cast<ULONG>(n);
    return NO_ERROR;
}

APIRET PipeClose(ULONG h) {
    auto s = Servers().Remove(h);
    if (!s) return ERROR_INVALID_HANDLE;
    // Wakes a thread blocked in DosConnectNPipe; the descriptors close with
    // the last reference, so that thread never sees a reused number.
    shutdown(s->listen.get(), SHUT_RDWR);
    unlink(s->path.c_str());
    return NO_ERROR;
}

}  // namespace detail
}  // namespace os2
