/*
 * Checks the details of a job, builds its records and sends them to the service, either as a new
 * job or in place of an old one. SubmitJob makes its own checks before it asks the service for
 * anything, so input refused here leaves the old job alone. An update cancels the old job, submits
 * the new one, and tries to put the old one back if that fails. What became of the old job is left
 * in LostJob, KeptJobID and GoneJobID, which speak for the latest call only.
 */
#include "submit.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "calendar.h"
#include "trace.h"
#include "zqclient.h"

namespace qd {

// The new job and the put-back of an old one both go through this pointer, so replacing it
// redirects the two together.
SubmitCallFn SubmitCall = ZQSubmit;
// Filled when an update has cancelled the old job, the new one was not accepted, and the attempt
// to put the old one back failed as well.
LOST_JOB LostJob;
// The old job's number when it still stands after a failed update: either its cancelling was
// refused or it was put back. Otherwise 0.
USHORT KeptJobID = 0;
// The old job's number when the service no longer had it at the moment of cancelling. Otherwise 0.
USHORT GoneJobID = 0;

namespace {

// Called once the text's form was checked.
int Number(const char* p, std::size_t n) { return static_cast<int>(zq::LeadingNumber(p, n)); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Changes a to z only, whatever the locale, so other bytes of a file name pass through as they
// are.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Copies at most room - 1 characters and a NUL.
void CopyText(char* out, std::size_t room, const std::string& text) {
    const std::size_t n = text.size() < room ? text.size() : room - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}


BOOL Fail(ULONG* ErrorCodePtr, std::int32_t code) {
    *ErrorCodePtr = static_cast<ULONG>(code);
    return FALSE;
}

}  // namespace

// The date and time forms are the ones the console tools accept too; the
// dialog also keeps the year to this one or the next.
BOOL CheckDate(const char* DatePtr) {
    // strnlen stops at the field's size, so a field without a NUL is not read past its end.
    if (DatePtr == nullptr || !zq::IsDateText({DatePtr, strnlen(DatePtr, zq::DATE_SIZE)})) return FALSE;
    const int year = Number(DatePtr, 4);
    DATETIME now{};
    DosGetDateTime(&now);
    // With 2025 on the clock, 20251231 and 20260101 pass this test and 20241231 fails. Only the
    // year is compared, so an earlier day of this year passes too.
    return year == now.year || year == now.year + 1 ? TRUE : FALSE;
}

BOOL CheckTime(const char* TimePtr) {
    return TimePtr != nullptr && zq::IsTimeText({TimePtr, strnlen(TimePtr, zq::TIME_SIZE)}) ? TRUE : FALSE;
}

BOOL CheckRecurPeriod(USHORT RecurPeriod) { return RecurPeriod >= 1 && RecurPeriod <= 40 ? TRUE : FALSE; }

// Attribute 0 limits the search to ordinary files, so a directory of that name does not count. A
// pattern would match here, which is why SubmitJob turns wildcards away first.
BOOL VerifyFileExist(const char* FilePath) {
    HDIR hdir = HDIR_SYSTEM;
    FILEFINDBUF3 found{};
    ULONG count = 1;
    const APIRET rc = DosFindFirst(FilePath, &hdir, 0, &found, sizeof found, &count, FIL_STANDARD);
    DosFindClose(hdir);
    return rc == 0 ? TRUE : FALSE;
}

// C:\JOBS\NIGHT.RUN.CMD gives drive C:\, directory JOBS\, name NIGHT.RUN and extension .CMD. The
// separators and the dot stay with their parts, so joining the four gives the path again. Each
// output needs PATH_ROOM bytes.
void SplitFilePath(const char* FilePath, char* Drive, char* Dir, char* Fname, char* Ext) {
    Drive[0] = Dir[0] = Fname[0] = Ext[0] = '\0';
    const std::string path = FilePath != nullptr ? FilePath : "";
    std::string drive, dir = path, name, ext;
    if (path.size() >= 2 && path[1] == ':') {
        const std::size_t n = path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
        drive = path.substr(0, n);
        dir = path.substr(n);
    }
    const std::size_t sep = dir.find_last_of("\\/");
    if (sep != std::string::npos) {
        name = dir.substr(sep + 1);
        dir.resize(sep + 1);
    } else {
        name = dir;
        dir.clear();
    }
    // The search is in the name alone, so a dot in a directory's name is not taken for an
    // extension.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        ext = name.substr(dot);
        name.resize(dot);
    }
    CopyText(Drive, PATH_ROOM, drive);
    CopyText(Dir, PATH_ROOM, dir);
    CopyText(Fname, PATH_ROOM, name);
    CopyText(Ext, PATH_ROOM, ext);
}

void GetSysDateTime(char* SystemDate, char* SystemTime) {
    DATETIME now{};
    DosGetDateTime(&now);
    // The remainders hold each number to its width, so the texts always fit the 9 and 6 bytes the
    // caller provides.
    std::snprintf(SystemDate, 9, "%04u%02u%02u", static_cast<unsigned>(now.year) % 10000u,
                  static_cast<unsigned>(now.month) % 100u, static_cast<unsigned>(now.day) % 100u);
    std::snprintf(SystemTime, 6, "%02u:%02u", static_cast<unsigned>(now.hours) % 100u,
                  static_cast<unsigned>(now.minutes) % 100u);
}

void GetElapsedTime(LONG StartTime, char* ElapsedTime) {
    // A start time later than the clock wraps to a very large unsigned number and so ends in the
    // filler text below.
    const auto seconds = static_cast<ULONG>(static_cast<LONG>(std::time(nullptr)) - StartTime);
    const ULONG hours = seconds / 3600, minutes = seconds / 60 % 60, secs = seconds % 60;
    // Up to 99:59:59 the text takes exactly 9 bytes with its NUL; 100 hours would need one more.
    // For example, 3725 seconds give 01:02:05.
    if (hours < 100) {
        std::snprintf(ElapsedTime, 9, "%02lu:%02lu:%02lu", static_cast<unsigned long>(hours),
                      static_cast<unsigned long>(minutes), static_cast<unsigned long>(secs));
        return;
    }
    const char full[] = {'\xFF', '\xFF', ':', '\xFF', '\xFF', ':', '\0'};
    std::memcpy(ElapsedTime, full, sizeof full);
}

// Completes a path as the system would, from the current drive and that drive's current directory,
// and returns an empty string when it cannot. With JOBS current on drive D, D:A.CMD becomes
// D:\JOBS\A.CMD, while D:\A.CMD keeps its own root.
std::string FullCmdFilePath(const char* typed) {
    std::string path = typed != nullptr ? typed : "";
    if (!path.empty() && path[0] == '/') return os2::Os2Path(path);
    ULONG disk = 0, map = 0;
    char letter = 0;
    std::string rest = path;
    if (path.size() >= 2 && path[1] == ':') {
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        rest = path.substr(2);
        if (letter < 'A' || letter > 'Z') return "";
    } else {
        if (DosQueryCurrentDisk(&disk, &map) != 0 || disk < 1 || disk > 26) return "";
        letter = static_cast<char>('A' + disk - 1);
    }
    const std::string root = std::string(1, letter) + ":\\";
    if (!rest.empty() && IsSeparator(rest[0])) return root + rest.substr(1);
    BYTE cur[PATH_ROOM] = {};
    ULONG size = sizeof cur;
    // Drives count from 1 for A. The directory comes back without drive or leading backslash, and
    // empty at the root, so the backslash after it is added only when there is a name.
    if (DosQueryCurrentDir(static_cast<ULONG>(letter - 'A' + 1), cur, &size) != 0) return "";
    std::string dir = reinterpret_cast<const char*>(cur);
    return root + (dir.empty() ? "" : dir + "\\") + rest;
}

BOOL SubmitJob(USHORT SubCmd, const void* JobListPtr, char* JobName, USHORT JobID, char SingleRecurFlag,
               const char* StartDate, const char* StartTime, USHORT RecurPeriod, char CmdFileType,
               const char* CmdFilePath, const char* CmdArg, const char* QueueName, SHORT JobPriority,
               ULONG* ErrorCodePtr) {
    // Cleared before the first check, so that a call refused early does not leave an earlier
    // call's outcome standing.
    LostJob = LOST_JOB{};
    KeptJobID = 0;
    GoneJobID = 0;
    const bool single = SingleRecurFlag == zq::SINGLE_JOB;
    const bool now = std::strncmp(StartTime, "NOW", 3) == 0;
    // The date is tested for a single job only and the period for a recurring one only; the time
    // is tested for both unless it begins with NOW.
    if (single && !CheckDate(StartDate)) return Fail(ErrorCodePtr, ZQE_BAD_DATE);
    if (!now && !CheckTime(StartTime)) return Fail(ErrorCodePtr, ZQE_BAD_TIME);
    if (!single && !CheckRecurPeriod(RecurPeriod)) return Fail(ErrorCodePtr, ZQE_BAD_PERIOD);

    char drive[PATH_ROOM], dir[PATH_ROOM], fname[PATH_ROOM], ext[PATH_ROOM];
    SplitFilePath(CmdFilePath, drive, dir, fname, ext);
    const std::string name = Upper(fname), extension = Upper(ext);
    if (extension != ".CMD" && extension != ".BAT" && extension != ".EXE")
        return Fail(ErrorCodePtr, ZQE_BAD_FILE_TYPE);
    // The job runs in the service's directory, not ours: it keeps the full
    // path of the file checked here. A path the command processor could not
    // be given whole names no file a job can run.
    const std::string full = FullCmdFilePath(CmdFilePath);
    // A wildcard would name more than one file.
    if (full.empty() || !zq::PathIsQuotable(full) || full.find_first_of("*?") != std::string::npos ||
        !VerifyFileExist(full.c_str()))
        return Fail(ErrorCodePtr, ZQE_NO_CMD_FILE);
    // The limit counts the path as the input record carries it: quoted when
    // it holds a blank.
    const std::string args = CmdArg;
    if (args.size() + zq::RunPath(full).size() > MAX_PATH_AND_ARGS) return Fail(ErrorCodePtr, ZQE_ARGS_TOO_LONG);

    // The name is written into the caller's own buffer, so JobName must have JOB_NAME_ROOM bytes
    // and the caller sees the name chosen.
    if (JobName[0] == '\0') CopyText(JobName, JOB_NAME_ROOM, name + extension);

    std::uint32_t code = 0;
    if (SubCmd == 1) {
        // The old job must be cancelled before the new one is sent. If that fails nothing is
        // submitted, and the code tells whether the old job was kept or had gone.
        if (!ZQChangeStatus(QueueName, JobID, zq::JOB_CANCELLED, nullptr, nullptr, &code)) {
            if (zq::IsRefusedChange(static_cast<std::int32_t>(code))) KeptJobID = JobID;
            if (code == static_cast<std::uint32_t>(zq::ERR_QUE_ELEMENT_NOT_EXIST)) GoneJobID = JobID;
            *ErrorCodePtr = code;
            return FALSE;
        }
    }

    // Starts all zero, so bytes not set below, such as the end of a StartTime field holding NOW,
    // are zero.
    zq::SUBMITTED_JOB job{};
    zq::S_COMMANDS& s = job.S;
    s.CommandType = zq::CMD_JOB;
    zq::SetField(s.JobName, std::string(JobName, strnlen(JobName, JOB_NAME_ROOM - 1)));
    std::memcpy(s.QueueName, QueueName, zq::QUEUE_NAME_SIZE);
    // DATE_SIZE bytes are copied for a recurring job as well, so StartDate must be that long even
    // where it was not checked.
    std::memcpy(s.StartDate, StartDate, zq::DATE_SIZE);
    std::memcpy(s.StartTime, StartTime, strnlen(StartTime, zq::TIME_SIZE));
    s.CmdFileType = CmdFileType;
    s.SingleRecurFlag = SingleRecurFlag;
    s.RecurPeriod = single ? 0 : RecurPeriod;
    s.NumberOfLines = 5;
    s.JobPriority = JobPriority;
    s.JobID = SubCmd == 1 ? JobID : 0;
    zq::WriteRunRecords(job, full, args);

    std::uint16_t NewJobID = 0;
    if (SubmitCall(&job, &NewJobID, &code)) {
        *ErrorCodePtr = 0;
        return TRUE;
    }
    // The old job is gone: put it back as it was read, then report.
    if (SubCmd == 1 && JobListPtr != nullptr) {
        const zq::S_COMMANDS* old = static_cast<const zq::S_COMMANDS*>(JobListPtr);
        // The size comes from the old job record's own count, so JobListPtr must really hold that
        // many records; GetJobByID lowers the count to what it read. The copy keeps the caller's
        // records out of the call's reach.
        std::vector<unsigned char> copy(static_cast<const unsigned char*>(JobListPtr),
                                        static_cast<const unsigned char*>(JobListPtr) +
                                            std::size_t{old->NumberOfLines} * zq::RECORD_SIZE);
        std::uint16_t backID = 0;
        std::uint32_t backCode = 0;
        if (!SubmitCall(copy.data(), &backID, &backCode)) {
            LostJob.JobID = old->JobID;
            std::memcpy(LostJob.JobName, old->JobName, sizeof old->JobName);
            LostJob.Code = backCode;
            TraceErrorDetails("Updated job not put back", backCode);
        } else {
            KeptJobID = old->JobID;
        }
    }
    *ErrorCodePtr = code;
    // The caller gets the code of the new job's failure even when the put-back failed too; that
    // second code goes to LostJob and the trace.
    return FALSE;
}

}  // namespace qd
