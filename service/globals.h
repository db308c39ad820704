// The service's process-wide state: the three job queues and what the
// threads share besides.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os2.h"
#include "zqrecords.h"

namespace zqs {

inline constexpr int NUM_QUEUES = 3;

// One job in a queue: its records exactly as submitted, the job record first.
// The links live here, not in the record's 4-byte link fields, which cannot
// hold a pointer and always travel as 0.
struct JobEntry {
    JobEntry* Next = nullptr;
    JobEntry* Prev = nullptr;
    // Set by the queue's worker (under the queue lock) while it runs this job.
    bool Running = false;
    // PID of a program this service started for the job; 0 when none (a job
    // restored from a queue file keeps only the stored, stale JobPID).
    std::uint32_t StartedPID = 0;
    std::uint16_t Lines = 0;
    std::unique_ptr<unsigned char[]> Records;

    zq::S_COMMANDS& Job() { return *reinterpret_cast<zq::S_COMMANDS*>(Records.get()); }
    const zq::S_COMMANDS& Job() const { return *reinterpret_cast<const zq::S_COMMANDS*>(Records.get()); }
    unsigned char* Record(std::size_t i) { return Records.get() + i * zq::RECORD_SIZE; }
    std::size_t Size() const { return std::size_t{Lines} * zq::RECORD_SIZE; }
};

// One job queue: its list, its lock, its status letter and its file, and the
// semaphores of its worker and timer. The list operations change memory only
// and are called with the queue's lock held (or by the start-up restore);
// WriteQueueToDisk saves the file, the explicit step after each change.
class JobQueue {
public:
    JobEntry* BeginOfQueue = nullptr;
    char QueueStatus = zq::QUEUE_ACTIVE;
    char QueueName[zq::QUEUE_NAME_SIZE] = {};  // "QUEUE-n" and its NUL
    std::string QFilename;           // product directory + "\ZQQUEUEn.DAT"
    HMTX QueueLock = 0;              // "\SEM32\LOCKn"
    HEV QEntryAvail = 0;             // "\SEM32\QUEUEn"
    HEV TimerSemaphore = 0;          // "\SEM32\TIMERn"
    std::atomic<std::uint32_t> DelayTimeCurrent{0};
    std::atomic<std::uint32_t> DelayTimeOld{0};
    // True while the worker runs a job of this queue (the stop is refused then).
    std::atomic<bool> WorkerBusy{false};

    // Insertion rules: a pending job after the last pending one; a delayed or
    // held job by its start (held jobs last).
    bool InsertAfterLastPend(JobEntry* NewEntryPtr);
    bool InsertInSequence(JobEntry* NewEntryPtr);
    bool InsertAtHead(JobEntry* NewEntryPtr);
    // After CurEntryPtr, the last entry (at the head when it is null).
    bool InsertAtTail(JobEntry* NewEntryPtr, JobEntry* CurEntryPtr);
    bool InsertInMiddle(JobEntry* NewEntryPtr, JobEntry* PrevEntryPtr);
    JobEntry* RetrieveFirst(std::uint16_t* QEntryLenPtr, std::int32_t* ErrorCodePtr);
    // Unlinks and frees an entry; returns the new first entry.
    JobEntry* RemoveCurEntry(JobEntry* CurEntryPtr);
    // Unlinks an entry without freeing it (the re-sort of a status change).
    void UnlinkEntry(JobEntry* entry);
    // The last entry, or null.
    JobEntry* LastEntry();

    // Rewrites the file from memory (lock held). 0 when the file now holds
    // the queue, else the code of the failure, after which the file keeps
    // its previous content.
    APIRET WriteQueueToDisk();

private:
    bool InsertBefore(JobEntry* e, JobEntry* at);
    // The file's image, kept between rewrites (under the lock), so the
    // rewrite of a long queue neither grows a buffer step by step nor
    // touches fresh pages each time.
    std::vector<unsigned char> image_;
};

// The three queues, numbered 1..3 as requests, files and semaphores name them.
class QueueSet {
public:
    JobQueue& operator[](int QueueNumber) { return queues_[QueueNumber - 1]; }

private:
    JobQueue queues_[NUM_QUEUES];
};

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
