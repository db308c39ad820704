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
//   Only the stop request and a change of every job (request 8 with job 0)
//   hold more than one queue lock, taken 1, 2, 3.
//   PriorityLock (process-wide priority against each runner's set-and-start)
//   may be taken under a queue lock; nothing is taken under it.
//   Leaf locks, taken last and alone: the job-number lock, the profile lock,
//   the job-end entries' bound (held by a worker with no queue lock).
//   NotShutdown, the delay hand-over values and the profile flags are atomic.
//
// Where things live:
//   jobqueue.h       a queue (JobQueue: list, lock, status letter, file,
//                    semaphores) and the set of three, `Queues` (globals.h).
//   queues.cpp       the queue's names, semaphores, timer hand-over and list
//                    operations; job numbers, start rules, date texts;
//   queuefile.cpp    the queue files, rewritten whole and read at start-up;
//                    QueueChange, which makes a change only once its file
//                    holds it, and the save a worker retries after a failure.
//   protocol.cpp     the request table: code, body size, handler, notice.
//   jobrequests.cpp  requests 3-6; status.cpp requests 8, 10, 11;
//   clients.cpp      clients and their semaphores (requests 1, 2, 9, 12).
//   server.cpp       the pipe loop; startup.cpp start-up and clean-up.
//   jobthreads.cpp   making the threads and the semaphores (the queues make
//                    their own), and the stop;
//   workers.cpp      what each worker and timer thread does; runner.cpp
//                    one job's run; joblog.cpp every log and trace line;
//   runrecord.cpp    each queue's run, noted beside its queue file before the
//                    job starts (job's start stamp, boot, program group),
//                    and the mark its first program leaves once let go, so a
//                    restart settles a run a stopped service left (workers.cpp).
#include "startup.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    int code = zqs::RunService(argc, argv);
    std::fflush(nullptr);
    // Ends the whole process at once, as the job threads may still be winding down.
    _exit(code);
}
