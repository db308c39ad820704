// ZQSched, the scheduler service.
//
// Threads (seven):
//   main thread      start-up, then the request loop on \PIPE\ZQPIPE (one client
//                    at a time; every handler runs here), then clean-up.
//   worker n (1..3)  runs queue n's jobs one after another.
//   timer n (1..3)   wakes worker n when a delayed job may have fallen due.
//
// Locks, and the only order in which they are taken together:
//   queue lock n ("\SEM32\LOCKn": queue n's list, entries, status letter, file)
//     -> job-log lock ("\SEM32\LOG") -> trace lock ("\SEM32\TRACE");
//   queue lock n -> client-semaphore list lock (workers post the clients under
//     their queue lock) -> trace lock.
//   Only the stop request holds more than one queue lock, taken 1, 2, 3.
//   PriorityLock (process-wide priority against each runner's set-and-start)
//   may be taken under a queue lock; nothing is taken under it.
//   Leaf locks, taken last and alone: the job-number lock, the profile lock.
//   NotShutdown, the delay hand-over values and the profile flags are atomic.
#include "startup.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    int code = zqs::RunService(argc, argv);
    std::fflush(nullptr);
    // Ends the whole process at once, as the job threads may still be winding down.
    _exit(code);
}
