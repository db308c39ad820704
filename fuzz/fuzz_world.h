// What both fuzz targets share: a private world (objects directory and drive C
// in a fresh temporary directory), the service's globals set up the minimal
// way, and the checks and clean-up of the queues between inputs.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "globals.h"
#include "os2/testhooks.h"
#include "queues.h"


namespace zqfuzz {

namespace fs = std::filesystem;

inline fs::path& WorldRoot() {
    static fs::path root;
    return root;
}

// Drive C and the objects directory under a new temporary directory, removed
// at exit; queues named and active, their files on drive C, the job log in a
// directory that does not exist (so nothing is written).
inline void MakeWorld() {
    std::string tmpl = (fs::temp_directory_path() / "zqfuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    WorldRoot() = tmpl;
    fs::create_directories(WorldRoot() / "c");
    fs::create_directories(WorldRoot() / "objects");
    fs::permissions(WorldRoot() / "objects", fs::perms::owner_all, fs::perm_options::replace);
    setenv("OS2_DRIVES", ("C=" + (WorldRoot() / "c").string()).c_str(), 1);
    setenv("OS2_OBJECTS", (WorldRoot() / "objects").string().c_str(), 1);
    os2::detail::ResetDrivesForTest();
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(WorldRoot(), ec);
    });
    for (int n = 1; n <= zqs::NUM_QUEUES; ++n) {
        zqs::QueueState& q = zqs::Queues[n];
        std::snprintf(q.QueueName, sizeof q.QueueName, "QUEUE-%d", n);
        q.QFilename = "C:\\ZQQUEUE" + std::to_string(n) + ".DAT";
    }
    zqs::LogFilename = "C:\\NODIR\\ZQJOB.LOG";
}

// Aborts when a queue's links, record counts or entries disagree.
inline std::size_t CheckQueue(int n) {
    std::size_t count = 0;
    const zqs::JobEntry* prev = nullptr;
    for (const zqs::JobEntry* e = zqs::Queues[n].BeginOfQueue; e; prev = e, e = e->Next) {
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
        while (zqs::JobEntry* e = zqs::Queues[n].BeginOfQueue) {
            zqs::UnlinkEntry(e, n);
            zqs::FreeEntry(e);
        }
        zqs::Queues[n].QueueStatus = zq::QUEUE_ACTIVE;
    }
    zqs::SetGlobalJobID(0);
}

}  // namespace zqfuzz
