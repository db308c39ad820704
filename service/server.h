// The request server: one client at a time on \PIPE\ZQPIPE, one request per
// connection, bodies in the shared block.
#pragma once

#include <cstdint>

#include "os2.h"
#include "zqrecords.h"

namespace zqs {

// Runs the request loop until a stop request was accepted and answered.
void ProcessCommunications(PVOID ShareMemPtr, HPIPE CommPipeHandle);

// Handler of one request code with a body: the body lies wholly inside the
// shared block and the handler reads and writes only its first `bodySize` bytes.
using BodyHandler = void (*)(unsigned char* body, std::uint32_t bodySize, std::int32_t* ErrorCodePtr);

// How many bytes a request's body has, given the bytes that lie inside the
// block from its offset (`room`). 0 when even its head does not fit.
using BodySizer = std::uint32_t (*)(const unsigned char* body, std::uint32_t room);

// Dispatches one 14-byte request; sets *ErrorCodePtr and returns false when a
// stop request was accepted (the loop ends after answering). Exposed for tests.
bool DispatchRequest(PVOID ShareMemPtr, zq::PIPE_MSG& msg, std::int32_t* ErrorCodePtr);

// Posts every registered client semaphore once.
void ClearClientSems();
// Posts and closes every registered client semaphore (clean-up).
void CloseClientSems();

}  // namespace zqs
