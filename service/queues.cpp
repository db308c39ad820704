/*
 * Decides when a job may start and where it stands in its queue. A job's start is compared with
 * the clock to choose its letter, and the letter then picks its place in a doubly linked list.
 * Every insertion ends in one of three linking primitives that count the job's number as held, and
 * unlinking gives it back, so DrawJobID can pass over numbers still queued. The list code takes no
 * queue lock and relies on its caller for that; only the number counter and its counts are locked
 * here.
 */
#include "queues.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>

#include "calendar.h"

namespace zqs {

namespace {

constexpr std::uint16_t LAST_JOB_NUMBER = 64000;  // above it the counter restarts

// The number counter and how many queued entries hold each number. Its lock is
// a leaf: it is taken inside a queue lock and never the other way round.
std::mutex JobIdLock;
std::uint16_t GlobalJobID = 0;
// Indexed by the full 16-bit range, so a job number from any record is a valid index.
std::array<std::uint16_t, 65536> NumbersInUse{};

// The same number must be passed at linking and unlinking: a JobID altered while its entry is
// linked would leave the old number held and take one off another's count.
void CountNumber(std::uint16_t id, int delta) {
    std::lock_guard<std::mutex> guard(JobIdLock);
    NumbersInUse[id] = static_cast<std::uint16_t>(NumbersInUse[id] + delta);
}

// Sort key of a delayed or held job: StartDate and StartTime, byte by byte.
int CompareStart(const zq::S_COMMANDS& a, const zq::S_COMMANDS& b) {
    // Plain byte order is time order because the texts are fixed-width digits, largest unit first:
    // 20240315 sorts before 20240401.
    int c = std::memcmp(a.StartDate, b.StartDate, zq::DATE_SIZE);
    return c != 0 ? c : std::memcmp(a.StartTime, b.StartTime, zq::TIME_SIZE);
}

// Every entry linked into a queue holds its number until it is unlinked.
void HoldNumber(const JobEntry* e) { CountNumber(e->Job().JobID, +1); }

}  // namespace

// ---- date and time -------------------------------------------------------------

LocalNow CurrentLocal() {
    DATETIME dt{};
    DosGetDateTime(&dt);
    return LocalNow{dt.year, dt.month, dt.day, dt.hours, dt.minutes, dt.seconds, dt.timezone};
}

// With an offset the fields are read as if UTC and the minutes west are added: 12:00 at 300
// minutes west is 17:00 UTC. Without one, the local calendar rules decide the instant.
std::int64_t InstantOf(const LocalNow& now) {
    if (!now.minutesWest)
        return zq::FirstLocalInstant(now.year, now.month, now.day, now.hour, now.minute) + now.second;
    std::tm fields{};
    fields.tm_year = now.year - 1900;
    fields.tm_mon = now.month - 1;
    fields.tm_mday = now.day;
    fields.tm_hour = now.hour;
    fields.tm_min = now.minute;
    fields.tm_sec = now.second;
    return static_cast<std::int64_t>(timegm(&fields)) + std::int64_t{*now.minutesWest} * 60;
}

// The time text is read as one number and split: "1430" gives 1430, then hour 14 and minute 30.
// There are no seconds, so a job falls due as its minute begins.
std::int64_t StartInstant(const zq::S_COMMANDS& job) {
    const auto part = [](const char* text, std::size_t n) { return static_cast<int>(zq::LeadingNumber(text, n)); };
    const int hhmm = part(job.StartTime, zq::TIME_SIZE);
    return zq::FirstLocalInstant(part(job.StartDate, 4), part(job.StartDate + 4, 2), part(job.StartDate + 6, 2),
                                 hhmm / 100, hhmm % 100);
}

// The remainders bound every field's width, so the text always has eight digits.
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

// Copies the six digits only; the result has no terminating null.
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

// Gives 1 to 64001, never 0: the wrap is tested before the increment, so 64000 is still followed
// by 64001, and then by 1. The number counts as held only once its entry is linked. Should a full
// round find none free, the last one tried is returned although in use.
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

// The entry must be unlinked first, or its neighbours keep pointing to freed memory and its number
// stays held.
void FreeEntry(JobEntry* e) { delete e; }

bool JobEntry::HoldsControlText() const {
    if (zq::HoldsControlCharacter(zq::FieldText(Job().JobName))) return true;
    // Leaves out the first and last records: with 5 lines, records 1 to 3 are looked at. Writing
    // the bound as i + 1 avoids an unsigned wrap when Lines is 0.
    for (std::size_t i = 1; i + 1 < Lines; ++i) {
        const unsigned char* r = Records.get() + i * zq::RECORD_SIZE;
        const bool shown = r[0] == static_cast<unsigned char>(zq::CMD_COMMENT) ||
                           r[0] == static_cast<unsigned char>(zq::CMD_INPUT);
        if (shown && zq::HoldsControlCharacter(zq::ReadCommandText(r))) return true;
    }
    return false;
}

// ---- start date and time -------------------------------------------------------------

bool StartsLater(const zq::S_COMMANDS& job, const LocalNow& now) { return StartInstant(job) > InstantOf(now); }

// Date and time are filled independently, so a job that names only one keeps it. The scratch texts
// just absorb the second copy the getters write.
void FillEmptyStart(zq::S_COMMANDS& job) {
    char scratchDate[zq::DATE_SIZE];
    char scratchTime[zq::TIME_SIZE];
    if (job.StartDate[0] == '\0') GetCurrentDate(scratchDate, job.StartDate);
    if (job.StartTime[0] == '\0') GetCurrentTime(scratchTime, job.StartTime);
}

// ---- the letter of a submitted job -------------------------------------------------

void DecideJobStatus(zq::S_COMMANDS& job, const LocalNow& now) {
    // These two letters are kept as they came, without looking at the clock. A held job stays held
    // and gets the computed letter in PrevJobStatus; any other letter is replaced.
    if (job.JobStatus == zq::JOB_PENDING || job.JobStatus == zq::JOB_DELAYED) return;
    const bool later = StartsLater(job, now);
    if (job.JobStatus == zq::JOB_HELD)
        job.PrevJobStatus = later ? zq::JOB_DELAYED : zq::JOB_PENDING;
    else
        job.JobStatus = later ? zq::JOB_DELAYED : zq::JOB_PENDING;
}

// ---- the queue object ---------------------------------------------------------------

JobQueue::JobQueue(int number) : number_(number) { zq::CopyQueueName(number, QueueName_); }

void JobQueue::UseProductDir(const std::string& dir) {
    QFilename_ = dir + "\\ZQQUEUE" + std::to_string(number_) + ".DAT";
}

APIRET JobQueue::CreateLock() {
    return DosCreateMutexSem(("\\SEM32\\LOCK" + std::to_string(number_)).c_str(), &QueueLock_, 0, FALSE);
}

// Created already posted when the list has entries, so jobs restored before this call are noticed
// without a further post.
APIRET JobQueue::CreateEntrySemaphore() {
    return DosCreateEventSem(("\\SEM32\\QUEUE" + std::to_string(number_)).c_str(), &QEntryAvail_, 0,
                             BeginOfQueue_ ? TRUE : FALSE);
}

APIRET JobQueue::CreateTimerSemaphore() {
    return DosCreateEventSem(("\\SEM32\\TIMER" + std::to_string(number_)).c_str(), &TimerSemaphore_, 0, FALSE);
}

void JobQueue::CloseSemaphores() {
    if (QEntryAvail_) DosCloseEventSem(QEntryAvail_);
    if (QueueLock_) DosCloseMutexSem(QueueLock_);
    if (TimerSemaphore_) DosCloseEventSem(TimerSemaphore_);
    // Cleared handles make a second call do nothing.
    QEntryAvail_ = QueueLock_ = TimerSemaphore_ = 0;
}

void JobQueue::ResetDelayTimer(std::uint32_t NewDelayTime) {
    // Stored before the post, so the thread it wakes finds the new delay.
    DelayTimeCurrent = NewDelayTime;
    DosPostEventSem(TimerSemaphore_);
}

// ---- list primitives -----------------------------------------------------------------

bool JobQueue::InsertAtHead(JobEntry* e) {
    e->Prev = nullptr;
    e->Next = BeginOfQueue_;
    if (BeginOfQueue_) BeginOfQueue_->Prev = e;
    BeginOfQueue_ = e;
    HoldNumber(e);
    return true;
}

// `last` must be the real tail or null for an empty queue; entries behind any other one would be
// cut off.
bool JobQueue::InsertAtTail(JobEntry* e, JobEntry* last) {
    if (!last) return InsertAtHead(e);
    e->Next = nullptr;
    e->Prev = last;
    last->Next = e;
    HoldNumber(e);
    return true;
}

bool JobQueue::InsertInMiddle(JobEntry* e, JobEntry* prev) {
    // Both links of `e` are set before prev->Next changes, as that is the only way to the rest of
    // the list.
    e->Next = prev->Next;
    e->Prev = prev;
    if (prev->Next) prev->Next->Prev = e;
    prev->Next = e;
    HoldNumber(e);
    return true;
}

JobEntry* JobQueue::LastEntry() {
    JobEntry* e = BeginOfQueue_;
    while (e && e->Next) e = e->Next;
    return e;
}

// Places `e` directly before `at` (or last when `at` is null).
bool JobQueue::InsertBefore(JobEntry* e, JobEntry* at) {
    if (!at) return InsertAtTail(e, LastEntry());
    if (!at->Prev) return InsertAtHead(e);
    return InsertInMiddle(e, at->Prev);
}

// Stops at the first held or delayed job, so pending jobs keep their order of arrival: after P1 P2
// D1 H1, a new P3 lands between P2 and D1.
bool JobQueue::InsertAfterLastPend(JobEntry* e) {
    for (JobEntry* cur = BeginOfQueue_; cur; cur = cur->Next) {
        const char s = cur->Job().JobStatus;
        if (s == zq::JOB_HELD || s == zq::JOB_DELAYED) return InsertBefore(e, cur);
    }
    return InsertBefore(e, nullptr);
}

bool JobQueue::InsertByStatus(JobEntry* e) {
    return e->Job().JobStatus == zq::JOB_PENDING ? InsertAfterLastPend(e) : InsertInSequence(e);
}

// A delayed job goes before the first later start or the first held job. The strict comparison
// puts equal starts in order of arrival: a second 0900 among 0800, 0900, 1000 lands before 1000. A
// held job matches nothing in the loop and goes last.
bool JobQueue::InsertInSequence(JobEntry* e) {
    const bool newHeld = e->Job().JobStatus == zq::JOB_HELD;
    for (JobEntry* cur = BeginOfQueue_; cur; cur = cur->Next) {
        const bool curHeld = cur->Job().JobStatus == zq::JOB_HELD;
        if (!newHeld && (CompareStart(cur->Job(), e->Job()) > 0 || curHeld)) return InsertBefore(e, cur);
    }
    return InsertBefore(e, nullptr);
}

JobEntry* JobQueue::RetrieveFirst(std::uint16_t* len, std::int32_t* code) {
    JobEntry* e = BeginOfQueue_;
    *len = e ? static_cast<std::uint16_t>(e->Size()) : 0;
    *code = e ? 0 : zq::ZQE_QUEUE_EMPTY;
    return e;
}

// A null `cur` is answered like the end of the list.
JobEntry* JobQueue::RetrieveNext(JobEntry* cur, std::uint16_t* len, std::int32_t* code) {
    JobEntry* e = cur ? cur->Next : nullptr;
    *len = e ? static_cast<std::uint16_t>(e->Size()) : 0;
    *code = e ? 0 : zq::ERR_QUE_PREV_AT_END;
    return e;
}

void JobQueue::UnlinkEntry(JobEntry* e) {
    if (BeginOfQueue_ == e) {
        BeginOfQueue_ = e->Next;
        if (e->Next) e->Next->Prev = nullptr;
    } else {
        if (e->Next) e->Next->Prev = e->Prev;
        if (e->Prev) e->Prev->Next = e->Next;
    }
    // Cleared only after the neighbours are joined, which needs both links. The entry itself lives
    // on and may be linked again.
    e->Next = e->Prev = nullptr;
    CountNumber(e->Job().JobID, -1);
}

// Returns the new head of the queue, not the entry that followed `e`, so a caller walking the list
// must fetch the successor beforehand.
JobEntry* JobQueue::RemoveCurEntry(JobEntry* e) {
    UnlinkEntry(e);
    FreeEntry(e);
    return BeginOfQueue_;
}

}  // namespace zqs
