#include "workers.h"

#include <algorithm>
#include <cstring>

#include "calendar.h"
#include "joblog.h"
#include "runner.h"
#include "runrecord.h"

namespace zqs {

namespace {

ClientNotifier NotifyClients = [] {};

constexpr std::uint32_t MIN_WAKE_MS = 1000;
// How often a worker tries again to save a queue file that is behind memory.
constexpr ULONG FILE_RETRY_MS = 1000;
constexpr std::uint32_t MAX_WAKE_MS = 172740u * 1000u;

// Finds the first job that may run, or hands the earliest wake delay to the
// timer. Queue lock held.
JobEntry* ScanQueue(JobQueue& q) {
    bool DelayedJobPresent = false;
    std::uint32_t bestDelay = 0;
    const LocalNow now = CurrentLocal();
    std::uint16_t len = 0;
    std::int32_t code = 0;
    for (JobEntry* e = q.RetrieveFirst(&len, &code);; e = q.RetrieveNext(e, &len, &code)) {
        const char status = GetJobStatus(e);
        if (status == zq::JOB_PENDING) return e;
        if (status == zq::JOB_DELAYED) {
            DelayedJobPresent = true;
            std::uint32_t delay = 0;
            if (CheckDelayedJob(e, now, &delay) == 0) return e;
            if (bestDelay == 0 || delay < bestDelay) bestDelay = delay;
        }
        if (status == 'c') break;
    }
    if (!DelayedJobPresent) q.DelayTimeCurrent = 0;
    if (bestDelay != 0) q.ResetDelayTimer(bestDelay);
    return nullptr;
}

// Runs one taken job; the queue lock is held on entry and on return.
void RunTakenJob(JobEntry* job, JobQueue& q) {
    job->Job().JobStatus = zq::JOB_ACTIVE;
    job->Job().JobPID = 0;
    job->Running = true;
    q.WorkerBusy = true;
    NotifyClients();
    ClearSemaphore(q.QueueLock());

    RunJob(job, q);

    WaitForSemaphore(q.QueueLock());
    if (GetJobRecurFlag(job) == zq::RECURRING_JOB) SubmitRecurJob(job, q);
    job->Running = false;
    q.RemoveCurEntry(job);
    // The end and the next copy in one rewrite. A run cannot be undone: when
    // the file cannot take its end, the queue waits until it can.
    q.SaveOrFallBehind();
    q.WorkerBusy = false;
    NotifyClients();
    std::lock_guard<std::mutex> guard(PriorityLock);
    DosSetPriority(PRTYS_PROCESS, PRTYC_TIMECRITICAL, PRIORITY_DELTA, 0);
}

}  // namespace

void SetClientNotifier(ClientNotifier notify) { NotifyClients = notify; }

char GetJobStatus(const JobEntry* entry) { return entry ? entry->Job().JobStatus : 'c'; }

char GetJobRecurFlag(const JobEntry* entry) { return entry ? entry->Job().SingleRecurFlag : 'c'; }

std::uint32_t WakeDelay(const zq::S_COMMANDS& job, const LocalNow& now) {
    char today[zq::DATE_SIZE];
    DateText(now, today);
    const bool isToday = zq::LeadingNumber(job.StartDate) == zq::LeadingNumber(today);
    const unsigned long hhmm = zq::LeadingNumber(job.StartTime);
    // Day + 1 carries over month and year ends.
    const std::int64_t target = zq::FirstLocalInstant(now.year, now.month, now.day + (isToday ? 0 : 1),
                                                      static_cast<int>(hhmm / 100), static_cast<int>(hhmm % 100));
    const double ms = static_cast<double>(target - InstantOf(now)) * 1000.0;
    if (ms < MIN_WAKE_MS) return MIN_WAKE_MS;
    if (ms > MAX_WAKE_MS) return MAX_WAKE_MS;
    return static_cast<std::uint32_t>(ms);
}

int CheckDelayedJob(JobEntry* entry, const LocalNow& now, std::uint32_t* delayMs) {
    zq::S_COMMANDS& job = entry->Job();
    if (!StartsLater(job, now)) {
        job.JobStatus = zq::JOB_PENDING;
        return 0;
    }
    *delayMs = WakeDelay(job, now);
    return 1;
}

void ProcessUserJobs(ULONG queueNumber) {
    JobQueue& q = Queues[static_cast<int>(queueNumber)];
    // No two runs of one job overlap: a job of this queue whose run a killed
    // service left going may be among the jobs restored.
    WaitForEarlierRun(static_cast<int>(queueNumber));
    for (;;) {
        DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, PRIORITY_DELTA, 0);
        // A file behind memory is tried again on a short timer as well.
        DosWaitEventSem(q.QEntryAvail(), q.FileBehind() ? FILE_RETRY_MS : SEM_INDEFINITE_WAIT);
        ULONG posts = 0;
        DosResetEventSem(q.QEntryAvail(), &posts);
        WaitForSemaphore(q.QueueLock());
        // No job starts while the last job's end is not in the file.
        while (q.CatchUpFile() && q.BeginOfQueue() && NotShutdown && q.QueueStatus() == zq::QUEUE_ACTIVE) {
            JobEntry* job = ScanQueue(q);
            if (!job) break;
            RunTakenJob(job, q);
        }
        ClearSemaphore(q.QueueLock());
        if (!NotShutdown) {
            DosPostEventSem(q.QEntryAvail());
            return;
        }
    }
}

void DelayTimerThread(ULONG queueNumber) {
    JobQueue& q = Queues[static_cast<int>(queueNumber)];
    {
        std::lock_guard<std::mutex> guard(PriorityLock);
        DosSetPriority(PRTYS_PROCESS, PRTYC_TIMECRITICAL, PRIORITY_DELTA, 0);
    }
    HTIMER timer = 0;
    while (NotShutdown) {
        ULONG posts = 0;
        DosResetEventSem(q.TimerSemaphore(), &posts);
        if (const std::uint32_t delay = q.DelayTimeCurrent.exchange(0); delay != 0) {
            if (timer) DosStopTimer(timer);
            timer = 0;
            q.DelayTimeOld = delay;
            DosAsyncTimer(delay, q.TimerSemaphore(), &timer);
        }
        DosWaitEventSem(q.TimerSemaphore(), SEM_INDEFINITE_WAIT);
        if (q.DelayTimeCurrent != 0) continue;  // a hand-over, not an expiry
        if (q.DelayTimeOld.exchange(0) != 0) {
            timer = 0;
            DosPostEventSem(q.QEntryAvail());
        }
    }
    if (timer) DosStopTimer(timer);
}

// ---- recurring jobs ----------------------------------------------------------------

int SubmitRecurJob(JobEntry* finished, JobQueue& q) {
    JobEntry* copy = NewEntry(finished->Lines);
    if (!copy) {
        TraceErrorDetails("SubmitRecurJob", nullptr, zq::ERR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    std::memcpy(copy->Records.get(), finished->Records.get(), finished->Size());
    zq::S_COMMANDS& job = copy->Job();
    job.JobID = DrawJobID();
    job.NextJobPtr = job.PrevJobPtr = 0;
    char next[zq::DATE_SIZE];
    zq::GetNewStartDate(finished->Job().StartDate, finished->Job().RecurPeriod, next);
    std::memcpy(job.StartDate, next, zq::DATE_SIZE);
    job.JobStatus = zq::JOB_DELAYED;
    // The copy joins the queue whose lock this worker holds, whatever its
    // QueueName says (a restored job may name another queue).
    q.InsertInSequence(copy);
    return 1;
}

}  // namespace zqs
