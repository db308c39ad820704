#include "startup.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clients.h"
#include "globals.h"
#include "joblog.h"
#include "jobthreads.h"
#include "os2/objects.h"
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

// For the message only: the name exists and is no regular file.
bool IsThereButNotAFile(const std::string& os2Path) {
    std::string host;
    struct stat st {};
    return os2::MapPath(os2Path, host) == NO_ERROR && lstat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

void BuildPaths(const std::string& dir) {
    ProductDir = dir;
    for (JobQueue& q : Queues) q.UseProductDir(dir);
    LogFilename = dir + "\\" + zq::JOB_LOG_FILE;
    FullProfileName = dir + "\\" + zq::PROFILE_FILE;
}

// Whether this service may have the product directory: another service
// already serves it (or the pipe), or a ZQSCHED.LCK that is not a regular
// file (a directory, a FIFO, a link) stops the lock, which a second service
// would then not meet.
enum class Claim { Mine, Served, Blocked };

Claim ClaimProductDir(const std::string& dir) {
    if (os2::PipeHasServer(PIPE_NAME)) return Claim::Served;
    const std::string lockName = dir + "\\" + SERVICE_LOCK_FILE;
    int fd = -1;
    const APIRET rc = os2::OpenOwnerOnlyLockFile(lockName, fd);
    if (rc == ERROR_ACCESS_DENIED && IsThereButNotAFile(lockName)) {
        std::fprintf(stderr, "ZQSched: %s is not a regular file; no service starts beside it\n", lockName.c_str());
        return Claim::Blocked;
    }
    // A missing or read-only directory: the service runs as it can.
    if (rc != NO_ERROR) return Claim::Mine;
    if (os2::LockUnlessLive(fd, LOCK_EX) != 0) {
        close(fd);
        return Claim::Served;
    }
    ProductDirLockFd = fd;
    return Claim::Mine;
}

// Reports each of the product's own files that the file rule refuses (another
// user's file or link): the service goes on without it, and says so.
void ReportRefusedFiles(const std::string& dir, bool trace) {
    std::vector<std::string> names{FullProfileName, LogFilename};
    if (trace) names.push_back(dir + "\\ZQTRACE.TRC");
    for (const std::string& name : names) {
        const std::string why = os2::RefusalReason(name);
        // Another user's file is set aside as it is opened, and said so then.
        if (!why.empty() && why != "it is owned by another user")
            std::fprintf(stderr, "ZQSched: %s refused: %s\n", name.c_str(), why.c_str());
    }
}

void StartTrace(const std::string& dir) {
    TraceOn = true;
    TraceFilename = dir + "\\ZQTRACE.TRC";
    if (!OpenTrace(TraceFilename)) TraceOn = false;
}

// The service's objects are made in its own user's objects directory only.
// Root may name another user's to reach that user's service as a client;
// a service of root's there would make objects that user could swap.
std::int32_t ObjectsOfItsOwn() {
    std::string objects;
    uid_t owner = 0;
    if (os2::ObjectsDirectoryOf(objects, owner) != NO_ERROR || owner == geteuid()) return 0;
    std::fprintf(stderr, "ZQSched: the objects directory %s belongs to another user\n", objects.c_str());
    return ERROR_ACCESS_DENIED;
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
    // Whoever may write the product directory may plant what the service
    // reads, runs and writes as its user: such a directory is refused before
    // anything in it is touched. The one checked is held, and every file of
    // the service reached through it, whatever is renamed above it later;
    // one missing now is checked at the first file the service touches in
    // it, and while it is refused nothing is read or written there.
    std::string why;
    if (os2::PinDirectory(dir, &why, [dir](const std::string& reason) {
            std::fprintf(stderr, "ZQSched: the product directory %s is refused: %s; nothing is read or written there\n",
                         dir.c_str(), reason.c_str());
        }) == ERROR_ACCESS_DENIED) {
        std::fprintf(stderr, "ZQSched: the product directory %s is refused: %s\n", dir.c_str(), why.c_str());
        return EXIT_START_FAILED;
    }
    switch (ClaimProductDir(dir)) {
        case Claim::Mine: break;
        case Claim::Blocked: return EXIT_START_FAILED;
        case Claim::Served:
            std::fprintf(stderr, "ZQSched: another service already serves %s or the pipe\n", dir.c_str());
            return EXIT_ALREADY_SERVED;
    }
    BuildPaths(dir);
    const bool trace = argc >= 3 && std::strcmp(argv[2], "T1") == 0;
    ReportRefusedFiles(dir, trace);
    CreateLocks();
    // Files an earlier run or another program left open to others are
    // replaced by private copies as they are opened (the profile here, the
    // log at the start line, the queue files at their restore).
    ReadQORProfile();
    if (trace) StartTrace(dir);
    AppendJobLogZQStart();
    if (!Queues.ReadQueueFromDisk()) {
        std::fprintf(stderr, "ZQSched: a queue file in %s is not a regular file\n", dir.c_str());
        CleanUpRoutine(nullptr, 0);
        AppendLogZQStop();
        CloseNamedSemaphores();
        return EXIT_START_FAILED;
    }
    SettleEarlierRuns();

    std::int32_t rc = ObjectsOfItsOwn();
    HPIPE CommPipe = 0;
    if (rc == 0) SharedMemBase = MakeSharedMemory(&rc);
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
