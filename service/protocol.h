// The requests of \PIPE\ZQPIPE: for each code, the size of its body in the
// shared block, its handler and whether the clients are posted afterwards.
#pragma once

#include <cstdint>

#include "os2.h"
#include "zqrecords.h"

namespace zqs {

// Runs one 14-byte request; sets *ErrorCodePtr to the handler's answer and
// returns false when it was a stop that was accepted (the request loop ends
// after answering it).
bool DispatchRequest(PVOID ShareMemPtr, zq::PIPE_MSG& msg, std::int32_t* ErrorCodePtr);

}  // namespace zqs
