// Requests 8, 10 and 11: job and queue status changes.
#include <cstring>
#include <string_view>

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
    std::int32_t code = 0;     // -2 for a refusal, or the cancel signal's result
};

Change Refused(std::string_view message) { return {Outcome::Unchanged, message, zq::ZQE_JOB_ACTIVE}; }

// The change matrix: request letter against the job's present letter. A job
// its worker is running counts as active for everything but the cancel.
Change Decide(JobEntry& e, const zq::CHANGE_STATUS_CMD& cmd) {
    zq::S_COMMANDS& job = e.Job();
    const bool active = job.JobStatus == zq::JOB_ACTIVE || e.Running;
    const char now = job.JobStatus;
    switch (cmd.NewJobStatus) {
        case zq::JOB_CANCELLED:
            if (now == zq::JOB_ACTIVE) {
                Change c{Outcome::Changed, "... active job cancelled.", 0};
                // Only a program this service started for the job is signalled:
                // a restored job's stored id may by now name another process.
                if (e.StartedPID != 0)
                    c.code = static_cast<std::int32_t>(DosSendSignalException(e.StartedPID, XCPT_SIGNAL_INTR));
                job.JobStatus = zq::JOB_CANCELLED;
                return c;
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

std::int32_t MakeJobStatusChange(const zq::CHANGE_STATUS_CMD& cmd, JobEntry* e, JobQueue& q) {
    Change c = Decide(*e, cmd);
    // A job its worker is running is never removed or moved here.
    if (e->Running && (c.outcome == Outcome::Delete || c.outcome == Outcome::Resort)) c.outcome = Outcome::Changed;
    zq::S_COMMANDS saved;
    std::memcpy(&saved, &e->Job(), sizeof saved);
    if (c.outcome == Outcome::Delete) {
        q.RemoveCurEntry(e);
        q.WriteQueueToDisk();
    } else if (c.outcome == Outcome::Resort && cmd.JobID != 0) {
        RelinkQueueEntry(e, q);
        q.WriteQueueToDisk();
    }
    if (!c.message.empty()) AppendJobLogChange(c.outcome == Outcome::Delete ? saved : e->Job(), c.message);
    if (c.code != 0 && TraceOn)
        TraceErrorDetails("MakeJobStatusChange", c.outcome == Outcome::Delete ? &saved : &e->Job(), c.code);
    return c.code;
}

std::int32_t ChangeJobStatus(unsigned char* body, std::uint32_t) {
    std::int32_t ErrorCode = 0;
    zq::CHANGE_STATUS_CMD cmd;
    std::memcpy(&cmd, body, sizeof cmd);
    bool found = false;
    bool anyJob = false;
    for (JobQueue& q : Queues) {
        if (found) break;
        {
            SemLock lock(q.QueueLock());
            JobEntry* e = q.BeginOfQueue();
            while (e) {
                JobEntry* next = e->Next;  // a cancel may free e
                anyJob = true;
                if (cmd.JobID == 0) {
                    MakeJobStatusChange(cmd, e, q);
                } else if (e->Job().JobID == cmd.JobID) {
                    MakeJobStatusChange(cmd, e, q);
                    found = true;
                    break;
                }
                e = next;
            }
        }
        DosPostEventSem(q.QEntryAvail());
    }
    if (cmd.JobID == 0)
        ErrorCode = anyJob ? 0 : zq::ZQE_QUEUE_EMPTY;
    else
        ErrorCode = found ? 0 : zq::ERR_QUE_ELEMENT_NOT_EXIST;
    if (ErrorCode != 0) TraceErrorDetails("ChangeJobStatus", nullptr, ErrorCode);
    return ErrorCode;
}

std::int32_t ChangeQueueStatus(unsigned char* body, std::uint32_t) {
    zq::QUEUE_STATUS_CMD cmd;
    std::memcpy(&cmd, body, sizeof cmd);
    JobQueue& q = Queues[zq::QueueNumberOf(cmd.QueueName)];
    {
        SemLock lock(q.QueueLock());
        q.SetQueueStatus(cmd.NewQStatus);
        if (q.BeginOfQueue() && cmd.NewQStatus == zq::QUEUE_ACTIVE) DosPostEventSem(q.QEntryAvail());
        q.WriteQueueToDisk();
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
