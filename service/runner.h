// The run of one job: environment, file control, program starts, job end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "globals.h"

namespace zqs {

inline constexpr std::size_t ENV_BLOCK_SIZE = 32767;
inline constexpr std::size_t ARG_BLOCK_SIZE = 264;

// Serialises the process-wide priority settings against each runner's
// set-class-and-start, so a program always starts in its job's class.
extern std::mutex PriorityLock;

// Runs the job of `entry` on worker n's thread (queue lock not held).
void RunJob(JobEntry* entry, int queueNumber);

// Adds or replaces one NAME=VALUE text in an environment block of `size` bytes.
void AddToEnvTable(char* EnvTablePtr, std::size_t size, std::string_view EnvEntry);

// Applies the file-control letter of an 'E' record (rewrites its text for a
// unique name). `second` is the clock's current second (0-59). Returns 0, 253 or 82.
std::int32_t ProcessFileControl(unsigned char* EnvCmdPtr, int second);

// 1 when a directory entry of that OS/2 path exists.
int VerifyFileExist(const std::string& FilePath);

// Deletes the file of each 'E' record marked 'F' or 'W'.
void ProcessJobTermination(const JobEntry& entry);

// The path an 'E' text names: from the drive letter before its last ':'; "" when none.
std::string FileControlPath(std::string_view text);

}  // namespace zqs
