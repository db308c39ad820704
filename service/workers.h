// The job threads: one worker and one delay-timer thread per queue.
#pragma once

#include <cstdint>

#include "globals.h"
#include "queues.h"

namespace zqs {

// How a worker tells the clients that a job started or ended; set once,
// before the workers start.
using ClientNotifier = void (*)();
void SetClientNotifier(ClientNotifier notify);

// Start-up, after the restore and before the job threads: what becomes of
// each job whose run an earlier service did not see end. A run whose
// programs still run on this boot is left to its queue's worker, which
// waits for it; a run cut before its first program, or by a restart of the
// system, runs again; any other ended while the service was down.
void SettleEarlierRuns();

// Thread procedures; the argument is the queue number (1..3).
void ProcessUserJobs(ULONG queueNumber);
void DelayTimerThread(ULONG queueNumber);

// The entry's status letter, or 'c' past the end of the queue.
char GetJobStatus(const JobEntry* entry);

// Due test of a delayed job at `now`: 0 when due (its letter is then 'P'),
// 1 when not yet due with the wake delay in *delayMs.
int CheckDelayedJob(JobEntry* entry, const LocalNow& now, std::uint32_t* delayMs);

// Milliseconds from `now` until the job's start time today (when StartDate is
// today) or tomorrow (when it is later), as the first instant the local clock
// reaches it (FirstLocalInstant), so a daylight-saving change in between is
// counted; clamped to 1 s .. 172,740 s.
std::uint32_t WakeDelay(const zq::S_COMMANDS& job, const LocalNow& now);

// Recurring jobs: the flag of an entry ('c' for none) and the delayed copy.
char GetJobRecurFlag(const JobEntry* entry);
int SubmitRecurJob(JobEntry* entry, JobQueue& queue);

}  // namespace zqs
