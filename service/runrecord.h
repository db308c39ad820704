// The note of the run each queue's worker has going, kept beside the queue
// files: a stop of the service (a kill, a crash) must neither start a job a
// second time nor leave it listed active for ever. The note is written
// before the job's run begins and names the job by its start stamp (which
// the queue file holds with the job, and which no renumbering or rewrite
// changes), the boot, and the process group of the program running now; each
// program is held at its start until its group is noted.
//
// Beside the note, the release mark (ZQQUEUEn.GO): made by the run's first
// program itself, once let go and before anything of it runs. So a run
// counts as run exactly when the mark is there: a held program whose service
// died never makes it, and the job runs again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os2.h"

namespace zqs {

struct RunNote {
    std::uint16_t JobID = 0;  // the number when noted; for people only
    std::int32_t ExecuteTime = 0;
    std::string Boot;
    // Group 0: no program of the run has started yet.
    os2::GroupMark Group;
};

// "<product dir>\ZQQUEUEn.RUN": the product directory, not the objects
// directory, as the note must outlive what the objects directory may lose
// (a tmpfs, a logout) and must meet every service of the product directory.
std::string RunNotePath(int queueNumber);
// "<product dir>\ZQQUEUEn.GO", the release mark.
std::string ReleaseMarkPath(int queueNumber);
// Writes the note durably (replaced whole); 0 or the file's code.
APIRET NoteRun(int queueNumber, const RunNote& note);
// Removes a release mark an earlier run left, before a new run is noted;
// 0 or the code (then no run may begin).
APIRET ClearReleaseMark(int queueNumber);
// Forgets the note once the run's end is in the queue file, then the mark
// (in this order: a note without its mark would make a run that ran count
// as never let go).
void ForgetRun(int queueNumber);
// True when a program of the noted run has been let go.
bool RunReleased(int queueNumber);

enum class NoteFound { None, Read, Unreadable };
// The note an earlier service left: none, read into `note`, or there but
// unreadable (empty, cut, garbage, no regular file).
NoteFound ReadRunNote(int queueNumber, RunNote& note);

// Tests only: with ZQSCHED_TEST_KILL_AT equal to `step`, the service kills
// itself there. Steps of a run: "note" (noted, not yet active in its file),
// "active" (active in its file, nothing started), "held" (program started and
// held, its group not noted), "noted" (group noted, not let go), "released"
// (let go), "ended" (program ended, end not saved), "saved" (end saved, note
// not forgotten).
void TestKillAt(std::string_view step);

}  // namespace zqs
