// The queue files ZQQUEUE1.DAT..ZQQUEUE3.DAT: each queue rewrites its own
// and is rebuilt from it at start-up.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "changerecord.h"
#include "globals.h"
#include "joblog.h"
#include "queues.h"

namespace zqs {

namespace {

// The log's word that a queue starts nothing until its file (or the run's
// note, named) takes what memory holds, and that it starts jobs again: each
// said once.
void SayHeld(int queue, APIRET rc, std::string_view what = "Queue file") {
    AppendJobLogQueueLine(queue, std::string(what) + " not saved, DOS Error Code: " + std::to_string(rc) +
                                     " - no job starts until it is.");
}

void SayFreed(int queue, std::string_view what = "Queue file") {
    AppendJobLogQueueLine(queue, std::string(what) + " saved again: jobs start again.");
}

}  // namespace

APIRET JobQueue::StageQueueFile(os2::StagedFile& staged) {
    std::vector<unsigned char>& data = image_;
    std::size_t size = 1;
    for (const JobEntry* e = BeginOfQueue_; e; e = e->Next) size += e->Size();
    try {
        if (data.capacity() > 4 * size) std::vector<unsigned char>().swap(data);  // the queue shrank a lot
        data.resize(size);
    } catch (const std::bad_alloc&) {
        // The file keeps its previous content.
        TraceErrorDetails("WriteQueueToDisk", nullptr, zq::ERR_NOT_ENOUGH_MEMORY);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    data[0] = static_cast<unsigned char>(QueueStatus_);
    std::size_t at = 1;
    for (const JobEntry* e = BeginOfQueue_; e; e = e->Next) {
        std::memcpy(data.data() + at, e->Records.get(), e->Size());
        // Links mean nothing outside this process: they are stored as 0.
        auto* job = reinterpret_cast<zq::S_COMMANDS*>(data.data() + at);
        job->NextJobPtr = job->PrevJobPtr = 0;
        at += e->Size();
    }
    // Replaced whole and atomically: a crash or a full disk leaves the old or
    // the new queue.
    const APIRET rc = staged.Write(QFilename_, data.data(), data.size(), os2::Access::OwnerOnly);
    if (rc != NO_ERROR) TraceErrorDetails("WriteQueueToDisk", nullptr, static_cast<std::int32_t>(rc));
    return rc;
}

void JobQueue::QueueFileWritten() {
    ChangeRecordQueueWritten(number_);
    TraceErrorDetails("WriteQueueToDisk", nullptr, BeginOfQueue_ ? zq::ERR_QUE_PREV_AT_END : zq::ZQE_QUEUE_EMPTY);
    if (FileBehind_) {
        FileBehind_ = false;
        if (!StartHeld_) SayFreed(number_);
    }
}

APIRET JobQueue::WriteQueueToDisk() {
    os2::StagedFile staged;
    APIRET rc = StageQueueFile(staged);
    if (rc != NO_ERROR) return rc;
    rc = staged.PutInPlace();
    if (rc != NO_ERROR) {
        TraceErrorDetails("WriteQueueToDisk", nullptr, static_cast<std::int32_t>(rc));
        return rc;
    }
    QueueFileWritten();
    return NO_ERROR;
}

void JobQueue::SaveOrFallBehind() {
    const APIRET rc = WriteQueueToDisk();
    if (rc == NO_ERROR || FileBehind_) return;
    FileBehind_ = true;
    if (StartHeld_) return;  // already said
    // Once per failure, however often the retries fail.
    SayHeld(number_, rc);
}

void JobQueue::StartRefused(APIRET rc, std::string_view what) {
    if (StartHeld_) return;
    StartHeld_ = true;
    StartHeldBy_ = what;
    if (FileBehind_) return;  // already said
    SayHeld(number_, rc, what);
}

void JobQueue::StartAllowed() {
    if (!StartHeld_) return;
    StartHeld_ = false;
    SayFreed(number_, StartHeldBy_);
}

bool JobQueue::CatchUpFile() { return !FileBehind_ || WriteQueueToDisk() == NO_ERROR; }

// ---- changes made whole or not at all ----------------------------------------------

QueueChange::QueueChange(JobQueue& q) : q_(q), status_(q.QueueStatus()) {
    try {
        for (JobEntry* e = q.BeginOfQueue(); e; e = e->Next) order_.push_back(e);
    } catch (const std::bad_alloc&) {
        ready_ = false;
    }
}

QueueChange::~QueueChange() {
    if (!done_ && ready_) Restore();
}

void QueueChange::Keep(JobEntry* e) {
    zq::S_COMMANDS record;
    std::memcpy(&record, &e->Job(), sizeof record);
    records_.emplace_back(e, record);
}

void QueueChange::Remove(JobEntry* e) {
    removed_.push_back(e);
    q_.UnlinkEntry(e);
}

APIRET QueueChange::Save() {
    const APIRET rc = q_.WriteQueueToDisk();
    if (rc != NO_ERROR) {
        Restore();
        return rc;
    }
    Done();
    return NO_ERROR;
}

void QueueChange::Done() {
    done_ = true;
    for (JobEntry* e : removed_) FreeEntry(e);
    removed_.clear();
}

APIRET QueueChange::SaveTogether(QueueChange* const* changes, std::size_t count) {
    const auto restoreAll = [&] {
        for (std::size_t i = 0; i < count; ++i)
            if (!changes[i]->done_) changes[i]->Restore();
    };
    std::vector<std::unique_ptr<os2::StagedFile>> staged(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (changes[i]->done_) continue;  // nothing altered there
        try {
            staged[i] = std::make_unique<os2::StagedFile>();
        } catch (const std::bad_alloc&) {
            restoreAll();
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        if (const APIRET rc = changes[i]->q_.StageQueueFile(*staged[i]); rc != NO_ERROR) {
            restoreAll();  // the temporaries go with `staged`
            return rc;
        }
    }
    // Several files: a crash between two renames would leave them mixed, so
    // the whole change is first recorded for the next start to complete.
    unsigned recorded = 0;
    try {
        std::vector<ChangedFile> files;
        for (std::size_t i = 0; i < count; ++i) {
            if (!staged[i]) continue;
            JobQueue& q = changes[i]->q_;
            files.push_back({q.Number(), q.QFilename(), &q.StagedImage()});
            recorded |= 1u << q.Number();
        }
        if (files.size() < 2) {
            recorded = 0;
        } else if (const APIRET rc = WriteChangeRecord(files); rc != NO_ERROR) {
            restoreAll();
            return rc;
        }
    } catch (const std::bad_alloc&) {
        restoreAll();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (recorded) {
        ChangeRecordPending(recorded);
        TestChangeStep(0);
    }
    bool anyInPlace = false;
    int step = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!staged[i]) continue;
        JobQueue& q = changes[i]->q_;
        if (const APIRET rc = staged[i]->PutInPlace(); rc != NO_ERROR) {
            TraceErrorDetails("WriteQueueToDisk", nullptr, static_cast<std::int32_t>(rc));
            // Nothing in place yet and no record left to complete it: all of
            // it is undone. Otherwise the change stands, and a file that
            // could not take it falls behind memory until it can (no job of
            // it starts meanwhile; the record completes it after a crash).
            if (!anyInPlace && (!recorded || WithdrawChangeRecord(recorded) == NO_ERROR)) {
                restoreAll();
                return rc;
            }
            q.SaveOrFallBehind();
        } else {
            q.QueueFileWritten();
        }
        anyInPlace = true;
        if (recorded) TestChangeStep(++step);
    }
    for (std::size_t i = 0; i < count; ++i)
        if (!changes[i]->done_) changes[i]->Done();
    return NO_ERROR;
}

// Memory as it was when the change began: the entries in their order (what
// the change inserted is out again, what it removed is back), their records
// and the queue's letter.
void QueueChange::Restore() {
    done_ = true;
    while (JobEntry* e = q_.BeginOfQueue()) q_.UnlinkEntry(e);
    for (auto it = records_.rbegin(); it != records_.rend(); ++it)
        std::memcpy(&it->first->Job(), &it->second, sizeof it->second);
    JobEntry* last = nullptr;
    for (JobEntry* e : order_) {
        q_.InsertAtTail(e, last);
        last = e;
    }
    removed_.clear();
    q_.SetQueueStatus(status_);
}

JobQueue::Restored JobQueue::RestoreFromFile() {
    // One whose content is not the service's word is set aside, and the
    // queue starts as without a file.
    bool setAside = false;
    std::FILE* f = OpenProductFile(QFilename_, "rb", &setAside);
    const int err = f ? 0 : errno;
    if (setAside) TraceErrorDetails("ReadQueueFromDisk", nullptr, ERROR_ACCESS_DENIED);
    if (err == EACCES) {
        // Another user's link, or an untrusted file that could not be set
        // aside: its jobs would run as this user. The
        // queue starts empty and its next save puts a file of its own there.
        std::string why = os2::RefusalReason(QFilename_);
        if (why.empty()) why = "it cannot be read";
        std::fprintf(stderr, "ZQSched: %s refused: %s; queue %d starts empty\n", QFilename_.c_str(), why.c_str(),
                     number_);
        AppendJobLogQueueLine(number_, "Queue file refused: " + why + ".");
        TraceErrorDetails("ReadQueueFromDisk", nullptr, ERROR_ACCESS_DENIED);
    }
    if (!f) return err == ENXIO || err == EISDIR ? Restored::NotAFile : Restored::Ok;
    return RestoreFrom(f);
}

JobQueue::Restored JobQueue::RestoreFromContent(std::vector<unsigned char>& content) {
    std::FILE* f = content.empty() ? nullptr : fmemopen(content.data(), content.size(), "rb");
    if (!f) return RestoreFromFile();  // never an empty queue to be saved over the file
    FileBehind_ = true;
    return RestoreFrom(f);
}

JobQueue::Restored JobQueue::RestoreFrom(std::FILE* f) {
    bool memoryOk = true;
    int status = std::fgetc(f);
    if (status != EOF) {
        QueueStatus_ = static_cast<char>(status);
        for (;;) {
            zq::S_COMMANDS job;
            if (std::fread(&job, 1, sizeof job, f) != sizeof job) break;
            const std::uint16_t lines = job.NumberOfLines;
            if (lines < zq::MIN_JOB_LINES || lines > zq::MAX_JOB_LINES) break;
            JobEntry* e = NewEntry(lines);
            if (!e) {
                TraceErrorDetails("ReadQueueFromDisk", nullptr, zq::ERR_NOT_ENOUGH_MEMORY);
                memoryOk = false;
                break;
            }
            job.NextJobPtr = job.PrevJobPtr = 0;
            std::memcpy(e->Records.get(), &job, sizeof job);
            const std::size_t rest = e->Size() - sizeof job;
            if (std::fread(e->Records.get() + sizeof job, 1, rest, f) != rest) {
                FreeEntry(e);  // a short job ends the restore of this file
                break;
            }
            if (e->HoldsControlText()) {
                // Submission refuses such a job; a file is held to the same
                // rule. Its length is sound, so the jobs after it still come.
                FreeEntry(e);
                AppendJobLogQueueLine(number_, "Job refused from the queue file: a control character in it.");
                TraceErrorDetails("ReadQueueFromDisk", nullptr, zq::ERR_INVALID_PARAMETER);
                continue;
            }
            e->Job().JobID = job.JobID = DrawJobID();
            AppendJobLogAdd(e->Job());
            InsertByStatus(e);
        }
    }
    std::fclose(f);
    return memoryOk ? Restored::Ok : Restored::NoMemory;
}

bool QueueSet::ReadQueueFromDisk() {
    // A service killed amid a rewrite leaves its temporary file; nothing else
    // can be writing one now, as one service at a time holds the directory.
    for (JobQueue& q : *this) {
        os2::RemoveLeftReplacements(q.QFilename());
        os2::RemoveLeftReplacements(RunNotePath(q.Number()));
    }
    // A change of every job that a killed service left in part is made whole.
    std::vector<RecordedFile> unwritten = CompleteChangeRecord();
    bool memoryOk = true;
    for (JobQueue& q : *this) {
        RecordedFile* recorded = nullptr;
        for (RecordedFile& r : unwritten)
            if (r.queue == q.Number()) recorded = &r;
        const JobQueue::Restored r = recorded ? q.RestoreFromContent(recorded->content) : q.RestoreFromFile();
        if (r == JobQueue::Restored::NotAFile) return false;
        memoryOk = memoryOk && r == JobQueue::Restored::Ok;
    }
    if (!memoryOk) TraceErrorDetails("ReadQueueFromDisk", nullptr, zq::ERR_NOT_ENOUGH_MEMORY);
    return true;
}

}  // namespace zqs
