#include "queues.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "joblog.h"
#include "queuefile.h"
#include "requests.h"

namespace zqs {

namespace {

constexpr std::uint16_t LAST_JOB_NUMBER = 64000;  // above it the counter restarts

// The number counter and how many queued entries hold each number. Its lock is
// a leaf: it is taken inside a queue lock and never the other way round.
std::mutex JobIdLock;
std::uint16_t GlobalJobID = 0;
std::array<std::uint16_t, 65536> NumbersInUse{};

void CountNumber(std::uint16_t id, int delta) {
    std::lock_guard<std::mutex> guard(JobIdLock);
    NumbersInUse[id] = static_cast<std::uint16_t>(NumbersInUse[id] + delta);
}

// Sort key of a delayed or held job: StartDate and StartTime, byte by byte.
int CompareStart(const zq::S_COMMANDS& a, const zq::S_COMMANDS& b) {
    int c = std::memcmp(a.StartDate, b.StartDate, zq::DATE_SIZE);
    return c != 0 ? c : std::memcmp(a.StartTime, b.StartTime, zq::TIME_SIZE);
}

// Every insertion rewrites the file; the result stays in the queue's
// FileError for a caller that must know it (a submission).
void LinkedIn(JobEntry* e, int n) {
    CountNumber(e->Job().JobID, +1);
    WriteQueueToDisk(n);
}

}  // namespace

// ---- date and time -------------------------------------------------------------

LocalNow CurrentLocal() {
    DATETIME dt{};
    DosGetDateTime(&dt);
    return LocalNow{dt.year, dt.month, dt.day, dt.hours, dt.minutes, dt.seconds};
}

void DateText(const LocalNow& now, char (&out)[zq::DATE_SIZE]) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", now.year % 10000, now.month % 100, now.day % 100);
    std::memcpy(out, buf, zq::DATE_SIZE);
}

void TimeText(const LocalNow& now, char (&out)[zq::TIME_SIZE]) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d", now.hour % 100, now.minute % 100);
    std::memcpy(out, buf, zq::TIME_SIZE);
}

void GetCurrentDate(char (&QDateTime)[zq::DATE_SIZE], char (&StartDate)[zq::DATE_SIZE]) {
    DateText(CurrentLocal(), QDateTime);
    std::memcpy(StartDate, QDateTime, zq::DATE_SIZE);
}

void GetCurrentTime(char (&QDateTime)[zq::TIME_SIZE], char (&StartTime)[zq::TIME_SIZE]) {
    TimeText(CurrentLocal(), QDateTime);
    std::memcpy(StartTime, QDateTime, zq::TIME_SIZE);
}

void GetCurrentTimeSec(char (&CurTimeWork)[6]) {
    LocalNow now = CurrentLocal();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", now.hour % 100, now.minute % 100, now.second % 100);
    std::memcpy(CurTimeWork, buf, 6);
}

// ---- job numbers -----------------------------------------------------------------

void WrapJobID() {
    std::lock_guard<std::mutex> guard(JobIdLock);
    if (GlobalJobID > LAST_JOB_NUMBER) GlobalJobID = 0;
}

std::uint16_t DrawJobID() {
    std::lock_guard<std::mutex> guard(JobIdLock);
    // After the wrap a number may still be held by a waiting job: skip it, so
    // no number names two jobs. Bounded: one full round at most.
    for (int tries = 0; tries <= LAST_JOB_NUMBER; ++tries) {
        if (GlobalJobID > LAST_JOB_NUMBER) GlobalJobID = 0;
        ++GlobalJobID;
        if (NumbersInUse[GlobalJobID] == 0) break;
    }
    return GlobalJobID;
}

void SetGlobalJobID(std::uint16_t value) {
    std::lock_guard<std::mutex> guard(JobIdLock);
    GlobalJobID = value;
}

// ---- entries ---------------------------------------------------------------------

JobEntry* NewEntry(std::uint16_t lines) {
    auto* e = new (std::nothrow) JobEntry;
    if (!e) return nullptr;
    e->Records.reset(new (std::nothrow) unsigned char[std::size_t{lines} * zq::RECORD_SIZE]());
    if (!e->Records) {
        delete e;
        return nullptr;
    }
    e->Lines = lines;
    return e;
}

