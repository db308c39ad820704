// The job threads (a worker and a delay timer per queue), the named
// semaphores they share with the request thread, and the stop.
#pragma once

#include <cstdint>

#include "workers.h"

namespace zqs {

// Creates the service's named locks (queue, trace, log and screen locks):
// first of all, as start-up already writes the log and the trace. 0, or the
// code of the failure, which StartBackgroundThreads then answers, so a start
// fails at the same point whichever object could not be made.
std::int32_t CreateLocks();

// Creates the event semaphores and the job-end queue and starts the threads. The
// workers post the clients through notifyClients when a job starts or ends.
// 0, or the code of the first step that failed.
std::int32_t StartBackgroundThreads(ClientNotifier notifyClients);

// Handler of the stop request: 0 when accepted (the job threads were told
// to end and waited for, within a bound), ZQE_ACTIVE_JOBS while a job runs.
std::int32_t ShutDownRoutine();

// After a failed start: the threads that did start see the stop and end.
void StopJobThreads();
void CloseJobTermQueue();
// Closes the named semaphores, so their objects go away with the service;
// left open when a job thread did not end and may still use them.
void CloseNamedSemaphores();

}  // namespace zqs
