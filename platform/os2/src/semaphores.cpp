// Event and mutex semaphores. A named one is a small file under SEM32/ that
// every process with a handle maps; each handle holds a shared flock on its own
// open file, so "no lock holder" means "no handle anywhere": the last close
// removes the file, and a file left by a killed process counts as absent.
// Create, open and close run under an exclusive flock of the directory's
// ".lock" (lower case, so no semaphore name can be it) and never race.
//
// Events need no lock: a post count and a futex sequence word, both atomic, so
// a process killed while waiting leaves nothing behind. Mutexes are robust,
// recursive pthread mutexes, which hand "owner died" to the next requester.
#include "os2/semaphores.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "fd.h"
#include "objnames.h"
#include "os2/errors.h"
#include "os2/files.h"
#include "os2/objects.h"

namespace {

using os2::detail::Fd;
using Clock = std::chrono::steady_clock;

enum class Kind : std::uint32_t { Event = 0x5A514556, Mutex = 0x5A514D58 };  // "ZQEV", "ZQMX"
constexpr std::uint32_t kMaxPosts = 0xFFFF;

struct SemShared {
    std::uint32_t kind;
    std::uint32_t postCount;  // event: posts since the last reset
    std::uint32_t sequence;   // event: bumped by every post; the futex word
    std::uint32_t ownerPid;   // mutex: owner, kept by the owner itself
    std::uint32_t ownerTid;
    std::uint32_t recursion;
    pthread_mutex_t mutex;
};
constexpr std::size_t kFileSize = 4096;
static_assert(sizeof(SemShared) <= kFileSize);

std::atomic_ref<std::uint32_t> Atomic(std::uint32_t& v) { return std::atomic_ref<std::uint32_t>(v); }

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

struct Sem {
    Kind kind;
    SemShared* shared = nullptr;
    std::string path;  // empty for an unnamed semaphore
    Fd fd;
    ~Sem() {
        if (!shared) return;
        if (fd)
            munmap(shared, kFileSize);
        else
            delete shared;
    }
};

APIRET InitShared(SemShared* s, Kind kind, bool state, bool shared) {
    s->kind = static_cast<std::uint32_t>(kind);
    if (kind == Kind::Event) {
        s->postCount = state ? 1 : 0;
        return NO_ERROR;
    }
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (shared) pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    int rc = pthread_mutex_init(&s->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc == 0 ? NO_ERROR : os2::FromErrno(rc, ERROR_NOT_ENOUGH_MEMORY);
}

// ------------------------------------------------------------ handle table

class Table {
public:
    ULONG Add(std::shared_ptr<Sem> s) {
        std::lock_guard<std::mutex> g(mu_);
        ForgetInheritedLocked();
        while (next_ == 0 || sems_.count(next_)) ++next_;
        ULONG h = next_++;
        sems_[h] = std::move(s);
        return h;
    }
    std::shared_ptr<Sem> Find(ULONG h, Kind kind) {
        std::lock_guard<std::mutex> g(mu_);
        ForgetInheritedLocked();
        auto it = sems_.find(h);
        return it == sems_.end() || it->second->kind != kind ? nullptr : it->second;
    }
    std::shared_ptr<Sem> Remove(ULONG h, Kind kind) {
        std::lock_guard<std::mutex> g(mu_);
        ForgetInheritedLocked();
        auto it = sems_.find(h);
        if (it == sems_.end() || it->second->kind != kind) return nullptr;
        auto s = std::move(it->second);
        sems_.erase(it);
        return s;
    }

private:
    // Handles belong to the process that made them; a forked child starts
    // without any (closing the parent's would touch the parent's locks).
    void ForgetInheritedLocked() {
        if (pid_ == getpid()) return;
        sems_.clear();
        pid_ = getpid();
    }

    std::mutex mu_;
    pid_t pid_ = getpid();
    std::map<ULONG, std::shared_ptr<Sem>> sems_;
    ULONG next_ = 1;
};

Table& Sems() {
    static auto* t = new Table;  // timer threads may still post at exit
    return *t;
}

// ------------------------------------------------------------ named files

APIRET SemPath(PCSZ name, std::string& path) {
    std::string relative;
    APIRET rc = os2::detail::NormalizeObjectName(name, relative);
    if (rc != NO_ERROR) return rc;
    if (!os2::detail::IsObjectKind(relative, "SEM32")) return ERROR_INVALID_NAME;
    return os2::ObjectPath(name, path);
}

class DirLock {
public:
    explicit DirLock(const std::string& objectPath) {
        std::string lockPath = objectPath.substr(0, objectPath.rfind('/')) + "/.lock";
        Fd fd(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) {
            rc_ = os2::FromErrno(errno);
            return;
        }
        while (flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                rc_ = os2::FromErrno(errno);
                return;
            }
        }
        fd_ = std::move(fd);
    }
    APIRET rc() const { return rc_; }

private:
    Fd fd_;
    APIRET rc_ = NO_ERROR;
};

// True when no open file anywhere holds a lock on it (fd's own lock aside).
bool NoOtherHolder(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

// True when no live process holds a handle (fd's own lock aside). A killed
// creator's lock may outlast it for a moment, in a child it forked that has
// not yet started its program or in a deferred close; that one is waited for,
// so a service restarted at once after a kill finds its old names free.
bool NoLiveHolder(int fd) { return os2::LockUnlessLive(fd, LOCK_EX) == 0; }

APIRET MapSem(Sem& sem) {
    void* p = mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, sem.fd.get(), 0);
    if (p == MAP_FAILED) return os2::FromErrno(errno, ERROR_NOT_ENOUGH_MEMORY);
    sem.shared = static_cast<SemShared*>(p);
    return NO_ERROR;
}

APIRET CreateNamed(PCSZ name, Kind kind, bool state, std::shared_ptr<Sem>& out) {
    auto sem = std::make_shared<Sem>();
    sem->kind = kind;
    APIRET rc = SemPath(name, sem->path);
    if (rc != NO_ERROR) return rc;
    DirLock dl(sem->path);
    if (dl.rc() != NO_ERROR) return dl.rc();
    sem->fd.reset(open(sem->path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!sem->fd) return os2::FromErrno(errno);
    if (!NoLiveHolder(sem->fd.get())) return ERROR_DUPLICATE_NAME;
    // New, or left by a process that died: start from a clean file.
    if (ftruncate(sem->fd.get(), 0) != 0 || ftruncate(sem->fd.get(), kFileSize) != 0 ||
        (rc = MapSem(*sem)) != NO_ERROR || (rc = InitShared(sem->shared, kind, state, true)) != NO_ERROR) {
        if (rc == NO_ERROR) rc = os2::FromErrno(errno);
        unlink(sem->path.c_str());
        return rc;
    }
    flock(sem->fd.get(), LOCK_SH);
    out = std::move(sem);
    return NO_ERROR;
}

APIRET OpenNamed(PCSZ name, Kind kind, std::shared_ptr<Sem>& out) {
    auto sem = std::make_shared<Sem>();
    sem->kind = kind;
    std::string path;
    APIRET rc = SemPath(name, path);
    if (rc != NO_ERROR) return rc;
    DirLock dl(path);
    if (dl.rc() != NO_ERROR) return dl.rc();
    sem->fd.reset(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!sem->fd) return errno == ENOENT ? ERROR_SEM_NOT_FOUND : os2::FromErrno(errno);
    if (NoLiveHolder(sem->fd.get())) {
        unlink(path.c_str());  // stale: its last holder died
        return ERROR_SEM_NOT_FOUND;
    }
    flock(sem->fd.get(), LOCK_SH | LOCK_NB);
    struct stat st {};
    if (fstat(sem->fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < off_t(kFileSize))
        return ERROR_SEM_NOT_FOUND;
    if ((rc = MapSem(*sem)) != NO_ERROR) return rc;
    sem->path = path;
    if (Atomic(sem->shared->kind).load() != static_cast<std::uint32_t>(kind)) return ERROR_SEM_NOT_FOUND;
    out = std::move(sem);
    return NO_ERROR;
}

// The last handle anywhere removes the file; the mapping goes with the last
// reference, so a thread of ours still waiting on it reads valid memory.
void CloseNamed(Sem& sem) {
    DirLock dl(sem.path);
    if (dl.rc() == NO_ERROR && NoOtherHolder(sem.fd.get())) unlink(sem.path.c_str());
}

APIRET CheckAttr(ULONG flAttr) { return (flAttr & ~DC_SEM_SHARED) ? ERROR_INVALID_PARAMETER : NO_ERROR; }

APIRET Create(PCSZ name, Kind kind, ULONG flAttr, bool state, std::shared_ptr<Sem>& out) {
    APIRET rc = CheckAttr(flAttr);
    if (rc != NO_ERROR) return rc;
    if (name) return CreateNamed(name, kind, state, out);
    auto sem = std::make_shared<Sem>();
    sem->kind = kind;
    sem->shared = new SemShared{};
    if ((rc = InitShared(sem->shared, kind, state, false)) != NO_ERROR) return rc;
    out = std::move(sem);
    return NO_ERROR;
}

APIRET Close(ULONG h, Kind kind) {
    auto sem = Sems().Remove(h, kind);
    if (!sem) return ERROR_INVALID_HANDLE;
    if (!sem->path.empty()) CloseNamed(*sem);
    return NO_ERROR;
}

// ------------------------------------------------------------ futex

void FutexWake(std::uint32_t* word) {
    syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void FutexWait(std::uint32_t* word, std::uint32_t seen, const timespec* rel) {
    syscall(SYS_futex, word, FUTEX_WAIT, seen, rel, nullptr, 0);
}

timespec ToTimespec(Clock::duration d) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// ------------------------------------------------------------ mutex owner

// The owner fields are written by the owner only, and read by anyone.
void NoteOwner(SemShared* s, bool died) {
    Atomic(s->ownerPid).store(static_cast<std::uint32_t>(getpid()));
    Atomic(s->ownerTid).store(static_cast<std::uint32_t>(ThreadId()));
    Atomic(s->recursion).store(died ? 1 : s->recursion + 1);
}

void NoteRelease(SemShared* s) {
    std::uint32_t left = s->recursion - 1;
    if (left == 0) {
        Atomic(s->ownerPid).store(0);
        Atomic(s->ownerTid).store(0);
    }
    Atomic(s->recursion).store(left);
}

bool OwnedByThisProcess(SemShared* s) {
    return Atomic(s->recursion).load() > 0 && Atomic(s->ownerPid).load() == std::uint32_t(getpid());
}

bool OwnedByThisThread(SemShared* s) {
    return OwnedByThisProcess(s) && Atomic(s->ownerTid).load() == std::uint32_t(ThreadId());
}

}  // namespace

// ================================================================ events

APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL32 fState) {
    if (!phev) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<Sem> sem;
    APIRET rc = Create(pszName, Kind::Event, flAttr, fState != 0, sem);
    if (rc == NO_ERROR) *phev = Sems().Add(std::move(sem));
    return rc;
}

APIRET DosOpenEventSem(PCSZ pszName, PHEV phev) {
    if (!phev || !pszName) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<Sem> sem;
    APIRET rc = OpenNamed(pszName, Kind::Event, sem);
    if (rc == NO_ERROR) *phev = Sems().Add(std::move(sem));
    return rc;
}

APIRET DosCloseEventSem(HEV hev) { return Close(hev, Kind::Event); }

APIRET DosPostEventSem(HEV hev) {
    auto sem = Sems().Find(hev, Kind::Event);
    if (!sem) return ERROR_INVALID_HANDLE;
    auto count = Atomic(sem->shared->postCount);
    std::uint32_t old = count.load();
    do {
        if (old >= kMaxPosts) return ERROR_TOO_MANY_POSTS;
    } while (!count.compare_exchange_weak(old, old + 1));
    Atomic(sem->shared->sequence).fetch_add(1);
    FutexWake(&sem->shared->sequence);
    return old ? ERROR_ALREADY_POSTED : NO_ERROR;
}

APIRET DosResetEventSem(HEV hev, PULONG pulPostCt) {
    auto sem = Sems().Find(hev, Kind::Event);
    if (!sem) return ERROR_INVALID_HANDLE;
    std::uint32_t old = Atomic(sem->shared->postCount).exchange(0);
    if (pulPostCt) *pulPostCt = old;
    return old ? NO_ERROR : ERROR_ALREADY_RESET;
}

APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout) {
    auto sem = Sems().Find(hev, Kind::Event);
    if (!sem) return ERROR_INVALID_HANDLE;
    auto seq = Atomic(sem->shared->sequence);
    auto count = Atomic(sem->shared->postCount);
    const std::uint32_t seen = seq.load();
    const auto deadline = Clock::now() + std::chrono::milliseconds(ulTimeout);
    // A post since we started counts even if a reset followed it at once.
    while (count.load() == 0 && seq.load() == seen) {
        if (ulTimeout == SEM_INDEFINITE_WAIT) {
            FutexWait(&sem->shared->sequence, seen, nullptr);
            continue;
        }
        auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return ERROR_TIMEOUT;
        timespec rel = ToTimespec(left);
        FutexWait(&sem->shared->sequence, seen, &rel);
    }
    return NO_ERROR;
}

APIRET DosQueryEventSem(HEV hev, PULONG pulPostCt) {
    if (!pulPostCt) return ERROR_INVALID_PARAMETER;
    auto sem = Sems().Find(hev, Kind::Event);
    if (!sem) return ERROR_INVALID_HANDLE;
    *pulPostCt = Atomic(sem->shared->postCount).load();
    return NO_ERROR;
}

// ================================================================ mutexes

APIRET DosCreateMutexSem(PCSZ pszName, PHMTX phmtx, ULONG flAttr, BOOL32 fState) {
    if (!phmtx) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<Sem> sem;
    APIRET rc = Create(pszName, Kind::Mutex, flAttr, false, sem);
    if (rc != NO_ERROR) return rc;
    *phmtx = Sems().Add(sem);
    if (fState) {
        pthread_mutex_lock(&sem->shared->mutex);
        NoteOwner(sem->shared, false);
    }
    return NO_ERROR;
}

APIRET DosOpenMutexSem(PCSZ pszName, PHMTX phmtx) {
    if (!phmtx || !pszName) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<Sem> sem;
    APIRET rc = OpenNamed(pszName, Kind::Mutex, sem);
    if (rc == NO_ERROR) *phmtx = Sems().Add(std::move(sem));
    return rc;
}

APIRET DosCloseMutexSem(HMTX hmtx) {
    {
        auto sem = Sems().Find(hmtx, Kind::Mutex);
        if (!sem) return ERROR_INVALID_HANDLE;
        // Closing it while a thread of ours owns it would strand the others.
        if (OwnedByThisProcess(sem->shared)) return ERROR_SEM_BUSY;
    }
    return Close(hmtx, Kind::Mutex);
}

APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout) {
    auto sem = Sems().Find(hmtx, Kind::Mutex);
    if (!sem) return ERROR_INVALID_HANDLE;
    pthread_mutex_t* m = &sem->shared->mutex;
    int rc;
    if (ulTimeout == SEM_INDEFINITE_WAIT) {
        rc = pthread_mutex_lock(m);
    } else if (ulTimeout == SEM_IMMEDIATE_RETURN) {
        rc = pthread_mutex_trylock(m);
    } else {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::int64_t ns = std::int64_t(now.tv_nsec) + std::int64_t(ulTimeout % 1000) * 1000000;
        timespec abs{now.tv_sec + time_t(ulTimeout / 1000) + time_t(ns / 1000000000), long(ns % 1000000000)};
        rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &abs);
    }
    switch (rc) {
        case 0:
            NoteOwner(sem->shared, false);
            return NO_ERROR;
        case EOWNERDEAD:
            // The owner ended without releasing: we own it now and say so.
            pthread_mutex_consistent(m);
            NoteOwner(sem->shared, true);
            return ERROR_SEM_OWNER_DIED;
        case EBUSY:
        case ETIMEDOUT: return ERROR_TIMEOUT;
        case EAGAIN: return ERROR_TOO_MANY_HANDLES;
        default: return ERROR_INVALID_HANDLE;
    }
}

APIRET DosReleaseMutexSem(HMTX hmtx) {
    auto sem = Sems().Find(hmtx, Kind::Mutex);
    if (!sem) return ERROR_INVALID_HANDLE;
    SemShared* s = sem->shared;
    if (!OwnedByThisThread(s)) return ERROR_NOT_OWNER;
    NoteRelease(s);
    return pthread_mutex_unlock(&s->mutex) == 0 ? NO_ERROR : ERROR_NOT_OWNER;
}
