// What the queues rest on: job numbers, new entries, the start rules of a
// job and the service's date and time texts. The queue object is in
// jobqueue.h; its list operations, names and semaphores are defined in
// queues.cpp beside these, its file in queuefile.cpp.
#pragma once

#include <cstdint>
#include <optional>

#include "globals.h"

namespace zqs {

// A local date and time, read once; the rules below take it as an argument so
// they can be tried against any clock.
struct LocalNow {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Minutes west of UTC as the clock was read: it tells the two readings of
    // a repeated hour apart. Without it the first of them is meant.
    std::optional<int> minutesWest;
};
LocalNow CurrentLocal();
// The instant (a time value) that `now` names.
std::int64_t InstantOf(const LocalNow& now);
// The first instant at which the local clock reaches the job's StartDate and
// StartTime (each part read by its leading digits, so "NOW" reads as 0000).
std::int64_t StartInstant(const zq::S_COMMANDS& job);

// "YYYYMMDD" and "HHMM" of a local time; no terminator is written.
void DateText(const LocalNow& now, char (&out)[zq::DATE_SIZE]);
void TimeText(const LocalNow& now, char (&out)[zq::TIME_SIZE]);
void GetCurrentDate(char (&QDateTime)[zq::DATE_SIZE], char (&StartDate)[zq::DATE_SIZE]);
void GetCurrentTime(char (&QDateTime)[zq::TIME_SIZE], char (&StartTime)[zq::TIME_SIZE]);
// HHMMSS into a 6-byte place.
void GetCurrentTimeSec(char (&CurTimeWork)[6]);

// Draws the next job number (1..64001, skipping numbers a queued job holds).
std::uint16_t DrawJobID();
// The wrap test made on every submission, also when no number is drawn.
void WrapJobID();
// For tests and the restore: the counter itself.
void SetGlobalJobID(std::uint16_t value);

// A new entry of `lines` records, zeroed; null when memory runs out.
JobEntry* NewEntry(std::uint16_t lines);
void FreeEntry(JobEntry* entry);

// True while the job's start (StartInstant) lies after `now`: the job is not
// yet due. A start the change to daylight saving skips is due once the
// skipped hour has passed; one in the hour the change back repeats is due at
// its first occurrence.
bool StartsLater(const zq::S_COMMANDS& job, const LocalNow& now);

// Fills an empty StartDate and StartTime with the current date and time.
void FillEmptyStart(zq::S_COMMANDS& job);

// The letter a submitted job gets ('P', 'D' or 'H'; PrevJobStatus for 'H').
void DecideJobStatus(zq::S_COMMANDS& job, const LocalNow& now);

}  // namespace zqs
