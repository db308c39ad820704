// A job queue as one object: its entries, list, lock, status letter, file
// and the semaphores of its worker and timer; and the set of the three.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os2.h"
#include "runrecord.h"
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
    // True when the job's name, its command file (C) or the command
    // processor's input (I) holds a control character: shown in the job log
    // or a listing, one would end a line early and let the rest pass for
    // lines of their own, or steer the terminal that shows it.
    bool HoldsControlText() const;
};

// One job queue: its list, its lock, its status letter and its file, and the
// semaphores of its worker and timer. The list operations change memory only
// and are called with the queue's lock held (or by the start-up restore);
// WriteQueueToDisk saves the file, the explicit step after each change.
class JobQueue {
public:
    explicit JobQueue(int number);
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    int Number() const { return number_; }
    const char* QueueName() const { return QueueName_; }  // "QUEUE-n"
    const std::string& QFilename() const { return QFilename_; }
    // The first entry, or null; the list is walked through the entries' links.
    JobEntry* BeginOfQueue() const { return BeginOfQueue_; }
    // 'A' active or 'H' held; changed under the lock, restored from the file.
    char QueueStatus() const { return QueueStatus_; }
    void SetQueueStatus(char status) { QueueStatus_ = status; }

    // Start-up: the file lies in the product directory, "<dir>\ZQQUEUEn.DAT".
    void UseProductDir(const std::string& dir);
    // Its named semaphores: the lock "\SEM32\LOCKn" (made by CreateLocks with
    // the service's other locks, before start-up writes the log or trace);
    // then "\SEM32\QUEUEn", posted when the queue holds jobs, and
    // "\SEM32\TIMERn". Each answers 0 or the code of failure.
    APIRET CreateLock();
    APIRET CreateEntrySemaphore();
    APIRET CreateTimerSemaphore();
    // Only once the job threads ended (see CloseNamedSemaphores).
    void CloseSemaphores();
    HMTX QueueLock() const { return QueueLock_; }
    HEV QEntryAvail() const { return QEntryAvail_; }
    HEV TimerSemaphore() const { return TimerSemaphore_; }

    // Hands a wake delay (milliseconds) to the queue's timer thread.
    void ResetDelayTimer(std::uint32_t NewDelayTime);

    // Insertion rules: a pending job after the last pending one; a delayed or
    // held job by its start (held jobs last).
    bool InsertAfterLastPend(JobEntry* NewEntryPtr);
    bool InsertInSequence(JobEntry* NewEntryPtr);
    // A new job (submitted or restored): the rule above that its letter picks.
    bool InsertByStatus(JobEntry* NewEntryPtr);
    bool InsertAtHead(JobEntry* NewEntryPtr);
    // After CurEntryPtr, the last entry (at the head when it is null).
    bool InsertAtTail(JobEntry* NewEntryPtr, JobEntry* CurEntryPtr);
    bool InsertInMiddle(JobEntry* NewEntryPtr, JobEntry* PrevEntryPtr);
    JobEntry* RetrieveFirst(std::uint16_t* QEntryLenPtr, std::int32_t* ErrorCodePtr);
    // The entry after CurEntryPtr, or null with ERR_QUE_PREV_AT_END past the end.
    JobEntry* RetrieveNext(JobEntry* CurEntryPtr, std::uint16_t* QEntryLenPtr, std::int32_t* ErrorCodePtr);
    // Unlinks and frees an entry; returns the new first entry.
    JobEntry* RemoveCurEntry(JobEntry* CurEntryPtr);
    // Unlinks an entry without freeing it (the re-sort of a status change).
    void UnlinkEntry(JobEntry* entry);
    // The last entry, or null.
    JobEntry* LastEntry();

    // Rewrites the file from memory (lock held). 0 when the file now holds
    // the queue, else the code of the failure, after which the file keeps
    // its previous content. Changes a client asks for go through
    // QueueChange, which undoes them when this fails.
    APIRET WriteQueueToDisk();
    // The two halves of WriteQueueToDisk, for a change over several queues:
    // the new file written beside the old one, then, once every queue's is,
    // QueueFileWritten after it was put in place.
    APIRET StageQueueFile(os2::StagedFile& staged);
    // The content StageQueueFile last wrote.
    const std::vector<unsigned char>& StagedImage() const { return image_; }
    void QueueFileWritten();
    // After a change that cannot be undone (a job's end): saves the file, or
    // marks it behind memory. A queue whose file is behind starts no job, so
    // no job whose end is not saved can run again after a restart.
    void SaveOrFallBehind();
    // True when the file holds the queue as memory has it; a file behind
    // memory is saved first (lock held).
    bool CatchUpFile();
    bool FileBehind() const { return FileBehind_; }
    // A job's run could not be noted (its note or this file not written):
    // the worker tries again on a short timer, and the failure is logged
    // once, as a file behind memory is.
    // `what` names what could not be written ("Queue file", or the note).
    void StartRefused(APIRET rc, std::string_view what = "Queue file");
    void StartAllowed();
    bool StartHeld() const { return StartHeld_; }

