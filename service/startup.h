// Start-up, stop and clean-up of the service.
#pragma once

#include <cstdint>

#include "os2.h"

namespace zqs {

// Exit codes of ZQSched.
inline constexpr int EXIT_STOPPED = 0;
inline constexpr int EXIT_BAD_DIRECTORY = 1;
inline constexpr int EXIT_START_FAILED = 2;
inline constexpr int EXIT_ALREADY_SERVED = 3;

// Runs the whole service from its command line; returns the exit code.
int RunService(int argc, char** argv);

PVOID MakeSharedMemory(std::int32_t* ErrorCodePtr);
HPIPE MakeCommPipe(std::int32_t* ErrorCodePtr);
void CleanUpRoutine(PVOID ShareMemPtr, HPIPE CommPipe);

}  // namespace zqs
