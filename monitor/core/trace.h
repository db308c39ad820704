// MONTRACE.TRC: the monitor's own trace, written only while TraceOn.
#pragma once

#include <atomic>
#include <string>

#include "os2.h"

namespace qd {

extern std::atomic<bool> TraceOn;

// Creates or empties the trace file and writes its first line. False when it
// cannot be created; the caller then runs without its trace.
bool OpenTraceFile(const std::string& path);

// Appends one entry: the message as given, "Error Code: %d" with the code
// read as signed, an empty line. Safe from both threads; nothing when no
// trace file is open.
void TraceErrorDetails(const char* TraceMsgPtr, ULONG ErrorCode);

void CloseTraceFile();

}  // namespace qd