void FreeEntry(JobEntry* e) { delete e; }

// ---- start date and time -------------------------------------------------------------

bool StartsLater(const zq::S_COMMANDS& job, const LocalNow& now) {
    const unsigned long date = zq::LeadingNumber(job.StartDate);
    const unsigned long time = zq::LeadingNumber(job.StartTime);
    const unsigned long today = static_cast<unsigned long>(now.year * 10000 + now.month * 100 + now.day);
    const unsigned long nowTime = static_cast<unsigned long>(now.hour * 100 + now.minute);
    return date > today || (date == today && time > nowTime);
}

void FillEmptyStart(zq::S_COMMANDS& job) {
    char scratchDate[zq::DATE_SIZE];
    char scratchTime[zq::TIME_SIZE];
    if (job.StartDate[0] == '\0') GetCurrentDate(scratchDate, job.StartDate);
    if (job.StartTime[0] == '\0') GetCurrentTime(scratchTime, job.StartTime);
}

// ---- the letter of a submitted job -------------------------------------------------

void DecideJobStatus(zq::S_COMMANDS& job, const LocalNow& now) {
    if (job.JobStatus == zq::JOB_PENDING || job.JobStatus == zq::JOB_DELAYED) return;
    const bool later = StartsLater(job, now);
    if (job.JobStatus == zq::JOB_HELD)
        job.PrevJobStatus = later ? zq::JOB_DELAYED : zq::JOB_PENDING;
    else
        job.JobStatus = later ? zq::JOB_DELAYED : zq::JOB_PENDING;
}

// ---- list primitives -----------------------------------------------------------------

bool InsertAtHead(JobEntry* e, int n) {
    QueueState& q = Queues[n];
    e->Prev = nullptr;
    e->Next = q.BeginOfQueue;
    if (q.BeginOfQueue) q.BeginOfQueue->Prev = e;
    q.BeginOfQueue = e;
    LinkedIn(e, n);
    return true;
}

bool InsertAtTail(JobEntry* e, JobEntry* last, int n) {
    if (!last) return InsertAtHead(e, n);
    e->Next = nullptr;
    e->Prev = last;
    last->Next = e;
    LinkedIn(e, n);
    return true;
}

bool InsertInMiddle(JobEntry* e, JobEntry* prev, int n) {
    e->Next = prev->Next;
    e->Prev = prev;
    if (prev->Next) prev->Next->Prev = e;
    prev->Next = e;
    LinkedIn(e, n);
    return true;
}

JobEntry* LastEntry(int n) {
    JobEntry* e = Queues[n].BeginOfQueue;
    while (e && e->Next) e = e->Next;
    return e;
}

// Places `e` directly before `at` (or last when `at` is null).
static bool InsertBefore(JobEntry* e, JobEntry* at, JobEntry* last, int n) {
    if (!at) return InsertAtTail(e, last, n);
    if (!at->Prev) return InsertAtHead(e, n);
    return InsertInMiddle(e, at->Prev, n);
}

bool InsertAfterLastPend(JobEntry* e, int n) {
    JobEntry* last = nullptr;
    for (JobEntry* cur = Queues[n].BeginOfQueue; cur; cur = cur->Next) {
        const char s = cur->Job().JobStatus;
        if (s == zq::JOB_HELD || s == zq::JOB_DELAYED) return InsertBefore(e, cur, nullptr, n);
        last = cur;
    }
    return InsertAtTail(e, last, n);
}

bool InsertInSequence(JobEntry* e, int n) {
    const bool newHeld = e->Job().JobStatus == zq::JOB_HELD;
    JobEntry* last = nullptr;
    for (JobEntry* cur = Queues[n].BeginOfQueue; cur; cur = cur->Next) {
        const bool curHeld = cur->Job().JobStatus == zq::JOB_HELD;
        if (!newHeld && (CompareStart(cur->Job(), e->Job()) > 0 || curHeld)) return InsertBefore(e, cur, nullptr, n);
        last = cur;
    }
    return InsertAtTail(e, last, n);
}

