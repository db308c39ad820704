// Output forms the console tools share: the detail-code prints, the job list
// headings and job lines, and the message for a job buffer that could not be
// had. Everything goes to standard output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zqrecords.h"

namespace zqt {

// A detail code from the client library, which carries negative codes as their
// 32-bit two's complement.
inline std::int32_t AsSigned(std::uint32_t code) { return static_cast<std::int32_t>(code); }

// The tools show codes from -501 to -1 as "ZQE" and the number without its sign.
constexpr bool IsToolProductCode(std::int32_t code) { return code >= -501 && code <= -1; }

enum class ErrorForm {
    Common,  // "ZQ Error Code ZQE%d " / "OS/2  Error Code:  %d "
    Term,    // as Common, with a blank before the ZQE form
    Submit,  // "JOB NOT SUBMITTED  - ZQ Error Code ZQE%d " / "JOB NOT SUBMITTED - DOS Error Code:  %d "
    Change,  // "JOB NOT CHANGED  - ZQ Error Code ZQE%d " / "JOB NOT CHANGED - DOS Error Code:  %d "
    Lost,    // "OLD JOB DELETED, NOT PUT BACK  - ZQ Error Code ZQE%d " / "... - DOS Error Code:  %d "
};

// Text from the service as a terminal may show it: each control character
// (C0 but NUL, DEL, a UTF-8 C1 character) becomes '?', so a name read from
// another user's service can neither steer the terminal nor forge a line.
// NUL stays: a listing's status letter may be one, as the service sends it.
std::string Shown(std::string_view text);
char ShownLetter(char c);  // one letter, by the same rule

// Prints a failed call's detail code in the given form, then an empty line.
void PrintDetailCode(std::uint32_t code, ErrorForm form);

// The two heading lines of a job listing and the two empty lines after them.
void PrintJobHeadings();

// One job as a listing shows it.
struct JobLine {
    unsigned JobID = 0;
    std::string JobName;
    char JobStatus = ' ';
    std::string StartDate;
    std::string StartTime;
    char CmdFileType = ' ';
    char RecurFlag = ' ';
    std::string RecurPeriod;  // shown as its first two characters
    std::uint32_t ExecuteTime = 0;
    std::string QueueName;  // shown as its first seven characters
    std::int16_t JobPriority = 0;
};

JobLine FromListLine(const zq::D_LIST& line);
JobLine FromJobRecord(const zq::S_COMMANDS& job);

// The line as a listing prints it, with its line feed.
std::string FormatJobLine(const JobLine& line);

// The message for a job buffer that could not be allocated, with its line feed.
void PrintJobBufferError();

}  // namespace zqt
