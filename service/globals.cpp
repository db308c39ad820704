#include "globals.h"

#include <cstring>
#include <mutex>

namespace zqs {

QueueSet Queues;

std::atomic<bool> NotShutdown{true};
std::string ProductDir;
std::string LogFilename;
std::string FullProfileName;
std::string TraceFilename;
std::atomic<bool> TraceOn{false};

std::atomic<bool> BeepFlag{false};
std::atomic<bool> VioFlag{false};

HMTX TraceFileLock = 0;
HMTX LogLock = 0;
HMTX ScreenLock = 0;
HEV JobTermQSem = 0;
std::atomic<HQUEUE> JobTermQHandle{0};

PVOID SharedMemBase = nullptr;
ULONG SharedMemToken = 0;

namespace {
// The record as last read; workers re-read it at every job end, so the read
// and the flags it sets are serialised.
zq::PROFILE_REC ProfileRec{};
std::mutex ProfileMutex;
}  // namespace

void ReadQORProfile() {
    std::lock_guard<std::mutex> guard(ProfileMutex);
    HFILE hf = 0;
    ULONG action = 0;
    if (DosOpen(FullProfileName.c_str(), &hf, &action, 0, FILE_NORMAL,
                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_RANDOM, nullptr) == NO_ERROR) {
        zq::PROFILE_REC rec{};
        ULONG got = 0;
        // A short read keeps what it delivered over the earlier record, as a
        // plain read into the record would.
        if (DosRead(hf, &rec, sizeof rec, &got) == NO_ERROR && got > 0)
            std::memcpy(&ProfileRec, &rec, got);
        DosClose(hf);
    }
    BeepFlag = ProfileRec.BeepFlag == 'Y';
    VioFlag = ProfileRec.VioFlag == 'Y';
}

void WaitForSemaphore(HMTX mutexSem) { DosRequestMutexSem(mutexSem, SEM_INDEFINITE_WAIT); }

void ClearSemaphore(HMTX mutexSem) { DosReleaseMutexSem(mutexSem); }

}  // namespace zqs
