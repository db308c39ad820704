#include "workers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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

// How often a worker looks whether an earlier service's run has ended.
constexpr ULONG EARLIER_RUN_POLL_MS = 200;

// The end of a job's run, however it ended: its next copy when it recurs,
// the job out of its queue, the end saved, and the run's note forgotten once
// the file holds the end (unless the note still serves another job's run).
// Queue lock held (or start-up, single-threaded).
void EndOfRun(JobEntry* job, JobQueue& q, bool forgetNote = true) {
    if (GetJobRecurFlag(job) == zq::RECURRING_JOB) SubmitRecurJob(job, q);
    job->Running = false;
    q.RemoveCurEntry(job);
    // The end and the next copy in one rewrite. A run cannot be undone: when
    // the file cannot take its end, the queue waits until it can.
    q.SaveOrFallBehind();
    if (q.FileBehind() || !forgetNote) return;
    TestKillAt("saved");
    ForgetRun(q.Number());
}

// A job an earlier service ran, and whose end it did not see.
void EndedWhileDown(JobEntry* job, JobQueue& q, bool forgetNote = true) {
    AppendJobLogChange(job->Job(), "... ended while ZORQUEL was down, result unknown.");
    EndOfRun(job, q, forgetNote);
}

// A job an earlier service began but never let go: nothing of it ran, so it
// runs again, once (its new run replaces the note).
void RunAgain(JobEntry* job, std::string_view why) {
    AppendJobLogChange(job->Job(), why);
    job->Job().JobStatus = zq::JOB_PENDING;
}

constexpr const char* kNotLetGo = "... run cut short before its program started, runs again.";

// Notes the run, then marks the job active in memory and in its file, all
// before anything of it runs. False, with the job as it was, when either
// cannot be written; the queue then tries again. Queue lock held.
bool BeginRun(JobEntry* job, JobQueue& q) {
    RunNote note;
    note.JobID = job->Job().JobID;
    note.ExecuteTime = static_cast<std::int32_t>(std::time(nullptr));
    note.Boot = os2::BootId();
    // A mark left from an earlier run would count this one as let go.
    std::string failed = "Release mark " + ReleaseMarkPath(q.Number());
    APIRET rc = ClearReleaseMark(q.Number());
    if (rc == NO_ERROR) {
        failed = "Run note " + RunNotePath(q.Number());
        rc = NoteRun(q.Number(), note);
    }
    if (rc == NO_ERROR) {
        TestKillAt("note");
        failed = "Queue file";
        QueueChange change(q);
        rc = change.Make([&](QueueChange& ch) {
            ch.Keep(job);
            job->Job().JobStatus = zq::JOB_ACTIVE;
            job->Job().JobPID = 0;
            job->Job().ExecuteTime = note.ExecuteTime;
            return true;
        });
        if (rc != NO_ERROR) ForgetRun(q.Number());
    }
    if (rc != NO_ERROR) {
        q.StartRefused(rc, failed);
        return false;
    }
    TestKillAt("active");
    q.StartAllowed();
    return true;
}

// Runs one job BeginRun began; the queue lock is held on entry and on return.
void RunTakenJob(JobEntry* job, JobQueue& q) {
    job->Running = true;
    q.WorkerBusy = true;
    NotifyClients();
    ClearSemaphore(q.QueueLock());

    RunJob(job, q);
    TestKillAt("ended");

    WaitForSemaphore(q.QueueLock());
    EndOfRun(job, q);
    q.WorkerBusy = false;
    NotifyClients();
    std::lock_guard<std::mutex> guard(PriorityLock);
    DosSetPriority(PRTYS_PROCESS, PRTYC_TIMECRITICAL, PRIORITY_DELTA, 0);
}

// The run of an earlier service whose programs still ran at start-up: the
// queue starts nothing until they have ended (a cancel, then or now, ends
// them as a cancel does), then the job is counted as ended, unless what ran
// was only its held program, never let go: then it runs again. It stays
// listed active meanwhile, as it is, and refuses the stop like any run.
void FinishEarlierRun(JobQueue& q) {
    JobEntry* job = nullptr;
    {
        SemLock lock(q.QueueLock());
        job = q.CutRun;
    }
    if (!job) return;
    q.WorkerBusy = true;
    bool endSent = false;
    while (os2::GroupRunning(q.CutNote.Group)) {
        if (!NotShutdown) return;  // a failed start: the note stays for the next
        bool cancelled = false;
        {
            SemLock lock(q.QueueLock());
            cancelled = job->Job().JobStatus == zq::JOB_CANCELLED;
        }
        if (cancelled && !endSent) {
            DosKillProcess(DKP_PROCESSTREE, q.CutNote.Group.group);
            endSent = true;
            continue;
        }
        DosSleep(EARLIER_RUN_POLL_MS);
    }
    {
        SemLock lock(q.QueueLock());
        q.CutRun = nullptr;
        // The group has gone, so the release mark is final.
        if (job->Job().JobStatus == zq::JOB_ACTIVE && !RunReleased(q.Number())) {
            job->Running = false;
            RunAgain(job, kNotLetGo);
            q.SaveOrFallBehind();
        } else {
            EndedWhileDown(job, q);
        }
        q.WorkerBusy = false;
    }
    DosPostEventSem(q.QEntryAvail());
    NotifyClients();
}

