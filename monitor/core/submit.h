// The submission dialog's logic that needs no window: the checks of the
// start, the command file and its arguments, the five records of a job and
// their submission (an update first deletes the old job).
#pragma once

#include <cstdint>
#include <string>

#include "os2.h"
#include "zqrecords.h"

// The truth value of the windowing layer, the same type.
typedef ULONG BOOL;

namespace qd {

// The dialog's result codes; the message box shows the string of the code
// without its sign.
enum : std::int32_t {
    ZQE_BAD_DATE = -201,
    ZQE_BAD_TIME = -202,
    ZQE_BAD_PERIOD = -203,
    ZQE_NO_CMD_FILE = -204,
    ZQE_ARGS_TOO_LONG = -205,
    ZQE_BAD_FILE_TYPE = -206,
    ZQE_NO_JOB_KIND = -207,
};

// Room of the texts the dialog takes from its fields, NUL included.
inline constexpr std::size_t JOB_NAME_ROOM = 32;   // field 279: 31 characters
inline constexpr std::size_t CMD_FIELD_ROOM = 120; // fields 257 and 276: 119 characters
inline constexpr std::size_t PATH_ROOM = 260;
// "/C ", the path, a blank and the arguments within the input record's text.
inline constexpr std::size_t MAX_PATH_AND_ARGS = 123;

// "YYYYMMDD" of this year or the next, a real day of its month (February 29
// in a year divisible by 4).
BOOL CheckDate(const char* DatePtr);
// "HHMM": 4 digits, hours 0-23, minutes 0-59.
BOOL CheckTime(const char* TimePtr);
// 1 to 40.
BOOL CheckRecurPeriod(USHORT RecurPeriod);
// A file (not hidden, system or a directory) of that path exists; a relative
// path counts from the process's current directory.
BOOL VerifyFileExist(const char* FilePath);

// Splits a path into drive ("C:" or "C:\"), directory (up to and including
// its last '\' or '/'), name and extension (from the last '.'). Every output
// has room for 260 bytes.
void SplitFilePath(const char* FilePath, char* Drive, char* Dir, char* Fname, char* Ext);

// Today as "YYYYMMDD" (9 bytes) and now as "HH:MM" (6 bytes).
void GetSysDateTime(char* SystemDate, char* SystemTime);

// Time since StartTime (seconds since 1970) as "HH:MM:SS" in 9 bytes; from
// 100 hours on two 0xFF bytes, ':', two 0xFF bytes, ':'.
void GetElapsedTime(LONG StartTime, char* ElapsedTime);

// The full OS/2 path of a path as typed: drive and directory taken from the
// process's current ones when it is relative, a host path in its drive's form.
// "" when no drive holds it.
std::string FullCmdFilePath(const char* typed);


// Checks one job and submits it. SubCmd 1 is an update: the job JobID is
// deleted first (the 'C' change), the new records keep its number, and when
// the submission then fails the job read at opening (JobListPtr) is put back
// so it is not lost. JobName is filled with the file's name when empty (room
// for 32 bytes). Gives TRUE when the job was submitted, else FALSE with the
// code in *ErrorCodePtr.
BOOL SubmitJob(USHORT SubCmd, const void* JobListPtr, char* JobName, USHORT JobID, char SingleRecurFlag,
               const char* StartDate, const char* StartTime, USHORT RecurPeriod, char CmdFileType,
               const char* CmdFilePath, const char* CmdArg, const char* QueueName, SHORT JobPriority,
               ULONG* ErrorCodePtr);

// The job an update deleted and could not put back after its submission
// failed; JobID 0 when SubmitJob lost none. Set by every SubmitJob.
struct LOST_JOB {
    USHORT JobID = 0;
    char JobName[sizeof(zq::S_COMMANDS::JobName) + 1] = {};
    ULONG Code = 0;  // why the put-back failed
};
extern LOST_JOB LostJob;

// The job a failed update left as it was: its 'C' change was refused with the
// service's own code (its queue file could not take it), or it was put back.
// 0 when SubmitJob was no such update. Set by every SubmitJob.
extern USHORT KeptJobID;

// The job an update was to replace and found no longer in its queue (its 'C'
// change answered 333: it ended or was cancelled meanwhile); nothing was
// submitted. 0 otherwise. Set by every SubmitJob.
extern USHORT GoneJobID;

// The submission call SubmitJob makes (also to put a job back); ZQSubmit
// unless a test replaces it.
using SubmitCallFn = int (*)(void* JobDetailsPtr, std::uint16_t* JobIDPtr, std::uint32_t* ErrorCodePtr);
extern SubmitCallFn SubmitCall;

}  // namespace qd
