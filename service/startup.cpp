#include "startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "globals.h"
#include "joblog.h"
#include "productdir.h"
#include "queuefile.h"
#include "server.h"
#include "workers.h"

namespace zqs {

namespace {

using zq::PIPE_NAME;
constexpr std::size_t MAX_PRODUCT_DIR = 11;
constexpr ULONG SHARED_MEM_FLAGS = PAG_READ | PAG_WRITE | PAG_EXECUTE | PAG_COMMIT | OBJ_TILE | OBJ_GETTABLE;
constexpr ULONG PIPE_OPEN_MODE = NP_ACCESS_DUPLEX;
constexpr ULONG PIPE_MODE = NP_WAIT | NP_TYPE_MESSAGE | NP_READMODE_MESSAGE | 1;  // one instance
constexpr ULONG STOP_PAUSE_MS = 1500;
// One client at a time: a client that does not send its request, or does not
// close after its answer, holds every other client up to this long.
constexpr ULONG CLIENT_LIMIT_MS = 2000;
// After the pause, how long the stop waits for the job threads to end.
constexpr auto THREAD_JOIN_BOUND = std::chrono::seconds(10);

HPIPE CommPipe = 0;
bool JobTermQueueOpen = false;
TID WorkerTids[NUM_QUEUES + 1] = {};
TID TimerTids[NUM_QUEUES + 1] = {};

bool JobThreadsEnded = true;

// Held for the service's life: a second service for the same product
// directory sees it and ends before touching anything.
int ProductDirLockFd = -1;

void InitGlobals() {
    NotShutdown = true;
    for (int n = 1; n <= NUM_QUEUES; ++n) {
        QueueState& q = Queues[n];
        q.QueueStatus = zq::QUEUE_ACTIVE;
        q.BeginOfQueue = nullptr;
        q.DelayTimeCurrent = 0;
        q.DelayTimeOld = 0;
        std::memset(q.QueueName, 0, sizeof q.QueueName);
        std::snprintf(q.QueueName, sizeof q.QueueName, "QUEUE-%d", n);
    }
}

void BuildPaths(const std::string& dir) {
    ProductDir = dir;
    for (int n = 1; n <= NUM_QUEUES; ++n)
        Queues[n].QFilename = dir + "\\ZQQUEUE" + std::to_string(n) + ".DAT";
    LogFilename = dir + "\\ZQJOB.LOG";
    FullProfileName = dir + "\\KELVANTO.INI";
}

// True when another service already serves the pipe or this product directory.
bool AlreadyServed(const std::string& dir) {
    if (os2::PipeHasServer(PIPE_NAME)) return true;
    std::string host;
    if (os2::MapPath(dir, host) != NO_ERROR) return false;
    int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;  // a missing directory: the service runs as it can
    if (os2::LockUnlessLive(fd, LOCK_EX) != 0) {
        close(fd);
        return true;
    }
    ProductDirLockFd = fd;
    return false;
}

void StartTrace(const std::string& dir) {
    TraceOn = true;
    TraceFilename = dir + "\\ZQTRACE.TRC";
    if (!OpenTrace(TraceFilename)) TraceOn = false;
}

std::int32_t CreateSemaphores() {
    APIRET rc = NO_ERROR;
    auto event = [&](const char* name, HEV* h, bool posted) {
        if (rc == NO_ERROR) rc = DosCreateEventSem(name, h, 0, posted ? TRUE : FALSE);
    };
    auto mutex = [&](const char* name, HMTX* h) {
        if (rc == NO_ERROR) rc = DosCreateMutexSem(name, h, 0, FALSE);
    };
    event("\\SEM32\\QUEUE1", &Queues[1].QEntryAvail, Queues[1].BeginOfQueue != nullptr);
    event("\\SEM32\\QUEUE2", &Queues[2].QEntryAvail, Queues[2].BeginOfQueue != nullptr);
    event("\\SEM32\\QUEUE3", &Queues[3].QEntryAvail, Queues[3].BeginOfQueue != nullptr);
    mutex("\\SEM32\\LOCK1", &Queues[1].QueueLock);
    mutex("\\SEM32\\LOCK2", &Queues[2].QueueLock);
    mutex("\\SEM32\\LOCK3", &Queues[3].QueueLock);
    mutex("\\SEM32\\TRACE", &TraceFileLock);
    mutex("\\SEM32\\LOG", &LogLock);
    mutex("\\SEM32\\SCREEN", &ScreenLock);
    event("\\SEM32\\TIMER1", &Queues[1].TimerSemaphore, false);
    event("\\SEM32\\TIMER2", &Queues[2].TimerSemaphore, false);
    event("\\SEM32\\TIMER3", &Queues[3].TimerSemaphore, false);
    event("\\SEM32\\EOJQUE", &JobTermQSem, false);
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
    for (int n = 1; n <= NUM_QUEUES; ++n)
        if (Queues[n].QEntryAvail) DosPostEventSem(Queues[n].QEntryAvail);
}

void WakeTimerThreads() {
    for (int n = 1; n <= NUM_QUEUES; ++n) {
        Queues[n].DelayTimeCurrent = 0;
        if (Queues[n].TimerSemaphore) DosPostEventSem(Queues[n].TimerSemaphore);
    }
}

// Closes the named semaphores, so their objects go away with the service.
// Only when no job thread can still use them.
void CloseNamedSemaphores() {
    auto closeEvent = [](HEV& h) { if (h) DosCloseEventSem(h); h = 0; };
    auto closeMutex = [](HMTX& h) { if (h) DosCloseMutexSem(h); h = 0; };
    for (int n = 1; n <= NUM_QUEUES; ++n) {
        closeEvent(Queues[n].QEntryAvail);
        closeMutex(Queues[n].QueueLock);
        closeEvent(Queues[n].TimerSemaphore);
    }
    closeMutex(TraceFileLock);
    closeMutex(LogLock);
    closeMutex(ScreenLock);
    closeEvent(JobTermQSem);
}

}  // namespace

PVOID MakeSharedMemory(std::int32_t* ErrorCodePtr) {
    PVOID base = nullptr;
    APIRET rc = DosAllocSharedMem(&base, nullptr, zq::SHARED_BLOCK_SIZE, SHARED_MEM_FLAGS);
    if (rc == NO_ERROR) {
        rc = DosSubSetMem(base, DOSSUB_INIT | DOSSUB_SERIALIZE, zq::SHARED_BLOCK_SIZE);
        if (rc != NO_ERROR) {
            DosFreeMem(base);
            base = nullptr;
        }
    } else {
        base = nullptr;
    }
    *ErrorCodePtr = static_cast<std::int32_t>(rc);
    if (rc != NO_ERROR) TraceErrorDetails("MakeSharedMemory", nullptr, *ErrorCodePtr);
    return base;
}

HPIPE MakeCommPipe(std::int32_t* ErrorCodePtr) {
    HPIPE pipe = 0;
    APIRET rc = DosCreateNPipe(PIPE_NAME, &pipe, PIPE_OPEN_MODE, PIPE_MODE, sizeof(zq::PIPE_MSG),
                               sizeof(zq::PIPE_MSG), 0);
    *ErrorCodePtr = static_cast<std::int32_t>(rc);
    if (rc != NO_ERROR) {
        TraceErrorDetails("MakeCommPipe", nullptr, *ErrorCodePtr);
        return 0;
    }
    os2::SetNPipeClientLimit(pipe, CLIENT_LIMIT_MS);
    return pipe;
}

std::int32_t StartBackgroundThreads(int /*NumberOfThreads*/) {
    if (std::int32_t rc = CreateSemaphores(); rc != 0) return rc;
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

int ShutDownRoutine(std::int32_t* ErrorCodePtr) {
    WaitForSemaphore(Queues[1].QueueLock);
    WaitForSemaphore(Queues[2].QueueLock);
    WaitForSemaphore(Queues[3].QueueLock);
    bool refused = false;
    for (int n = 1; n <= NUM_QUEUES; ++n) {
        const JobEntry* first = Queues[n].BeginOfQueue;
        // A running job refuses the stop wherever it stands in its queue.
        if ((first && first->Job().JobStatus == zq::JOB_ACTIVE) || Queues[n].WorkerBusy) refused = true;
    }
    if (refused) {
        ClearSemaphore(Queues[1].QueueLock);
        ClearSemaphore(Queues[2].QueueLock);
        ClearSemaphore(Queues[3].QueueLock);
        *ErrorCodePtr = zq::ZQE_ACTIVE_JOBS;
        return 1;
    }
    NotShutdown = false;
    *ErrorCodePtr = 0;
    ClearSemaphore(Queues[1].QueueLock);
    ClearSemaphore(Queues[2].QueueLock);
    ClearSemaphore(Queues[3].QueueLock);

    WakeJobThreads();
    if (JobTermQueueOpen) {
        DosCloseQueue(JobTermQHandle);
        JobTermQueueOpen = false;
    }
    WakeTimerThreads();
    DosSleep(STOP_PAUSE_MS);
    JobThreadsEnded = JoinJobThreads();
    return 0;
}

void CleanUpRoutine(PVOID ShareMemPtr, HPIPE pipe) {
    if (ShareMemPtr) DosFreeMem(ShareMemPtr);
    if (pipe) DosClose(pipe);
    if (JobTermQueueOpen) {
        DosCloseQueue(JobTermQHandle);
        JobTermQueueOpen = false;
    }
    CloseClientSems();
    if (TraceOn) CloseTrace();
}

int RunService(int argc, char** argv) {
    InitGlobals();
    if (argc < 2) return EXIT_BAD_DIRECTORY;
    const std::string dir = zq::ProductDirArgument(argv[1]);
    if (dir.size() > MAX_PRODUCT_DIR) return EXIT_BAD_DIRECTORY;
    if (AlreadyServed(dir)) {
        std::fprintf(stderr, "ZQSched: another service already serves %s or the pipe\n", dir.c_str());
        return EXIT_ALREADY_SERVED;
    }
    BuildPaths(dir);
    ReadQORProfile();
    if (argc >= 3 && std::strcmp(argv[2], "T1") == 0) StartTrace(dir);
    AppendJobLogZQStart();
    ReadQueueFromDisk();

    std::int32_t rc = 0;
    SharedMemBase = MakeSharedMemory(&rc);
    if (SharedMemBase) {
        SharedMemToken = os2::SharedMemToken(SharedMemBase);
        CommPipe = MakeCommPipe(&rc);
        if (CommPipe) {
            rc = StartBackgroundThreads(NUM_QUEUES);
            if (rc == 0) ProcessCommunications(SharedMemBase, CommPipe);
        }
    }
    if (rc != 0) {
        std::fprintf(stderr, "ZQSched: start-up failed with code %d\n", rc);
        // A failed start: the threads that did start see the stop and end.
        NotShutdown = false;
        WakeJobThreads();
        WakeTimerThreads();
        JobThreadsEnded = JoinJobThreads();
    }
    CleanUpRoutine(SharedMemBase, CommPipe);
    AppendLogZQStop();
    if (JobThreadsEnded) CloseNamedSemaphores();
    return rc == 0 ? EXIT_STOPPED : EXIT_START_FAILED;
}

}  // namespace zqs
