// The request functions with a body: submission, queue and job status, the job
// list, job queries and job-end entries.
#include <cstdio>
#include <cstring>

#include "connection.h"

using namespace zqc;

namespace {

// The list lines start right behind the command header in the body. The same offset sizes the
// request and finds the lines in the answer, so both uses must stay in step.
constexpr std::uint32_t LINES_OFFSET = sizeof(zq::GET_LIST_CMD);
constexpr std::uint32_t RECORDS_OFFSET = sizeof(zq::GET_JOB_CMD);

// A queue name of a status request: at most 7 characters and its NUL.
void SetShortQueueName(char (&field)[zq::QUEUE_NAME_SIZE], const char* name) {
    // Copies at most 7 characters and no NUL, so "QUEUE-10" goes out as "QUEUE-1". The rest of the
    // field, or the whole of it for a null name, keeps what the body already held.
    if (name != nullptr) std::memcpy(field, name, strnlen(name, zq::QUEUE_NAME_SIZE - 1));
}

// The job's first-record and last-record checks: 0, -6 or -7.
std::uint32_t CheckJobShape(const unsigned char* records) {
    const auto* job = reinterpret_cast<const zq::S_COMMANDS*>(records);
    // The type comes first because the line count is taken from a job record only.
    if (job->CommandType != zq::CMD_JOB) return Code(zq::ZQE_NO_JOB_RECORD);
    const std::uint16_t lines = job->NumberOfLines;
    // The minimum is tested before the index is formed, so a count below it never reaches the
    // lookup. With 5 lines the last record starts at 4 * RECORD_SIZE, and its first byte is its
    // type. The caller's buffer must really hold as many records as the count says.
    if (lines < zq::MIN_JOB_LINES || records[(lines - 1u) * zq::RECORD_SIZE] != zq::CMD_END)
        return Code(zq::ZQE_NO_END_RECORD);
    return 0;
}

}  // namespace

int ZQSubmit(void* JobDetailsPtr, std::uint16_t* JobIDPtr, std::uint32_t* ErrorCodePtr) {
    // Tested before the records are touched, so without a connection the caller's start date and
    // time stay as they were.
    if (ShareMemPtr.load() == nullptr) return Finish(Code(zq::ZQE_NOT_CONNECTED), ErrorCodePtr);
    auto* records = static_cast<unsigned char*>(JobDetailsPtr);
    auto* job = reinterpret_cast<zq::S_COMMANDS*>(records);
    const std::uint32_t shape = CheckJobShape(records);
    // A recurring job gets its first date in the caller's records even when
    // the job is refused, so the caller sees what would have been sent.
    if (job->CommandType == zq::CMD_JOB && job->SingleRecurFlag == zq::RECURRING_JOB)
        ComputeStartDate(job->RecurPeriod, job->StartTime, job->StartDate);
    if (shape != 0) return Finish(shape, ErrorCodePtr);

    // The count includes the job record and the end record: a job with one input and one program
    // line has 4 records, and all 4 are sent.
    const std::uint32_t size = std::uint32_t{job->NumberOfLines} * zq::RECORD_SIZE;
    const Outcome o = BodyRequest(
        zq::PIPE_CMD_SUBMIT, size, [&](unsigned char* body) { std::memcpy(body, records, size); },
        [&](unsigned char* body, const Outcome& x) {
            // The number is stored for any answer, also one with an error code, so callers must
            // check the code before using it.
            if (x.answered && JobIDPtr) *JobIDPtr = reinterpret_cast<const zq::S_COMMANDS*>(body)->JobID;
        });
    // Only an accepted job goes through WithRelease; a refusal or a failed exchange reports its
    // own code unchanged.
    const bool releaseCounts = o.answered && o.code == 0;
    return Finish(releaseCounts ? WithRelease(o) : o.code, ErrorCodePtr);
}

int ZQChgQStatus(const char* QueueNamePtr, char NewQStatus, std::uint32_t* ErrorCodePtr) {
    const Outcome o = BodyRequest(
        zq::PIPE_CMD_CHG_QSTATUS, sizeof(zq::QUEUE_STATUS_CMD),
        [&](unsigned char* body) {
            auto* q = reinterpret_cast<zq::QUEUE_STATUS_CMD*>(body);
            SetShortQueueName(q->QueueName, QueueNamePtr);
            // The letter is sent as given, with no check here.
            q->NewQStatus = NewQStatus;
        },
        [](unsigned char*, const Outcome&) {});
    return Finish(WithRelease(o), ErrorCodePtr);
}

