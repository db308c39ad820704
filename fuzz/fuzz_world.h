// What both fuzz targets share: a private world (world.h: objects directory and
// drive C), the service's globals set up the minimal way, and the checks and
// clean-up of the queues between inputs.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "globals.h"
#include "jobthreads.h"
#include "queues.h"
#include "world.h"

namespace zqfuzz {

namespace fs = std::filesystem;

// The world of this process, made once and removed at exit.
inline zqtest::TempWorld*& World() {
    static zqtest::TempWorld* world = nullptr;
    return world;
}
inline fs::path WorldRoot() { return World()->Root(); }

// Drive C and the objects directory in a world removed at exit; queues named
// and active, their files on drive C, the job log in a directory that does not
// exist (so nothing is written).
inline void MakeWorld() {
    World() = new zqtest::TempWorld(zqtest::Drives{"C", false});
    std::atexit([] {
        delete World();
        World() = nullptr;
    });
    for (zqs::JobQueue& q : zqs::Queues) q.UseProductDir("C:");
    zqs::LogFilename = "C:\\NODIR\\ZQJOB.LOG";
    // The service's locks, in this world's objects directory.
    if (zqs::CreateLocks() != 0) std::abort();
}

// Aborts when a queue's links, record counts or entries disagree.
inline std::size_t CheckQueue(int n) {
    std::size_t count = 0;
    const zqs::JobEntry* prev = nullptr;
    for (const zqs::JobEntry* e = zqs::Queues[n].BeginOfQueue(); e; prev = e, e = e->Next) {
        if (e->Prev != prev || e->Lines < zq::MIN_JOB_LINES || e->Lines > zq::MAX_JOB_LINES ||
            e->Job().NumberOfLines != e->Lines || e->Job().JobID == 0 || ++count > 100000)
            std::abort();
    }
    return count;
}

// Empties the queues without touching any file, and starts the numbers again.
inline void ResetQueues() {
    for (int n = 1; n <= zqs::NUM_QUEUES; ++n) {
        CheckQueue(n);
        while (zqs::JobEntry* e = zqs::Queues[n].BeginOfQueue()) zqs::Queues[n].RemoveCurEntry(e);
        zqs::Queues[n].SetQueueStatus(zq::QUEUE_ACTIVE);
    }
    zqs::SetGlobalJobID(0);
}

}  // namespace zqfuzz
