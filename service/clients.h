// The service's clients: their connection, the event semaphores they register
// to hear of every change, and the job-end messages they read. The handlers
// return the request's answer code.
#pragma once

#include <cstdint>

#include "os2.h"
#include "zqrecords.h"

namespace zqs {

// request 1: answers the shared block's token and the service's process id.
std::int32_t SetUpNewClient(zq::PIPE_MSG& msg);
// request 2: drops the semaphore a client registered, if any.
std::int32_t TerminateClient(std::uint32_t ClientPID);
// request 9: opens and keeps the client's named event semaphore.
std::int32_t RegisterClientSem(unsigned char* body, std::uint32_t bodySize);
// request 12: the oldest job-end message, or ERR_QUE_EMPTY.
std::int32_t GetJobCompMsg(unsigned char* body, std::uint32_t bodySize);

// Job-end entries wait for request 12 at most this many: the oldest goes
// first. A client may read them without registering (the client library
// lets it), so they are kept whoever listens; the bound keeps a service that
// nobody reads from growing for ever.
inline constexpr ULONG MAX_JOB_END_ENTRIES = 256;

// Hands a job-end entry (malloc'd) to the clients, queued for request 12. 0,
// or the queue's code (the entry is freed then).
APIRET PostJobEnd(zq::JOBTERMQENTRY* entry);

// Posts every registered client semaphore once.
void ClearClientSems();
// Posts and closes every registered client semaphore (clean-up).
void CloseClientSems();

}  // namespace zqs
