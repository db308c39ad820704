// The job log ZQJOB.LOG and the trace file ZQTRACE.TRC: every line shape of
// both files is written here. Lines end with CR LF.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "logtext.h"
#include "zqrecords.h"

namespace zqs {

using zq::ConvertTime;
std::string TimeTextNow();
std::string TimeTextOf(std::int32_t seconds);

// Job event lines: the first line (time, queue name, number, job name) and the
// message line. Return 1 when written, 0 when the log could not be opened.
int AppendJobLogAdd(const zq::S_COMMANDS& job);
int AppendJobLogStart(const zq::S_COMMANDS& job);
int AppendJobLogEnd(const zq::JOBTERMQENTRY& entry, std::int32_t jobEndTime);
// A status-change event with its own message (written with the current time).
int AppendJobLogChange(const zq::S_COMMANDS& job, std::string_view message);
// "Queue-n        Queue active." / "Queue held."
int AppendJobLogQueueStatus(int queueNumber, bool active);
// Any other line about a queue, in the same shape.
int AppendJobLogQueueLine(int queueNumber, std::string_view text);
int AppendJobLogZQStart();
int AppendLogZQStop();

// The end message of a job-end entry ("... ended with no errors." or the errors).
std::string JobEndMessage(const zq::JOBTERMQENTRY& entry);

// Opens one of the service's own files in the product directory (a stream's
// mode, owner-only). One whose content it does not trust (another user's,
// or one group or others may write) is set aside, which the standard error
// and the job log say, and the name is then as good as missing (a read gets
// nullptr, a write a new file). `setAside`, when given, tells whether that
// happened.
std::FILE* OpenProductFile(const std::string& os2Path, const char* mode, bool* setAside = nullptr);

// Trace file. OpenTrace empties (or creates) it; false when it cannot be created.
bool OpenTrace(const std::string& os2Path);
void CloseTrace();
void TraceErrorDetails(std::string_view message, const zq::S_COMMANDS* job, std::int32_t code);
void TraceJobDetails(std::string_view title, const unsigned char* records, std::size_t lines);

}  // namespace zqs
