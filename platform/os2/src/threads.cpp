// Threads, priorities, process information, sleeping.
#include "os2/threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "os2/errors.h"
#include "priority.h"
#include "procfs.h"

namespace {

// ---- thread ordinals ---------------------------------------------------------
// OS/2 numbers a process's threads from 1 (the main thread); records and
// traces expect small numbers, so pthread ids are never shown.

std::atomic<TID> g_nextOrdinal{2};
thread_local TID t_ordinal = 0;

TID OwnOrdinal() {
    if (t_ordinal == 0) t_ordinal = gettid() == getpid() ? 1 : g_nextOrdinal++;
    return t_ordinal;
}

// ---- priorities --------------------------------------------------------------
// A request is numbered so that the later of a thread's own request and the
// last process-wide one wins, as on OS/2 where either simply overwrites the
// thread's priority.

struct PriorityRequest {
    std::uint64_t seq = 0;  // 0: never asked
    int nice = 0;
};

std::atomic<std::uint64_t> g_prioritySeq{0};
std::mutex g_processPriorityMutex;
PriorityRequest g_processRequest;  // guarded by g_processPriorityMutex
thread_local PriorityRequest t_request;

// True when the effective capabilities of this thread hold CAP_SYS_NICE.
bool HasCapSysNice() {
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) != 0) continue;
        const unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
        constexpr int kCapSysNice = 23;
        return (caps >> kCapSysNice) & 1u;
    }
    return false;
}

// Whether the host would let a thread go back up to `nice` once it has been
// lowered: always with CAP_SYS_NICE, otherwise as far as RLIMIT_NICE allows.
bool MayComeBackTo(int nice) {
    rlimit rl{};
    if (getrlimit(RLIMIT_NICE, &rl) == 0) {
        if (rl.rlim_cur == RLIM_INFINITY) return true;
        if (20 - static_cast<long>(rl.rlim_cur) <= nice) return true;
    }
    return HasCapSysNice();
}

// Moves one host thread to `nice`. A lowering the host would not let us undo
// is not made on the thread itself: its programs still get the level (see
// RequestedNice). A raising the host refuses is skipped, as callers ignore
// the result.
void ApplyNice(pid_t tid, int nice) {
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (errno != 0 || current == nice) return;
    if (nice > current && !MayComeBackTo(current)) return;
    (void)setpriority(PRIO_PROCESS, tid, nice);
}

// Every thread of this process, by its host id.
void ApplyNiceToProcess(int nice) {
    std::vector<pid_t> tids;
    (void)os2::detail::NumberedEntries("/proc/self/task", tids);
    for (const pid_t tid : tids) ApplyNice(tid, nice);
}

// ---- thread table ------------------------------------------------------------

struct ThreadEntry {
    pthread_t handle{};
    bool ended = false;
};

std::mutex g_threadsMutex;
std::condition_variable g_threadEnded;
std::map<TID, ThreadEntry> g_threads;  // created and not yet waited for

struct StartRecord {
    PFNTHREAD pfn;
    ULONG param;
    TID ordinal;
    PriorityRequest priority;  // a new thread starts at its creator's level
};

void* ThreadMain(void* arg) {
    std::unique_ptr<StartRecord> rec(static_cast<StartRecord*>(arg));
    t_ordinal = rec->ordinal;
    t_request = rec->priority;
    rec->pfn(rec->param);
    {
        std::lock_guard lock(g_threadsMutex);
        g_threads[rec->ordinal].ended = true;
    }
    g_threadEnded.notify_all();
    return nullptr;
}

}  // namespace

namespace os2 {

// Each class owns a band of nice values around its base; the delta (-31..31,
// higher meaning more urgent, as OS/2's levels within a class) moves at most
// two steps, so the bands never overlap and the class always decides first.
int NiceOf(ULONG ulClass, LONG delta, int current) {
    int base = 0;
    switch (ulClass) {
        case PRTYC_IDLETIME: base = 19; break;
        case PRTYC_REGULAR: base = 0; break;
        case PRTYC_TIMECRITICAL: base = -10; break;
        case PRTYC_FOREGROUNDSERVER: base = -5; break;
        default: return current;
    }
    const LONG step = std::clamp<LONG>(delta, -31, 31) / 11;
    return std::clamp(base - static_cast<int>(step), -20, 19);
}

}  // namespace os2

namespace os2::detail {

bool RequestedNice(int& nice) {
    std::lock_guard lock(g_processPriorityMutex);
    const PriorityRequest& latest =
        t_request.seq > g_processRequest.seq ? t_request : g_processRequest;
    if (latest.seq == 0) return false;
    nice = latest.nice;
    return true;
}

}  // namespace os2::detail

APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG flag, ULONG /*cbStack*/) {
    // Only ready-to-run starts exist here. The stack size is not taken: OS/2
    // grows a thread's stack past its committed size, and the host default
    // is what this code's frames need.
    if (ptid == nullptr || pfn == nullptr || (flag & ~STACK_SPARSE) != CREATE_READY)
        return ERROR_INVALID_PARAMETER;
    auto rec = std::make_unique<StartRecord>();
    rec->pfn = pfn;
    rec->param = param;
    rec->ordinal = g_nextOrdinal++;
    rec->priority = t_request;
    const TID ordinal = rec->ordinal;

    // The table entry exists before the thread can mark its end.
    std::lock_guard lock(g_threadsMutex);
    pthread_t handle{};
    const int err = pthread_create(&handle, nullptr, ThreadMain, rec.get());
    if (err != 0) return os2::FromErrno(err, ERROR_NOT_ENOUGH_MEMORY);
    rec.release();
    g_threads[ordinal].handle = handle;
    *ptid = ordinal;
    return NO_ERROR;
}

APIRET DosWaitThread(PTID ptid, ULONG option) {
    if (ptid == nullptr || option > DCWW_NOWAIT) return ERROR_INVALID_PARAMETER;
    const TID wanted = *ptid;  // 0: any thread but the caller
    const TID self = OwnOrdinal();
    if (wanted == self) return ERROR_INVALID_THREADID;

    std::unique_lock lock(g_threadsMutex);
    for (;;) {
        auto found = g_threads.end();
        bool anyOther = false;
        for (auto it = g_threads.begin(); it != g_threads.end(); ++it) {
            if (it->first == self || (wanted != 0 && it->first != wanted)) continue;
            anyOther = true;
            if (it->second.ended) {
                found = it;
                break;
            }
        }
        if (!anyOther) return ERROR_INVALID_THREADID;
        if (found != g_threads.end()) {
            const pthread_t handle = found->second.handle;
            *ptid = found->first;
            g_threads.erase(found);
            lock.unlock();
            pthread_join(handle, nullptr);
            return NO_ERROR;
        }
        if (option == DCWW_NOWAIT) return ERROR_THREAD_NOT_TERMINATED;
        g_threadEnded.wait(lock);
    }
}

// On OS/2 a worker sets its own class right before starting a program only so
// that the program runs in that class. Linux lets a thread lower its nice but
// not raise it again without privilege, so a worker that once ran an
// idle-time job would stay idle for good, and so would every later job it
// starts. Therefore each thread remembers the class it asked for, and the
// programs it starts take that class in the child (DosExecPgm): lowering
// there is always allowed. The thread itself takes the class too whenever the
// host lets it come back; only a lowering that could not be undone is left
// to its programs. Either way a program gets exactly the level its starter
// asked for, and the starter's own level never gets stuck below what it asks.
APIRET DosSetPriority(ULONG scope, ULONG ulClass, LONG delta, ULONG PorTid) {
    if (scope > PRTYS_THREAD) return ERROR_INVALID_SCOPE;
    if (ulClass > PRTYC_FOREGROUNDSERVER) return ERROR_INVALID_PCLASS;
    if (delta < -31 || delta > 31) return ERROR_INVALID_PDELTA;
    if (scope == PRTYS_THREAD) {
        if (PorTid != 0 && PorTid != OwnOrdinal()) return ERROR_INVALID_THREADID;
    } else if (PorTid != 0 && PorTid != static_cast<ULONG>(getpid())) {
        return ERROR_INVALID_PROCID;
    }
    if (ulClass == PRTYC_NOCHANGE) return NO_ERROR;

    const int nice = os2::NiceOf(ulClass, delta, 0);
    if (scope == PRTYS_THREAD) {
        t_request = {++g_prioritySeq, nice};
        ApplyNice(gettid(), nice);
    } else {
        // The tree scope is taken as the process: programs already running
        // keep their classes, the ones started from now on take this one.
        std::lock_guard lock(g_processPriorityMutex);
        g_processRequest = {++g_prioritySeq, nice};
        ApplyNiceToProcess(nice);
    }
    return NO_ERROR;
}

APIRET DosSleep(ULONG msec) {
    if (msec == 0) {
        sched_yield();
        return NO_ERROR;
    }
    timespec left{static_cast<time_t>(msec / 1000), static_cast<long>(msec % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return NO_ERROR;
}

APIRET DosGetInfoBlocks(PTIB* pptib, PPIB* pppib) {
    // Per thread, so callers on different threads never share a block.
    thread_local TIB tib;
    thread_local PIB pib;
    if (pptib != nullptr) {
        tib.tib_ordinal = OwnOrdinal();
        *pptib = &tib;
    }
    if (pppib != nullptr) {
        pib.pib_ulpid = static_cast<PID>(getpid());
        pib.pib_ulppid = static_cast<PID>(getppid());
        *pppib = &pib;
    }
    return NO_ERROR;
}