JobEntry* RetrieveFirst(std::uint16_t* len, std::int32_t* code, int n) {
    JobEntry* e = Queues[n].BeginOfQueue;
    *len = e ? static_cast<std::uint16_t>(e->Size()) : 0;
    *code = e ? 0 : zq::ZQE_QUEUE_EMPTY;
    return e;
}

JobEntry* RetrieveNext(JobEntry* cur, std::uint16_t* len, std::int32_t* code) {
    JobEntry* e = cur ? cur->Next : nullptr;
    *len = e ? static_cast<std::uint16_t>(e->Size()) : 0;
    *code = e ? 0 : zq::ERR_QUE_PREV_AT_END;
    return e;
}

void UnlinkEntry(JobEntry* e, int n) {
    QueueState& q = Queues[n];
    if (q.BeginOfQueue == e) {
        q.BeginOfQueue = e->Next;
        if (e->Next) e->Next->Prev = nullptr;
    } else {
        if (e->Next) e->Next->Prev = e->Prev;
        if (e->Prev) e->Prev->Next = e->Next;
    }
    e->Next = e->Prev = nullptr;
    CountNumber(e->Job().JobID, -1);
}

JobEntry* RemoveCurEntry(JobEntry* e, int n) {
    UnlinkEntry(e, n);
    FreeEntry(e);
    WriteQueueToDisk(n);
    return Queues[n].BeginOfQueue;
}

// ---- request 3 ---------------------------------------------------------------------

std::uint32_t SubmitBodySize(const unsigned char* body, std::uint32_t room) {
    if (room < sizeof(zq::S_COMMANDS)) return 0;
    zq::S_COMMANDS job;
    std::memcpy(&job, body, sizeof job);
    const std::uint32_t size = std::uint32_t{job.NumberOfLines} * zq::RECORD_SIZE;
    // A job that does not fit is handed over as its job record alone, so the
    // handler refuses it as malformed (with its trace) without reading further.
    return size >= sizeof job && size <= room ? size : sizeof job;
}

