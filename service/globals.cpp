#include "globals.h"
#include "joblog.h"

#include <cstdio>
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
    // One of the product's own files: another user's link is not read, one
    // others could write is set aside (the profile is then as if missing),
    // and one others could only read is replaced by a private copy.
    if (std::FILE* f = OpenProductFile(FullProfileName, "rb")) {
        zq::PROFILE_REC rec{};
        // A short read keeps what it delivered over the earlier record, as a
        // plain read into the record would.
        const std::size_t got = std::fread(&rec, 1, sizeof rec, f);
        if (got > 0) std::memcpy(&ProfileRec, &rec, got);
        std::fclose(f);
    }
    BeepFlag = ProfileRec.BeepFlag == 'Y';
    VioFlag = ProfileRec.VioFlag == 'Y';
}

void WaitForSemaphore(HMTX mutexSem) { DosRequestMutexSem(mutexSem, SEM_INDEFINITE_WAIT); }

void ClearSemaphore(HMTX mutexSem) { DosReleaseMutexSem(mutexSem); }

}  // namespace zqs
