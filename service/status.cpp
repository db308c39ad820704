// Requests 8, 10 and 11: job and queue status changes.
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "joblog.h"
#include "queues.h"
#include "requests.h"

namespace zqs {

namespace {

// What one change did to a job.
enum class Outcome { Unchanged, Changed, Resort, Delete };

struct Change {
    Outcome outcome = Outcome::Unchanged;
    std::string_view message;  // empty: no log entry
    std::int32_t code = 0;     // -2 for a refusal
    bool interrupt = false;    // the running program is to get the cancel's signal
};

Change Refused(std::string_view message) { return {Outcome::Unchanged, message, zq::ZQE_JOB_ACTIVE}; }

// The change matrix: request letter against the job's present letter. A job
// its worker is running counts as active for everything but the cancel. It
// alters the record only; the cancel's signal waits until the change is saved.
Change Decide(JobEntry& e, const zq::CHANGE_STATUS_CMD& cmd) {
    zq::S_COMMANDS& job = e.Job();
    const bool active = job.JobStatus == zq::JOB_ACTIVE || e.Running;
    const char now = job.JobStatus;
    switch (cmd.NewJobStatus) {
        case zq::JOB_CANCELLED:
            if (now == zq::JOB_ACTIVE) {
                job.JobStatus = zq::JOB_CANCELLED;
                // Only a program this service started for the job is signalled:
                // a restored job's stored id may by now name another process.
                return {Outcome::Changed, "... active job cancelled.", 0, e.StartedPID != 0};
            }
            if (now == zq::JOB_CANCELLED) return {Outcome::Unchanged, "... job previously cancelled.", 0};
            if (e.Running) return {Outcome::Unchanged, "... job previously cancelled.", 0};
            return {Outcome::Delete, "... job deleted from queue.", 0};
        case zq::JOB_RELEASE:
            if (active) return Refused("... job already active.");
            if (now == zq::JOB_HELD) {
                job.JobStatus = job.PrevJobStatus;
                return {Outcome::Resort, "... status changed from hold to released.", 0};
            }
            return {Outcome::Resort, "... status changed to released.", 0};
        case zq::JOB_HELD:
            if (active) return Refused("... job active status not changed to hold.");
            if (now == zq::JOB_HELD) return {Outcome::Unchanged, "... status already hold, not changed.", 0};
            job.PrevJobStatus = now;
            job.JobStatus = zq::JOB_HELD;
            return {Outcome::Resort,
                    now == zq::JOB_DELAYED ? "... status changed from delayed to hold." : "... status changed to hold.",
                    0};
        case zq::JOB_DELAYED:
            if (active) return Refused("... job already active status not changed to delayed.");
            std::memcpy(job.StartDate, cmd.StartDate, zq::DATE_SIZE);
            std::memcpy(job.StartTime, cmd.StartTime, zq::TIME_SIZE);
            job.JobStatus = zq::JOB_DELAYED;
            return {Outcome::Resort, "... status changed to delayed.", 0};
        case zq::JOB_PENDING:
            if (active) return Refused("... job already active, status not changed to pending.");
            if (now == zq::JOB_DELAYED) {
                std::memset(job.StartDate, 0, zq::DATE_SIZE);
                std::memset(job.StartTime, 0, zq::TIME_SIZE);
            }
            job.JobStatus = zq::JOB_PENDING;
            return {Outcome::Resort, "... status changed to pending.", 0};
        default:
            return {};
    }
}

// A change made, kept until it is saved: its log entry, its trace and the
// program its cancel interrupts.
struct Made {
    zq::S_COMMANDS job;  // as changed; as it was for a deletion
    std::string_view message;
    std::int32_t code;
    std::uint32_t interruptPid;
};

}  // namespace

// Moves a changed job to where its new letter sorts it.
static void RelinkQueueEntry(JobEntry* e, JobQueue& q) {
    q.UnlinkEntry(e);
    zq::S_COMMANDS& job = e->Job();
    switch (job.JobStatus) {
        case zq::JOB_PENDING: q.InsertAfterLastPend(e); break;
        case zq::JOB_DELAYED:
            FillEmptyStart(job);
            q.InsertInSequence(e);
            break;
        default: q.InsertAtTail(e, q.LastEntry()); break;
    }
}

// Request 8 within one queue, its lock held: alters memory for the job
// `only`, or for every job of the queue when it is null, through `change`
// (unsaved); what was made is kept in `made` for Announce.
static APIRET AlterJobsOfQueue(const zq::CHANGE_STATUS_CMD& cmd, JobQueue& q, JobEntry* only, QueueChange& change,
                               std::vector<Made>& made) {
    return change.Apply([&](QueueChange& ch) {
        bool altered = false;
        JobEntry* next = nullptr;
        for (JobEntry* e = only ? only : q.BeginOfQueue(); e; e = next) {
            next = only ? nullptr : e->Next;  // a cancel takes e out
            ch.Keep(e);
            Change c = Decide(*e, cmd);
            // A job its worker is running is never removed or moved here.
            if (e->Running && (c.outcome == Outcome::Delete || c.outcome == Outcome::Resort))
                c.outcome = Outcome::Changed;
            made.push_back({e->Job(), c.message, c.code, c.interrupt ? e->StartedPID : 0});
            // A change of every job changes letters in place.
            if (c.outcome == Outcome::Delete)
                ch.Remove(e);
            else if (c.outcome == Outcome::Resort && cmd.JobID != 0)
                RelinkQueueEntry(e, q);
            altered = altered || c.outcome != Outcome::Unchanged;
        }
        return altered;
    });
}

// Once the files hold the changes: their signals, log entries and traces.
// *changeCode is the (last) change's own code.
static void Announce(std::vector<Made>& made, std::int32_t* changeCode) {
    for (Made& m : made) {
        if (m.interruptPid != 0)
            m.code = static_cast<std::int32_t>(DosSendSignalException(m.interruptPid, XCPT_SIGNAL_INTR));
        if (!m.message.empty()) AppendJobLogChange(m.job, m.message);
        if (m.code != 0 && TraceOn) TraceErrorDetails("MakeJobStatusChange", &m.job, m.code);
        *changeCode = m.code;
    }
}

// Request 8 for one job, its queue's lock held, made and saved whole. Only
// once the file holds it are its signal sent and its log entry written; when
// it cannot be saved nothing changed and the file's code is answered.
static APIRET ChangeOneJob(const zq::CHANGE_STATUS_CMD& cmd, JobQueue& q, JobEntry* job, std::int32_t* changeCode) {
    std::vector<Made> made;
    QueueChange change(q);
    APIRET rc = AlterJobsOfQueue(cmd, q, job, change, made);
    if (rc == NO_ERROR) {
        QueueChange* changes[] = {&change};
        rc = QueueChange::SaveTogether(changes, 1);
    }
    if (rc != NO_ERROR) {
        TraceErrorDetails("MakeJobStatusChange", &job->Job(), static_cast<std::int32_t>(rc));
        return rc;
    }
    Announce(made, changeCode);
    return NO_ERROR;
}

// Request 8 for every job (JobID 0): one change over the three queues, with
// their locks held together (in the order 1, 2, 3), saved in all their files
// or in none, so a refusal leaves no queue changed.
static APIRET ChangeEveryJob(const zq::CHANGE_STATUS_CMD& cmd, bool* anyJob) {
    SemLock lock1(Queues[1].QueueLock()), lock2(Queues[2].QueueLock()), lock3(Queues[3].QueueLock());
    std::vector<Made> made;
    std::optional<QueueChange> changes[NUM_QUEUES];
    QueueChange* all[NUM_QUEUES] = {};
    std::size_t count = 0;
    APIRET rc = NO_ERROR;
    for (JobQueue& q : Queues) {
        if (!q.BeginOfQueue()) continue;
        *anyJob = true;
        QueueChange& change = changes[count].emplace(q);
        all[count++] = &change;
        rc = AlterJobsOfQueue(cmd, q, nullptr, change, made);
        if (rc != NO_ERROR) break;
    }
    if (rc == NO_ERROR) rc = QueueChange::SaveTogether(all, count);
    // A queue altered before a failure is put back by its QueueChange.
    if (rc != NO_ERROR) {
        TraceErrorDetails("MakeJobStatusChange", nullptr, static_cast<std::int32_t>(rc));
        return rc;
    }
    std::int32_t changeCode = 0;
    Announce(made, &changeCode);
    return NO_ERROR;
}

std::int32_t MakeJobStatusChange(const zq::CHANGE_STATUS_CMD& cmd, JobEntry* e, JobQueue& q) {
    std::int32_t code = 0;
    const APIRET rc = ChangeOneJob(cmd, q, e, &code);
    return rc != NO_ERROR ? static_cast<std::int32_t>(rc) : code;
}

// Request 8 for the job cmd.JobID, in whichever queue holds it: its code.
static std::int32_t ChangeJobByID(const zq::CHANGE_STATUS_CMD& cmd) {
    bool found = false;
    APIRET fileError = NO_ERROR;
    for (JobQueue& q : Queues) {
        {
            SemLock lock(q.QueueLock());
            std::int32_t changeCode = 0;
            for (JobEntry* e = q.BeginOfQueue(); e && !found; e = e->Next) {
                if (e->Job().JobID != cmd.JobID) continue;
                found = true;
                fileError = ChangeOneJob(cmd, q, e, &changeCode);
            }
        }
        DosPostEventSem(q.QEntryAvail());
        if (found) break;
    }
    if (fileError != NO_ERROR) return static_cast<std::int32_t>(fileError);
    return found ? 0 : zq::ERR_QUE_ELEMENT_NOT_EXIST;
}

std::int32_t ChangeJobStatus(unsigned char* body, std::uint32_t) {
    zq::CHANGE_STATUS_CMD cmd;
    std::memcpy(&cmd, body, sizeof cmd);
    std::int32_t ErrorCode = 0;
    if (cmd.JobID == 0) {
        bool anyJob = false;
        const APIRET fileError = ChangeEveryJob(cmd, &anyJob);
        for (JobQueue& q : Queues) DosPostEventSem(q.QEntryAvail());
        if (fileError != NO_ERROR)
            ErrorCode = static_cast<std::int32_t>(fileError);
        else if (!anyJob)
            ErrorCode = zq::ZQE_QUEUE_EMPTY;
    } else {
        ErrorCode = ChangeJobByID(cmd);
    }
    if (ErrorCode != 0) TraceErrorDetails("ChangeJobStatus", nullptr, ErrorCode);
    return ErrorCode;
}

std::int32_t ChangeQueueStatus(unsigned char* body, std::uint32_t) {
    zq::QUEUE_STATUS_CMD cmd;
    std::memcpy(&cmd, body, sizeof cmd);
    JobQueue& q = Queues[zq::QueueNumberOf(cmd.QueueName)];
    APIRET rc = NO_ERROR;
    {
        SemLock lock(q.QueueLock());
        // Saved also when the letter stays as it was.
        QueueChange change(q);
        rc = change.Make([&](QueueChange&) {
            q.SetQueueStatus(cmd.NewQStatus);
            return true;
        });
        if (rc == NO_ERROR && q.BeginOfQueue() && cmd.NewQStatus == zq::QUEUE_ACTIVE) DosPostEventSem(q.QEntryAvail());
    }
    if (rc != NO_ERROR) {
        TraceErrorDetails("ChangeQueueStatus", nullptr, static_cast<std::int32_t>(rc));
        return static_cast<std::int32_t>(rc);
    }
    AppendJobLogQueueStatus(q.Number(), cmd.NewQStatus == zq::QUEUE_ACTIVE);
    return 0;
}

std::int32_t GetQueueStatus(unsigned char* body, std::uint32_t) {
    zq::QUEUE_STATUS_CMD cmd;
    std::memcpy(&cmd, body, sizeof cmd);
    const JobQueue& q = Queues[zq::QueueNumberOf(cmd.QueueName)];
    body[offsetof(zq::QUEUE_STATUS_CMD, CurQStatus)] = static_cast<unsigned char>(q.QueueStatus());
    return 0;
}

}  // namespace zqs