std::int32_t QueueClientJob(unsigned char* body, std::uint32_t bodySize) {
    std::int32_t ErrorCode = 0;
    auto* bodyJob = reinterpret_cast<zq::S_COMMANDS*>(body);
    const std::uint16_t lines = bodyJob->NumberOfLines;
    const bool wellFormed = lines >= zq::MIN_JOB_LINES && lines <= zq::MAX_JOB_LINES &&
                            std::uint32_t{lines} * zq::RECORD_SIZE == bodySize;
    JobEntry* e = wellFormed ? NewEntry(lines) : nullptr;
    if (e) std::memcpy(e->Records.get(), body, e->Size());
    if (wellFormed && e &&
        (e->Job().CommandType != zq::CMD_JOB || e->Record(lines - 1)[0] != static_cast<unsigned char>(zq::CMD_END))) {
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
    if (job.JobID == 0) job.JobID = DrawJobID();
    job.NextJobPtr = job.PrevJobPtr = 0;

    FillEmptyStart(job);
    DecideJobStatus(job, CurrentLocal());

    // A job is acknowledged only once its queue file holds it, so a job
    // answered as submitted survives a crash. Logged under the lock, so its
    // "added" entry comes before anything its worker logs.
    const int n = zq::QueueNumberOf(job.QueueName);
    APIRET fileError = NO_ERROR;
    std::uint16_t id = 0;
    zq::S_COMMANDS refused;
    {
        SemLock lock(Queues[n].QueueLock);
        if (job.JobStatus == zq::JOB_PENDING)
            InsertAfterLastPend(e, n);
        else
            InsertInSequence(e, n);
        fileError = Queues[n].FileError;
        if (fileError == NO_ERROR) {
            id = job.JobID;
            AppendJobLogAdd(job);
        } else {
            // Taken out again: the file kept its previous content, without it.
            std::memcpy(&refused, &job, sizeof refused);
            UnlinkEntry(e, n);
            FreeEntry(e);
        }
    }
    if (fileError != NO_ERROR) {
        ErrorCode = static_cast<std::int32_t>(fileError);
        bodyJob->JobID = 0;
        TraceErrorDetails("QueueClientJob", &refused, ErrorCode);
        return ErrorCode;
    }
    bodyJob->JobID = id;
    DosPostEventSem(Queues[n].QEntryAvail);
    return 0;
}

// ---- requests 4 and 5 ------------------------------------------------------------------

// Finds a job by number in queue 1, 2, 3 and calls `use` with its queue's lock held.
template <class Use>
static bool WithJob(std::uint16_t id, Use use) {
    for (int n = 1; n <= NUM_QUEUES; ++n) {
        SemLock lock(Queues[n].QueueLock);
        for (JobEntry* e = Queues[n].BeginOfQueue; e; e = e->Next) {
            if (e->Job().JobID == id) {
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
    std::memcpy(dst, e.Records.get(), lines * zq::RECORD_SIZE);
    auto* job = reinterpret_cast<zq::S_COMMANDS*>(dst);
    job->NextJobPtr = job->PrevJobPtr = 0;
}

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

void BuildListLine(const zq::S_COMMANDS& job, int n, zq::D_LIST& line) {
    std::memset(&line, ' ', sizeof line);
    line.JobID = job.JobID;
    const std::string queueId = std::to_string(static_cast<std::int16_t>(job.QueueID));
    line.QueueID = queueId[0];
    std::memcpy(line.QueueName, Queues[n].QueueName, zq::QUEUE_NAME_SIZE);
    std::memcpy(line.UserID, job.UserID, sizeof line.UserID);
    line.QueueStatus = Queues[n].QueueStatus;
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

std::int32_t FillJobList(unsigned char* body, std::uint32_t bodySize) {
    constexpr std::uint16_t LINE = sizeof(zq::D_LIST);
    const std::uint32_t lines = (bodySize - sizeof(zq::GET_LIST_CMD)) / LINE;
    std::uint16_t numberOfJobs = 0;
    std::uint16_t remaining = static_cast<std::uint16_t>(lines * LINE);
    bool refused = false;
    unsigned char* const area = body + sizeof(zq::GET_LIST_CMD);
    const std::uint32_t areaSize = lines * LINE;
    std::uint32_t pos = 0;

    for (int n = 1; n <= NUM_QUEUES; ++n) {
        SemLock lock(Queues[n].QueueLock);
        const JobEntry* e = Queues[n].BeginOfQueue;
        if (!e) {
            if (pos + LINE <= areaSize) {
                unsigned char* p = area + pos;
                std::memcpy(p + offsetof(zq::D_LIST, QueueName), Queues[n].QueueName, zq::QUEUE_NAME_SIZE);
                p[offsetof(zq::D_LIST, UserID)] = 0;
                p[offsetof(zq::D_LIST, QueueStatus)] = static_cast<unsigned char>(Queues[n].QueueStatus);
                pos += LINE;
            }
            continue;
        }
        for (; e; e = e->Next) {
            remaining = static_cast<std::uint16_t>(remaining - LINE);
            // A line needs one more whole line of room behind it.
            if (!refused && remaining >= LINE && pos + LINE <= areaSize) {
                zq::D_LIST line;
                BuildListLine(e->Job(), n, line);
                std::memcpy(area + pos, &line, LINE);
                pos += LINE;
            } else {
                refused = true;
            }
            ++numberOfJobs;
        }
    }
    std::memcpy(body + offsetof(zq::GET_LIST_CMD, NumberOfJobs), &numberOfJobs, sizeof numberOfJobs);
    if (refused) return zq::ERR_BUFFER_OVERFLOW;
    return numberOfJobs == 0 ? zq::ZQE_QUEUE_EMPTY : 0;
}

std::int32_t GetAllQueueEntries(unsigned char* body, std::uint32_t bodySize) {
    std::uint16_t zero = 0;
    std::memcpy(body + offsetof(zq::GET_LIST_CMD, NumberOfJobs), &zero, sizeof zero);
    const std::int32_t ErrorCode = FillJobList(body, bodySize);
    if (ErrorCode != 0) TraceErrorDetails("GetAllQueueEntries", nullptr, ErrorCode);
    return ErrorCode;
}

}  // namespace zqs