int ZQGetQStatus(const char* QueueNamePtr, char* CurQStatus, std::uint32_t* ErrorCodePtr) {
    const Outcome o = BodyRequest(
        zq::PIPE_CMD_GET_QSTATUS, sizeof(zq::QUEUE_STATUS_CMD),
        [&](unsigned char* body) {
            SetShortQueueName(reinterpret_cast<zq::QUEUE_STATUS_CMD*>(body)->QueueName, QueueNamePtr);
        },
        [&](unsigned char* body, const Outcome& x) {
            // Without an answer the caller's byte keeps its old value.
            if (x.answered && CurQStatus) *CurQStatus = reinterpret_cast<zq::QUEUE_STATUS_CMD*>(body)->CurQStatus;
        });
    return Finish(WithRelease(o), ErrorCodePtr);
}

int ZQGetList(zq::D_LIST* JobListPtr, std::uint16_t* UserExpJobsPtr, std::uint16_t* NumberOfJobsPtr,
              std::uint32_t* ErrorCodePtr) {
    // Read once, so the size requested and the size copied back agree. A null pointer means no
    // room, and the body is then the header alone.
    const std::uint16_t room = UserExpJobsPtr ? *UserExpJobsPtr : 0;
    const std::uint32_t linesSize = std::uint32_t{room} * sizeof(zq::D_LIST);
    const Outcome o = BodyRequest(
        zq::PIPE_CMD_GET_LIST, LINES_OFFSET + linesSize,
        [&](unsigned char* body) { reinterpret_cast<zq::GET_LIST_CMD*>(body)->UserExpJobs = room; },
        [&](unsigned char* body, const Outcome& x) {
            // 111 and -4 come with lines too: what fitted, or the placeholders.
            if (x.code != 0 && x.code != Code(zq::ZQE_QUEUE_EMPTY) && x.code != Code(zq::ERR_BUFFER_OVERFLOW))
                return;
            // This count can exceed the room: with 1300 jobs queued and room for 862 the code is
            // 111 and the count 1300. It must not be used as the number of lines filled.
            if (NumberOfJobsPtr) *NumberOfJobsPtr = reinterpret_cast<zq::GET_LIST_CMD*>(body)->NumberOfJobs;
            // Copies the full room, not just the lines in use, so the caller's array must hold as
            // many lines as it announced.
            if (JobListPtr) std::memcpy(JobListPtr, body + LINES_OFFSET, linesSize);
        });
    return Finish(WithRelease(o), ErrorCodePtr);
}

int ZQChangeStatus(const char* QueueNamePtr, std::uint16_t JobID, char NewStatus, const char* StartDatePtr,
                   const char* StartTimePtr, std::uint32_t* ErrorCodePtr) {
    if (ShareMemPtr.load() == nullptr) return Finish(Code(zq::ZQE_NOT_CONNECTED), ErrorCodePtr);
    // Date and time count only as a pair. With one of them missing, a delay is refused and any
    // other status is sent without either.
    const bool haveStart = StartDatePtr != nullptr && StartTimePtr != nullptr;
    if (NewStatus == zq::JOB_DELAYED && !haveStart) return Finish(Code(zq::ERR_INVALID_PARAMETER), ErrorCodePtr);
    const Outcome o = BodyRequest(
        zq::PIPE_CMD_CHANGE_STATUS, sizeof(zq::CHANGE_STATUS_CMD),
        [&](unsigned char* body) {
            auto* c = reinterpret_cast<zq::CHANGE_STATUS_CMD*>(body);
            // Up to its first NUL, so a short name is never read past its end.
            if (QueueNamePtr) std::memcpy(c->QueueName, QueueNamePtr, strnlen(QueueNamePtr, zq::QUEUE_NAME_SIZE));
            c->JobID = JobID;
            // An active job cannot be asked for; "make it run" means pending.
            c->NewJobStatus = NewStatus == zq::JOB_ACTIVE ? zq::JOB_PENDING : NewStatus;
            // Both are copied at fixed width, not up to a NUL, so each pointer must lead to a full
            // field. They are sent with any status, not just a delay.
            if (haveStart) {
                std::memcpy(c->StartDate, StartDatePtr, zq::DATE_SIZE);
                std::memcpy(c->StartTime, StartTimePtr, zq::TIME_SIZE);
            }
        },
        [](unsigned char*, const Outcome&) {});
    return Finish(WithRelease(o), ErrorCodePtr);
}

