// The note of the run each queue's worker has going, kept beside the queue
// files: a stop of the service (a kill, a crash) must neither start a job a
// second time nor leave it listed active for ever. The note is written
// before the job's run begins and names the job as its queue file holds it
// (number and start stamp), the boot, and the process group of the program
// running now; each program is held at its start until its group is noted.
#pragma once

#include <cstdint>
#include <string>

#include "os2.h"

namespace zqs {

struct RunNote {
    std::uint16_t JobID = 0;
    std::int32_t ExecuteTime = 0;
    std::string Boot;
    // Group 0: no program of the run has started yet.
    os2::GroupMark Group;
};

// "<product dir>\ZQQUEUEn.RUN": the product directory, not the objects
// directory, as the note must outlive what the objects directory may lose
// (a tmpfs, a logout) and must meet every service of the product directory.
std::string RunNotePath(int queueNumber);
// Writes the note durably (replaced whole); 0 or the file's code.
APIRET NoteRun(int queueNumber, const RunNote& note);
// Forgets the note once the run's end is in the queue file.
void ForgetRun(int queueNumber);
// The note an earlier service left, if any (false: none, or unreadable).
bool ReadRunNote(int queueNumber, RunNote& note);

// Tests only: with ZQSCHED_TEST_KILL_HELD_START set, the service kills itself
// once a program is started but held, before its group is noted.
void TestKillAtHeldStart();

}  // namespace zqs
