// The request server: one client at a time on \PIPE\ZQPIPE, one request per
// connection, bodies in the shared block.
#pragma once

#include "os2.h"

namespace zqs {

// Runs the request loop until a stop request was accepted and answered.
void ProcessCommunications(PVOID ShareMemPtr, HPIPE CommPipeHandle);

}  // namespace zqs