    // Set by the start-up settling of earlier runs: the job whose run the
    // note of an earlier service names and whose programs still run (null:
    // none), and that note.
    JobEntry* CutRun = nullptr;
    RunNote CutNote;

    // What the start-up restore found in the file.
    enum class Restored { Ok, NoMemory, NotAFile };
    // Rebuilds the list from the file (the start-up restore of
    // QueueSet::ReadQueueFromDisk).
    Restored RestoreFromFile();
    // The same from a file's content held in memory (a change record's) that
    // the file itself could not take: the file counts as behind memory.
    Restored RestoreFromContent(std::vector<unsigned char>& content);

    // The timer hand-over: a delay handed over and not yet taken, and the
    // delay the running timer was started with.
    std::atomic<std::uint32_t> DelayTimeCurrent{0};
    std::atomic<std::uint32_t> DelayTimeOld{0};
    // True while the worker runs a job of this queue (the stop is refused then).
    std::atomic<bool> WorkerBusy{false};

private:
    bool InsertBefore(JobEntry* e, JobEntry* at);
    Restored RestoreFrom(std::FILE* f);  // closes f

    const int number_;
    JobEntry* BeginOfQueue_ = nullptr;
    char QueueStatus_ = zq::QUEUE_ACTIVE;
    char QueueName_[zq::QUEUE_NAME_SIZE] = {};
    std::string QFilename_;
    HMTX QueueLock_ = 0;
    HEV QEntryAvail_ = 0;
    HEV TimerSemaphore_ = 0;
    // The file's image, kept between rewrites (under the lock), so the
    // rewrite of a long queue neither grows a buffer step by step nor
    // touches fresh pages each time.
    std::vector<unsigned char> image_;
    // Memory holds a change the file does not (read by the worker's wait
    // without the lock, to choose its retry timer).
    std::atomic<bool> FileBehind_{false};
    std::atomic<bool> StartHeld_{false};
    std::string StartHeldBy_;  // what StartRefused named (lock held)
};

// A change of one queue that is made whole or not at all, its lock held:
// what it alters in memory is saved with the queue's file, and when the file
// cannot be rewritten memory is put back as it was, so nothing answered as
// done is lost at a restart. Every change a client asks for goes through it.
class QueueChange {
public:
    explicit QueueChange(JobQueue& queue);
    ~QueueChange();
    QueueChange(const QueueChange&) = delete;
    QueueChange& operator=(const QueueChange&) = delete;

    // Runs `alter`, which alters the queue through the queue's operations
    // and the two calls below and returns whether it altered anything; then
    // saves the file. 0 when saved (or nothing altered); otherwise memory is
    // as before `alter` and the answer is the file's code, or 8 when memory
    // ran out. Entries `alter` inserted are out of the queue again then, and
    // still the caller's.
    template <class Alter>
    APIRET Make(Alter alter) {
        const APIRET rc = Apply(alter);
        if (rc != NO_ERROR || !altered_) return rc;
        return Save();
    }

    // A change over several queues, each with its QueueChange and every
    // lock held: Apply alters each queue's memory (as Make does, unsaved),
    // then SaveTogether saves them in all files or in none. Every new file
    // is written first; only when all are written are they put in place;
    // when one cannot be written, memory of every queue is put back.
    template <class Alter>
    APIRET Apply(Alter alter) {
        if (!ready_) return ERROR_NOT_ENOUGH_MEMORY;
        try {
            altered_ = alter(*this);
        } catch (const std::bad_alloc&) {
            Restore();
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        if (!altered_) done_ = true;
        return NO_ERROR;
    }
    static APIRET SaveTogether(QueueChange* const* changes, std::size_t count);

    // Before an entry's job record is altered (its letters, its start).
    void Keep(JobEntry* entry);
    // Takes an entry out of the queue; it is freed once the change is saved.
    void Remove(JobEntry* entry);

private:
    APIRET Save();
    void Restore();
    // After the file holds the change: what it removed is freed.
    void Done();

    JobQueue& q_;
    char status_;
    bool ready_ = true;
    bool done_ = false;
    bool altered_ = false;
    std::vector<JobEntry*> order_;
    std::vector<std::pair<JobEntry*, zq::S_COMMANDS>> records_;
    std::vector<JobEntry*> removed_;
};

// The three queues, numbered 1..3 as requests, files and semaphores name them.
class QueueSet {
public:
    JobQueue& operator[](int QueueNumber) { return queues_[QueueNumber - 1]; }
    JobQueue* begin() { return queues_; }
    JobQueue* end() { return queues_ + NUM_QUEUES; }

    // Rebuilds the three queues from their files, which it leaves as they
    // are; start-up only, single-threaded. A rewrite's temporary file that a
    // killed service left is removed first. False when a queue file is there
    // but is no file (a FIFO, a directory): the service must not start, as
    // its first rewrite would put an empty queue in its place.
    bool ReadQueueFromDisk();

private:
    JobQueue queues_[NUM_QUEUES]{JobQueue(1), JobQueue(2), JobQueue(3)};
};

}  // namespace zqs
