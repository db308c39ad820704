#include "jobthreads.h"

#include <chrono>

#include "globals.h"
#include "joblog.h"
#include "workers.h"

namespace zqs {

namespace {

constexpr ULONG STOP_PAUSE_MS = 1500;
// After the pause, how long the stop waits for the job threads to end.
constexpr auto THREAD_JOIN_BOUND = std::chrono::seconds(10);

bool JobTermQueueOpen = false;
TID WorkerTids[NUM_QUEUES + 1] = {};
TID TimerTids[NUM_QUEUES + 1] = {};

bool JobThreadsEnded = true;

// The result of CreateLocks, answered by StartBackgroundThreads.
std::int32_t LocksResult = 0;

std::int32_t CreateEventSemaphores() {
    APIRET rc = NO_ERROR;
    for (JobQueue& q : Queues)
        if (rc == NO_ERROR) rc = q.CreateEntrySemaphore();
    for (JobQueue& q : Queues)
        if (rc == NO_ERROR) rc = q.CreateTimerSemaphore();
    if (rc == NO_ERROR) rc = DosCreateEventSem("\\SEM32\\EOJQUE", &JobTermQSem, 0, FALSE);
    return static_cast<std::int32_t>(rc);
}

// Waits, within a bound, for the worker and timer threads to end, so none is
// cut off in the middle of a file when the process exits. True when all ended.
bool JoinJobThreads() {
    const auto deadline = std::chrono::steady_clock::now() + THREAD_JOIN_BOUND;
    for (TID* tids : {WorkerTids, TimerTids}) {
        for (int n = 1; n <= NUM_QUEUES; ++n) {
            while (tids[n] != 0) {
                TID t = tids[n];
                if (DosWaitThread(&t, DCWW_NOWAIT) != ERROR_CHILD_NOT_COMPLETE) {
                    tids[n] = 0;
                    break;
                }
                if (std::chrono::steady_clock::now() >= deadline) return false;
                DosSleep(10);
            }
        }
    }
    return true;
}

// Wakes every job thread so it sees NotShutdown false and ends.
void WakeJobThreads() {
    for (JobQueue& q : Queues)
        if (q.QEntryAvail()) DosPostEventSem(q.QEntryAvail());
}

void WakeTimerThreads() {
    for (JobQueue& q : Queues) {
        q.DelayTimeCurrent = 0;
        if (q.TimerSemaphore()) DosPostEventSem(q.TimerSemaphore());
    }
}

// The stop's last try to save a job end that a queue file could not yet take.
void SaveFilesBehind() {
    for (JobQueue& q : Queues) {
        if (!q.FileBehind()) continue;
        SemLock lock(q.QueueLock());
        q.CatchUpFile();
    }
}

}  // namespace

std::int32_t StartBackgroundThreads(ClientNotifier notifyClients) {
    SetClientNotifier(notifyClients);
    if (LocksResult != 0) return LocksResult;
    if (std::int32_t rc = CreateEventSemaphores(); rc != 0) return rc;
    for (int n = 1; n <= NUM_QUEUES; ++n) {
        APIRET rc = DosCreateThread(&WorkerTids[n], ProcessUserJobs, static_cast<ULONG>(n), CREATE_READY, 8192);
        if (rc != NO_ERROR) {
            TraceErrorDetails("StartBackgroundThreads", nullptr, static_cast<std::int32_t>(rc));
            return static_cast<std::int32_t>(rc);
        }
    }
    HQUEUE queue = 0;
    if (APIRET rc = DosCreateQueue(&queue, QUE_FIFO | QUE_CONVERT_ADDRESS, "\\QUEUES\\JOBTERM.QUE"); rc != NO_ERROR) {
        TraceErrorDetails("StartBackgroundThreads", nullptr, static_cast<std::int32_t>(rc));
        return static_cast<std::int32_t>(rc);
    }
    JobTermQHandle = queue;
    JobTermQueueOpen = true;
    for (int n = 1; n <= NUM_QUEUES; ++n) {
        APIRET rc = DosCreateThread(&TimerTids[n], DelayTimerThread, static_cast<ULONG>(n), CREATE_READY, 8192);
        if (rc != NO_ERROR) {
            TraceErrorDetails("StartBackgroundThreads", nullptr, static_cast<std::int32_t>(rc));
            return static_cast<std::int32_t>(rc);
        }
    }
    return 0;
}

std::int32_t ShutDownRoutine() {
    {
        // The only place that holds more than one queue lock: 1, 2, 3.
        SemLock lock1(Queues[1].QueueLock()), lock2(Queues[2].QueueLock()), lock3(Queues[3].QueueLock());
        for (const JobQueue& q : Queues) {
            const JobEntry* first = q.BeginOfQueue();
            // A running job refuses the stop wherever it stands in its queue.
            if ((first && first->Job().JobStatus == zq::JOB_ACTIVE) || q.WorkerBusy) return zq::ZQE_ACTIVE_JOBS;
        }
        NotShutdown = false;
    }

    WakeJobThreads();
    CloseJobTermQueue();
    WakeTimerThreads();
    DosSleep(STOP_PAUSE_MS);
    JobThreadsEnded = JoinJobThreads();
    SaveFilesBehind();
    return 0;
}

std::int32_t CreateLocks() {
    APIRET rc = NO_ERROR;
    for (JobQueue& q : Queues)
        if (rc == NO_ERROR) rc = q.CreateLock();
    auto mutex = [&](const char* name, HMTX* h) {
        if (rc == NO_ERROR) rc = DosCreateMutexSem(name, h, 0, FALSE);
    };
    mutex("\\SEM32\\TRACE", &TraceFileLock);
    mutex("\\SEM32\\LOG", &LogLock);
    mutex("\\SEM32\\SCREEN", &ScreenLock);
    LocksResult = static_cast<std::int32_t>(rc);
    return LocksResult;
}

void StopJobThreads() {
    NotShutdown = false;
    WakeJobThreads();
    WakeTimerThreads();
    JobThreadsEnded = JoinJobThreads();
}

void CloseJobTermQueue() {
    if (JobTermQueueOpen) {
        DosCloseQueue(JobTermQHandle);
        JobTermQueueOpen = false;
    }
}

void CloseNamedSemaphores() {
    if (!JobThreadsEnded) return;
    auto closeEvent = [](HEV& h) { if (h) DosCloseEventSem(h); h = 0; };
    auto closeMutex = [](HMTX& h) { if (h) DosCloseMutexSem(h); h = 0; };
    for (JobQueue& q : Queues) q.CloseSemaphores();
    closeMutex(TraceFileLock);
    closeMutex(LogLock);
    closeMutex(ScreenLock);
    closeEvent(JobTermQSem);
}

}  // namespace zqs
