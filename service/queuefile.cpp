#include "queuefile.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "joblog.h"
#include "queues.h"

namespace zqs {

namespace {

// Reads one queue's file into queue n; false when an allocation failed.
bool RestoreQueue(int n) {
    QueueState& q = Queues[n];
    std::FILE* f = os2::OpenStream(q.QFilename, "rb");
    if (!f) return true;
    bool memoryOk = true;
    int status = std::fgetc(f);
    if (status != EOF) {
        q.QueueStatus = static_cast<char>(status);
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
            job.JobID = DrawJobID();
            job.NextJobPtr = job.PrevJobPtr = 0;
            std::memcpy(e->Records.get(), &job, sizeof job);
            const std::size_t rest = e->Size() - sizeof job;
            if (std::fread(e->Records.get() + sizeof job, 1, rest, f) != rest) {
                FreeEntry(e);  // a short job ends the restore of this file
                break;
            }
            AppendJobLogAdd(e->Job());
            if (e->Job().JobStatus == zq::JOB_PENDING)
                InsertAfterLastPend(e, n);
            else
                InsertInSequence(e, n);
        }
    }
    std::fclose(f);
    return memoryOk;
}

}  // namespace

void WriteQueueToDisk(int n) {
    QueueState& q = Queues[n];
    if (q.QueueFileBlocked) return;
    std::vector<unsigned char> data;
    try {
        data.push_back(static_cast<unsigned char>(q.QueueStatus));
        for (const JobEntry* e = q.BeginOfQueue; e; e = e->Next) {
            const std::size_t at = data.size();
            data.insert(data.end(), e->Records.get(), e->Records.get() + e->Size());
            // Links mean nothing outside this process: they are stored as 0.
            auto* job = reinterpret_cast<zq::S_COMMANDS*>(data.data() + at);
            job->NextJobPtr = job->PrevJobPtr = 0;
        }
    } catch (const std::bad_alloc&) {
        return;  // the file keeps its previous content, as when it cannot be written
    }
    // Replaced whole and atomically: a crash leaves the old or the new queue.
    // A file that could not be written is neither traced nor reported.
    if (os2::ReplaceFile(q.QFilename, data.data(), data.size()) != NO_ERROR) return;
    if (TraceOn)
        TraceErrorDetails("WriteQueueToDisk", nullptr, q.BeginOfQueue ? zq::ERR_QUE_PREV_AT_END : zq::ZQE_QUEUE_EMPTY);
}

void ReadQueueFromDisk() {
    bool memoryOk = true;
    for (int n = 1; n <= NUM_QUEUES; ++n) {
        Queues[n].QueueFileBlocked = true;
        memoryOk = RestoreQueue(n) && memoryOk;
        Queues[n].QueueFileBlocked = false;
    }
    if (!memoryOk) TraceErrorDetails("ReadQueueFromDisk", nullptr, zq::ERR_NOT_ENOUGH_MEMORY);
}

}  // namespace zqs
