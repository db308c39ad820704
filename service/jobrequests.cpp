// Requests 3 to 6: submitting a job, reading a job, the job list.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "joblog.h"
#include "queues.h"
#include "requests.h"

namespace zqs {

// ---- request 3 ---------------------------------------------------------------------

std::uint32_t SubmitBodySize(const unsigned char* body, std::uint32_t room) {
    // An answer of 0 means the room does not hold even a job record; any other answer lies between
    // one job record and the room.
    if (room < sizeof(zq::S_COMMANDS)) return 0;
    zq::S_COMMANDS job;
    std::memcpy(&job, body, sizeof job);
    const std::uint32_t size = std::uint32_t{job.NumberOfLines} * zq::RECORD_SIZE;
    // A job that does not fit is handed over as its job record alone, so the
    // handler refuses it as malformed (with its trace) without reading further.
    return size >= sizeof job && size <= room ? size : sizeof job;
}

// Copies the job into an entry of its own, checks and completes that copy, then inserts and saves
// it as one QueueChange under the queue's lock. Until that change is saved the entry belongs to
// this function, so a refusal has to free it. The client gets the job's number back in the body's
// JobID.
std::int32_t QueueClientJob(unsigned char* body, std::uint32_t bodySize) {
    std::int32_t ErrorCode = 0;
    auto* bodyJob = reinterpret_cast<zq::S_COMMANDS*>(body);
    const std::uint16_t lines = bodyJob->NumberOfLines;
    // The exact match with bodySize keeps the copy below within the bytes that were received.
    const bool wellFormed = lines >= zq::MIN_JOB_LINES && lines <= zq::MAX_JOB_LINES &&
                            std::uint32_t{lines} * zq::RECORD_SIZE == bodySize;
    JobEntry* e = wellFormed ? NewEntry(lines) : nullptr;
    if (e) std::memcpy(e->Records.get(), body, e->Size());
    // These checks read the entry's copy, not the body, so a body that changes later cannot alter
    // what was checked.
    if (wellFormed && e &&
        (e->Job().CommandType != zq::CMD_JOB || e->Record(lines - 1)[0] != static_cast<unsigned char>(zq::CMD_END) ||
         e->HoldsControlText())) {
        FreeEntry(e);
        e = nullptr;
        ErrorCode = zq::ERR_INVALID_PARAMETER;
    } else if (!wellFormed) {
        ErrorCode = zq::ERR_INVALID_PARAMETER;
    } else if (!e) {
        ErrorCode = zq::ERR_NOT_ENOUGH_MEMORY;
        bodyJob->JobID = 0;
    }
    if (!e) {
        zq::S_COMMANDS copy;
        std::memcpy(&copy, body, sizeof copy);
        TraceErrorDetails("QueueClientJob", &copy, ErrorCode);
        return ErrorCode;
    }
    zq::S_COMMANDS& job = e->Job();
    job.NumberOfLines = lines;  // the count checked above, whatever the body says now

    WrapJobID();
    // A number that came with the job is kept; 0 asks for a new one.
    if (job.JobID == 0) job.JobID = DrawJobID();
    job.NextJobPtr = job.PrevJobPtr = 0;

    FillEmptyStart(job);
    // Has to come before the insertion, because InsertByStatus picks the job's place by its status
    // letter.
    DecideJobStatus(job, CurrentLocal());

    // A job is acknowledged only once its queue file holds it, so a job
    // answered as submitted survives a crash. Logged under the lock, so its
    // "added" entry comes before anything its worker logs.
    JobQueue& q = Queues[zq::QueueNumberOf(job.QueueName)];
    APIRET fileError = NO_ERROR;
    std::uint16_t id = 0;
    {
        // The lock is declared before the change, so it is released last and the change is
        // finished or undone while still protected.
        SemLock lock(q.QueueLock());
        QueueChange change(q);
        fileError = change.Make([&](QueueChange&) { return q.InsertByStatus(e); });
        if (fileError == NO_ERROR) {
            // Taken while the lock is held: once it is released the worker may run the job and
            // free the entry, so the success path below no longer touches it.
            id = job.JobID;
            AppendJobLogAdd(job);
        }
    }
    if (fileError != NO_ERROR) {
        // Out of the queue again: the file kept its previous content, without it.
        ErrorCode = static_cast<std::int32_t>(fileError);
        bodyJob->JobID = 0;
        TraceErrorDetails("QueueClientJob", &job, ErrorCode);
        FreeEntry(e);
        return ErrorCode;
    }
    bodyJob->JobID = id;
    // Posted after the lock is released, so the woken worker does not run straight into it.
    DosPostEventSem(q.QEntryAvail());
    return 0;
}

// ---- requests 4 and 5 ------------------------------------------------------------------

// Finds a job by number in queue 1, 2, 3 and calls `use` with its queue's lock held.
template <class Use>
static bool WithJob(std::uint16_t id, Use use) {
    for (JobQueue& q : Queues) {
        SemLock lock(q.QueueLock());
        for (JobEntry* e = q.BeginOfQueue(); e; e = e->Next) {
            if (e->Job().JobID == id) {
                // Runs under the lock so the entry cannot be removed while it is being copied; the
                // return then releases it.
                use(*e);
                return true;
            }
        }
    }
    return false;
}

// A record leaving the service carries 0 in its link fields. With room for no
// record nothing is written, not even the links.
static void CopyRecordsOut(unsigned char* dst, const JobEntry& e, std::size_t lines) {
    if (lines == 0) return;
    // The caller keeps lines within the entry's own count: GetSCmd passes 1, GetJob the smaller of
    // room and job.
    std::memcpy(dst, e.Records.get(), lines * zq::RECORD_SIZE);
    auto* job = reinterpret_cast<zq::S_COMMANDS*>(dst);
    job->NextJobPtr = job->PrevJobPtr = 0;
}

// The body starts with the two-byte job number, and the job record is written right behind it. The
// size is not looked at here, so the caller must provide room for both.
std::int32_t GetSCmd(unsigned char* body, std::uint32_t) {
    std::uint16_t id;
    std::memcpy(&id, body, sizeof id);
    if (WithJob(id, [&](const JobEntry& e) { CopyRecordsOut(body + 2, e, 1); })) {
        return 0;
    }
    const std::int32_t ErrorCode = zq::ERR_QUE_ELEMENT_NOT_EXIST;
    TraceErrorDetails("GetSCommand", nullptr, ErrorCode);
    return ErrorCode;
}

// Answers 0 when the head does not fit, otherwise the size the head asks for, not clipped to the
// room.
std::uint32_t GetJobBodySize(const unsigned char* body, std::uint32_t room) {
    if (room < sizeof(zq::GET_JOB_CMD)) return 0;
    zq::GET_JOB_CMD head;
    std::memcpy(&head, body, sizeof head);
    return sizeof head + std::uint32_t{head.NumberOfLines} * zq::RECORD_SIZE;
}

std::int32_t GetJob(unsigned char* body, std::uint32_t bodySize) {
    zq::GET_JOB_CMD head;
    std::memcpy(&head, body, sizeof head);
    // The room that was checked, whatever the head says by now.
    const std::size_t room = (bodySize - sizeof head) / zq::RECORD_SIZE;
    // With room for 3 records and a job of 5, the first 3 are copied and the answer is still 0;
    // with room for 10, 5 are copied and the rest of the body stays as it was. The head is not
    // updated.
    if (WithJob(head.JobID, [&](const JobEntry& e) {
            CopyRecordsOut(body + sizeof head, e, std::min<std::size_t>(room, e.Lines));
        })) {
        return 0;
    }
    const std::int32_t ErrorCode = zq::ERR_QUE_ELEMENT_NOT_EXIST;
    TraceErrorDetails("GetJob", nullptr, ErrorCode);
    return ErrorCode;
}

// ---- request 6 ---------------------------------------------------------------------------

void BuildListLine(const zq::S_COMMANDS& job, const JobQueue& q, zq::D_LIST& line) {
    // Fields that are not set below stay blank. The queue's status is read here too, so the caller
    // holds the queue's lock.
    std::memset(&line, ' ', sizeof line);
    line.JobID = job.JobID;
    const std::string queueId = std::to_string(static_cast<std::int16_t>(job.QueueID));
    // Keeps the first character of the signed number: 2 gives '2', -1 gives '-'.
    line.QueueID = queueId[0];
    std::memcpy(line.QueueName, q.QueueName(), zq::QUEUE_NAME_SIZE);
    std::memcpy(line.UserID, job.UserID, sizeof line.UserID);
    line.QueueStatus = q.QueueStatus();
    line.JobStatus = job.JobStatus;
    std::memcpy(line.JobName, job.JobName, zq::JOB_NAME_SIZE);
    std::memcpy(line.StartDate, job.StartDate, zq::DATE_SIZE);
    std::memcpy(line.StartTime, job.StartTime, zq::TIME_SIZE);
    line.RecurFlag = job.SingleRecurFlag;
    const auto period = static_cast<std::int16_t>(job.RecurPeriod);
    if (period >= 0 && period <= 9) {
        line.RecurPeriod[0] = ' ';
        line.RecurPeriod[1] = static_cast<char>('0' + period);
    } else {
        // Outside 0 to 9 the text has at least two characters, so both reads are valid: 12 gives
        // "12", -5 gives "-5", and 365 is cut to "36".
        const std::string text = std::to_string(period);
        line.RecurPeriod[0] = text[0];
        line.RecurPeriod[1] = text[1];
    }
    line.CmdFileType = job.CmdFileType;
    line.WordAlignment = ' ';
    line.ExecuteTime = job.JobStatus == zq::JOB_ACTIVE ? job.ExecuteTime : 0;
    line.JobPriority = job.JobPriority;
}

std::uint32_t GetListBodySize(const unsigned char* body, std::uint32_t room) {
    if (room < sizeof(zq::GET_LIST_CMD)) return 0;
    zq::GET_LIST_CMD head;
    std::memcpy(&head, body, sizeof head);
    return sizeof head + std::uint32_t{head.UserExpJobs} * sizeof(zq::D_LIST);
}

// Walks the queues one lock at a time, so each queue is consistent in itself but the list is not
// one snapshot of all three.
std::int32_t FillJobList(unsigned char* body, std::uint32_t bodySize) {
    constexpr std::uint16_t LINE = sizeof(zq::D_LIST);
    const std::uint32_t lines = (bodySize - sizeof(zq::GET_LIST_CMD)) / LINE;
    std::uint16_t numberOfJobs = 0;
    std::uint16_t remaining = static_cast<std::uint16_t>(lines * LINE);
    bool refused = false;
    unsigned char* const area = body + sizeof(zq::GET_LIST_CMD);
    const std::uint32_t areaSize = lines * LINE;
    std::uint32_t pos = 0;

    for (JobQueue& q : Queues) {
        SemLock lock(q.QueueLock());
        const JobEntry* e = q.BeginOfQueue();
        if (!e) {
            if (pos + LINE <= areaSize) {
                unsigned char* p = area + pos;
                // An empty queue gets a line with just its name, an empty user and its status; the
                // other bytes keep what the body held. It is not counted as a job, and is left out
                // without an error when there is no room.
                std::memcpy(p + offsetof(zq::D_LIST, QueueName), q.QueueName(), zq::QUEUE_NAME_SIZE);
                p[offsetof(zq::D_LIST, UserID)] = 0;
                p[offsetof(zq::D_LIST, QueueStatus)] = static_cast<unsigned char>(q.QueueStatus());
                pos += LINE;
            }
            continue;
        }
        for (; e; e = e->Next) {
            // With 3 lines of room and no empty queue, jobs 1 and 2 are written and job 3 is
            // refused, as nothing remains behind it. For job 4 this 16-bit count wraps to a large
            // value; refused then keeps job 4 from taking the free third line, and the test of pos
            // keeps writes inside the area.
            remaining = static_cast<std::uint16_t>(remaining - LINE);
            // A line needs one more whole line of room behind it.
            if (!refused && remaining >= LINE && pos + LINE <= areaSize) {
                zq::D_LIST line;
                BuildListLine(e->Job(), q, line);
                std::memcpy(area + pos, &line, LINE);
                pos += LINE;
            } else {
                refused = true;
            }
            // Refused jobs are counted too, so after an overflow the client still learns how many
            // there are.
            ++numberOfJobs;
        }
    }
    std::memcpy(body + offsetof(zq::GET_LIST_CMD, NumberOfJobs), &numberOfJobs, sizeof numberOfJobs);
    if (refused) return zq::ERR_BUFFER_OVERFLOW;
    // When all queues are empty this code is returned even though their status lines may have been
    // written.
    return numberOfJobs == 0 ? zq::ZQE_QUEUE_EMPTY : 0;
}

std::int32_t GetAllQueueEntries(unsigned char* body, std::uint32_t bodySize) {
    std::uint16_t zero = 0;
    std::memcpy(body + offsetof(zq::GET_LIST_CMD, NumberOfJobs), &zero, sizeof zero);
    const std::int32_t ErrorCode = FillJobList(body, bodySize);
    // The answer for empty queues is not 0 either, so it is traced like an overflow.
    if (ErrorCode != 0) TraceErrorDetails("GetAllQueueEntries", nullptr, ErrorCode);
    return ErrorCode;
}

}  // namespace zqs
