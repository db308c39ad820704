// The run each queue's worker has going, kept outside the service: a service
// killed during a job leaves the job's programs running, and the service
// started next must not start that queue's jobs (the same job among them)
// until they have ended.
#pragma once

#include "os2.h"

namespace zqs {

// Notes that queue n's job now runs the program group that `leader` leads.
void RecordRun(int queueNumber, PID leader);
// Notes that queue n runs no program any more.
void ClearRun(int queueNumber);
// Returns once the run that an earlier service noted for queue n has ended,
// or at the stop; then forgets it.
void WaitForEarlierRun(int queueNumber);

}  // namespace zqs