int ZQGetSCmd(std::uint16_t JobID, zq::S_COMMANDS* SCmdPtr, std::uint32_t* ErrorCodePtr) {
    const Outcome o = BodyRequest(
        zq::PIPE_CMD_GET_SCMD, sizeof(zq::GET_SCMD_BODY),
        [&](unsigned char* body) { reinterpret_cast<zq::GET_SCMD_BODY*>(body)->JobID = JobID; },
        [&](unsigned char* body, const Outcome& x) {
            // On any other code the caller's record is left untouched.
            if (x.code == 0 && SCmdPtr)
                std::memcpy(SCmdPtr, body + offsetof(zq::GET_SCMD_BODY, Job), sizeof(zq::S_COMMANDS));
        });
    return Finish(WithRelease(o), ErrorCodePtr);
}

int ZQGetJob(std::uint16_t JobID, std::uint16_t NumberOfLines, void* JobPtr, std::uint32_t* ErrorCodePtr) {
    // The caller has to know the line count beforehand, usually from the job record that ZQGetSCmd
    // returns. It sizes the request and the copy back, so JobPtr needs room for that many records.
    const std::uint32_t recordsSize = std::uint32_t{NumberOfLines} * zq::RECORD_SIZE;
    const Outcome o = BodyRequest(
        zq::PIPE_CMD_GET_JOB, RECORDS_OFFSET + recordsSize,
        [&](unsigned char* body) {
            auto* g = reinterpret_cast<zq::GET_JOB_CMD*>(body);
            g->JobID = JobID;
            g->NumberOfLines = NumberOfLines;
        },
        [&](unsigned char* body, const Outcome& x) {
            if (x.code == 0 && JobPtr) std::memcpy(JobPtr, body + RECORDS_OFFSET, recordsSize);
        });
    return Finish(WithRelease(o), ErrorCodePtr);
}

int ZQGetJobEnd(char* QueueNamePtr, char* JobIdNum, char* JobNamePtr, std::uint32_t* ErrorCodePtr) {
    // Set by the answer callback and read after the exchange, because the return value tells
    // whether an entry was taken while the error code tells how that job ended.
    bool taken = false;
    std::uint32_t entryCode = 0;
    const Outcome o = BodyRequest(
        zq::PIPE_CMD_GET_JOB_END, sizeof(zq::JOBTERMQENTRY), [](unsigned char*) {},
        [&](unsigned char* body, const Outcome& x) {
            if (!x.answered || x.code != 0) return;
            zq::JOBTERMQENTRY e;
            std::memcpy(&e, body, sizeof e);
            taken = true;
            if (JobIdNum) std::snprintf(JobIdNum, ZQ_JOBEND_JOBID_ROOM, "%u", unsigned{e.JobID});
            // Copied at full field width with no NUL added.
            if (JobNamePtr) std::memcpy(JobNamePtr, e.JobName, sizeof e.JobName);
            if (QueueNamePtr) {
                // A name may fill its field without a NUL. The terminator then lands one byte
                // beyond the field's width, so the caller's buffer needs that extra byte.
                const std::size_t n = strnlen(e.QueueName, sizeof e.QueueName);
                std::memcpy(QueueNamePtr, e.QueueName, n);
                QueueNamePtr[n] = '\0';
            }
            const bool clean = e.ZQErrorCode == 0 && e.ReturnCodes.codeTerminate == 0 && e.ReturnCodes.codeResult == 0;
            entryCode = clean ? 0 : Code(zq::ERR_JOB_END_ERRORS);
        });
    // A job that ended with errors still returns 1, with ERR_JOB_END_ERRORS as the code. A cut
    // exchange returns 0 even if the callback has already filled the caller's buffers.
    if (taken && !o.cut) {
        if (ErrorCodePtr) *ErrorCodePtr = entryCode;
        return 1;
    }
    // A failed exchange means no entry; an answer other than "none waiting"
    // (a stale connection, say) is passed on as it came.
    std::uint32_t code = o.code;
    // A request that was never sent, or was cut, keeps its own code, so callers can tell it from
    // an empty queue.
    if (o.sent && !o.answered && !o.cut) code = Code(zq::ERR_QUE_EMPTY);
    if (ErrorCodePtr) *ErrorCodePtr = code;
    return 0;
}
