// The run of one job: environment, file control, program starts, job end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "globals.h"

namespace zqs {

inline constexpr std::size_t ENV_BLOCK_SIZE = 32767;
inline constexpr std::size_t ARG_BLOCK_SIZE = 264;

// Serialises the process-wide priority settings against each runner's
// set-class-and-start, so a program always starts in its job's class.
extern std::mutex PriorityLock;

// The delta within its class of every priority the service sets: its own
// threads' and each job's.
inline constexpr LONG PRIORITY_DELTA = -15;

// Runs the job of `entry` on its queue's worker thread (queue lock not held).
void RunJob(JobEntry* entry, JobQueue& queue);

// Adds or replaces one NAME=VALUE text in an environment block of `size` bytes.
void AddToEnvTable(char* EnvTablePtr, std::size_t size, std::string_view EnvEntry);

// Applies the file-control letter of an 'E' record (rewrites its text for a
// unique name). `second` is the clock's current second (0-59). Returns 0, 253
// or 82. For 'S' and 'W', 0 means the text now holds a name this call made;
// with 82 it holds the last name tried that fitted the record (a taken one),
// or is left as it was when no name fitted.
std::int32_t ProcessFileControl(unsigned char* EnvCmdPtr, int second);

// 1 when a directory entry of that OS/2 path exists.
int VerifyFileExist(const std::string& FilePath);

// Deletes the file of each 'E' record marked 'F', and of each record marked
// 'W' whose index is in UniqueMade: the records whose unique name this run
// made. Any other 'W' name is a file the job did not make.
void ProcessJobTermination(const JobEntry& entry, const std::vector<std::size_t>& UniqueMade);

// The path an 'E' text names: from the drive letter before its last ':'; "" when none.
std::string FileControlPath(std::string_view text);

}  // namespace zqs
