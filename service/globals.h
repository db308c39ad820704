// The service's process-wide state: the three job queues and what the
// threads share besides.
#pragma once

#include <atomic>
#include <string>

#include "jobqueue.h"
#include "os2.h"

namespace zqs {

// The three job queues.
extern QueueSet Queues;

extern std::atomic<bool> NotShutdown;
extern std::string ProductDir;       // as given on the command line
extern std::string LogFilename;
extern std::string FullProfileName;
extern std::string TraceFilename;
extern std::atomic<bool> TraceOn;

extern std::atomic<bool> BeepFlag;
extern std::atomic<bool> VioFlag;

extern HMTX TraceFileLock;
extern HMTX LogLock;
extern HMTX ScreenLock;
extern HEV JobTermQSem;
// Set after the workers start (the start-up order), read by them at job end.
extern std::atomic<HQUEUE> JobTermQHandle;

extern PVOID SharedMemBase;          // the 64 KB block
extern ULONG SharedMemToken;         // its token, answered to request 1

// Reads the profile; keeps the previous record when it cannot be read.
void ReadQORProfile();

// Lock helpers: every lock of the service is taken through these.
void WaitForSemaphore(HMTX mutexSem);
void ClearSemaphore(HMTX mutexSem);

// RAII form of the pair above.
class SemLock {
public:
    explicit SemLock(HMTX m) : m_(m) { WaitForSemaphore(m_); }
    ~SemLock() { ClearSemaphore(m_); }
    SemLock(const SemLock&) = delete;
    SemLock& operator=(const SemLock&) = delete;

private:
    HMTX m_;
};

}  // namespace zqs