// An earlier run the note cannot tell (unreadable, or of another run) for
// jobs the file holds active: their programs may still run, so they count
// as ended and the queue is held until the user releases it.
void HoldForUnknownRun(JobQueue& q, const std::vector<JobEntry*>& stored, NoteFound found) {
    for (JobEntry* e : stored) {
        const std::string why = found == NoteFound::Unreadable ? " cannot be read" : " is of another run";
        AppendJobLogQueueLine(q.Number(), "Run note " + RunNotePath(q.Number()) + why + ": job " +
                                              std::to_string(e->Job().JobID) + " " + zq::FieldText(e->Job().JobName) +
                                              " may still run; queue held until released.");
    }
    q.SetQueueStatus(zq::QUEUE_HELD);
    for (JobEntry* e : stored) EndedWhileDown(e, q);
}

}  // namespace

void SettleEarlierRuns() {
    const std::string boot = os2::BootId();
    for (JobQueue& q : Queues) {
        // The jobs the file holds as running, and the one the note names by
        // its start stamp (saved with the job, kept through renumbering).
        RunNote note;
        const NoteFound found = ReadRunNote(q.Number(), note);
        std::vector<JobEntry*> stored;
        JobEntry* noted = nullptr;
        for (JobEntry* e = q.BeginOfQueue(); e; e = e->Next) {
            const char status = e->Job().JobStatus;
            if (status != zq::JOB_ACTIVE && status != zq::JOB_CANCELLED) continue;
            stored.push_back(e);
            if (found == NoteFound::Read && !noted && e->Job().ExecuteTime == note.ExecuteTime) noted = e;
        }
        if (!stored.empty() && !noted && found != NoteFound::None) {
            HoldForUnknownRun(q, stored, found);
            continue;
        }
        JobEntry* stillRunning = nullptr;
        bool cut = false;
        for (JobEntry* e : stored) {
            const bool active = e->Job().JobStatus == zq::JOB_ACTIVE;
            const bool sameBoot = e == noted && note.Boot == boot;
            const bool programStarted = e == noted && note.Group.group != 0;
            if (e == noted && active && (!sameBoot || !programStarted)) {
                // No program of the run can still be running or have run on
                // this boot: the run was cut short and the job runs again.
                RunAgain(e, sameBoot ? kNotLetGo : "... run cut short by a system restart, runs again.");
                cut = true;
            } else if (sameBoot && programStarted && os2::GroupRunning(note.Group)) {
                AppendJobLogChange(e->Job(), "... still running from before the restart; waiting for its process "
                                             "group " + std::to_string(note.Group.group) + " to end.");
                e->Running = true;  // its worker waits for it (FinishEarlierRun)
                stillRunning = e;
            } else if (sameBoot && active && !RunReleased(q.Number())) {
                // Its program was held and never let go; it ended with the service.
                RunAgain(e, kNotLetGo);
                cut = true;
            } else {
                // Nothing of it runs any more, or nothing is known of its run
                // (a file an older service wrote): it is not started again.
                // The note may still serve the run waited for.
                EndedWhileDown(e, q, false);
            }
        }
        q.CutRun = stillRunning;
        q.CutNote = note;
        if (cut) q.SaveOrFallBehind();
        if (!stillRunning && !q.FileBehind()) ForgetRun(q.Number());
    }
}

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
    // No two runs of one job overlap: a run an earlier service left going
    // ends before this queue starts anything.
    FinishEarlierRun(q);
    for (;;) {
        DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, PRIORITY_DELTA, 0);
        // A file behind memory, or a run not noted, is tried again on a short timer as well.
        DosWaitEventSem(q.QEntryAvail(), q.FileBehind() || q.StartHeld() ? FILE_RETRY_MS : SEM_INDEFINITE_WAIT);
        ULONG posts = 0;
        DosResetEventSem(q.QEntryAvail(), &posts);
        WaitForSemaphore(q.QueueLock());
        // No job starts while the last job's end is not in the file.
        while (q.CatchUpFile() && q.BeginOfQueue() && NotShutdown && q.QueueStatus() == zq::QUEUE_ACTIVE) {
            JobEntry* job = ScanQueue(q);
            if (!job || !BeginRun(job, q)) break;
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
