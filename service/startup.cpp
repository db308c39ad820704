#include "startup.h"

#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "clients.h"
#include "globals.h"
#include "joblog.h"
#include "jobthreads.h"
#include "productdir.h"
#include "server.h"
#include "workers.h"

namespace zqs {

namespace {

using zq::PIPE_NAME;
constexpr ULONG SHARED_MEM_FLAGS = PAG_READ | PAG_WRITE | PAG_EXECUTE | PAG_COMMIT | OBJ_TILE | OBJ_GETTABLE;
constexpr ULONG PIPE_OPEN_MODE = NP_ACCESS_DUPLEX;
constexpr ULONG PIPE_MODE = NP_WAIT | NP_TYPE_MESSAGE | NP_READMODE_MESSAGE | 1;  // one instance
// One client at a time: a client that does not send its request, or does not
// close after its answer, holds every other client up to this long.
constexpr ULONG CLIENT_LIMIT_MS = 2000;

// Held for the service's life: a second service for the same product
// directory sees it and ends before touching anything. A file of its own that
// only this user can open, never the directory itself, which any user who can
// read it could lock. It lives beside the files it guards, not in the objects
// directory, so a service started with other objects still meets it.
constexpr const char* SERVICE_LOCK_FILE = "ZQSCHED.LCK";
int ProductDirLockFd = -1;

void BuildPaths(const std::string& dir) {
    ProductDir = dir;
    for (JobQueue& q : Queues) q.UseProductDir(dir);
    LogFilename = dir + "\\" + zq::JOB_LOG_FILE;
    FullProfileName = dir + "\\" + zq::PROFILE_FILE;
}

// True when another service already serves the pipe or this product directory.
bool AlreadyServed(const std::string& dir) {
    if (os2::PipeHasServer(PIPE_NAME)) return true;
    int fd = -1;
    // A missing or read-only directory: the service runs as it can.
    if (os2::OpenOwnerOnlyLockFile(dir + "\\" + SERVICE_LOCK_FILE, fd) != NO_ERROR) return false;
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

void CleanUpRoutine(PVOID ShareMemPtr, HPIPE pipe) {
    if (ShareMemPtr) DosFreeMem(ShareMemPtr);
    if (pipe) DosClose(pipe);
    CloseJobTermQueue();
    CloseClientSems();
    if (TraceOn) CloseTrace();
}

int RunService(int argc, char** argv) {
    if (argc < 2) return EXIT_BAD_DIRECTORY;
    const std::string dir = zq::ProductDirArgument(argv[1]);
    if (dir.size() > zq::MAX_PRODUCT_DIR) return EXIT_BAD_DIRECTORY;
    if (AlreadyServed(dir)) {
        std::fprintf(stderr, "ZQSched: another service already serves %s or the pipe\n", dir.c_str());
        return EXIT_ALREADY_SERVED;
    }
    BuildPaths(dir);
    // Files an earlier run or another program left open to others become the
    // owner's only; the queue files, the log and the trace are made so as
    // they are opened.
    os2::MakeOwnerOnly(FullProfileName);
    CreateLocks();
    ReadQORProfile();
    if (argc >= 3 && std::strcmp(argv[2], "T1") == 0) StartTrace(dir);
    AppendJobLogZQStart();
    if (!Queues.ReadQueueFromDisk()) {
        std::fprintf(stderr, "ZQSched: a queue file in %s is not a regular file\n", dir.c_str());
        CleanUpRoutine(nullptr, 0);
        AppendLogZQStop();
        CloseNamedSemaphores();
        return EXIT_START_FAILED;
    }
    SettleEarlierRuns();

    std::int32_t rc = 0;
    HPIPE CommPipe = 0;
    SharedMemBase = MakeSharedMemory(&rc);
    if (SharedMemBase) {
        SharedMemToken = os2::SharedMemToken(SharedMemBase);
        CommPipe = MakeCommPipe(&rc);
        if (CommPipe) {
            rc = StartBackgroundThreads(ClearClientSems);
            if (rc == 0) ProcessCommunications(SharedMemBase, CommPipe);
        }
    }
    if (rc != 0) {
        std::fprintf(stderr, "ZQSched: start-up failed with code %d\n", rc);
        // A failed start: the threads that did start see the stop and end.
        StopJobThreads();
    }
    CleanUpRoutine(SharedMemBase, CommPipe);
    AppendLogZQStop();
    CloseNamedSemaphores();
    return rc == 0 ? EXIT_STOPPED : EXIT_START_FAILED;
}

}  // namespace zqs
