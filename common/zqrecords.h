// Every record that crosses a process boundary or lives in a file: job records,
// command line records, the pipe message, request bodies, job list lines, the
// job-end entry and the profile. Packed, little-endian, sizes fixed by the
// static_asserts below; any change here breaks queue files and running clients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "os2/os2def.h"

namespace zq {

// The service's pipe.
inline constexpr const char* PIPE_NAME = "\\PIPE\\ZQPIPE";

// ---- sizes -------------------------------------------------------------
inline constexpr std::size_t RECORD_SIZE = 132;     // every job and command line record
inline constexpr std::size_t CMD_TEXT_OFFSET = 4;   // text of a command line record
inline constexpr std::size_t CMD_TEXT_SIZE = 128;
inline constexpr std::uint16_t MIN_JOB_LINES = 2;
inline constexpr std::uint16_t MAX_JOB_LINES = 496; // 496 * 132 = 65472
inline constexpr std::uint32_t SHARED_BLOCK_SIZE = 65536;
inline constexpr std::size_t QUEUE_NAME_SIZE = 8;
inline constexpr std::size_t JOB_NAME_SIZE = 32;
inline constexpr std::size_t DATE_SIZE = 8;          // "YYYYMMDD"
inline constexpr std::size_t TIME_SIZE = 4;          // "HHMM"
inline constexpr std::size_t SEM_NAME_SIZE = 64;

// ---- record type letters ----------------------------------------------
inline constexpr char CMD_JOB = 'S';
inline constexpr char CMD_COMMENT = 'C';
inline constexpr char CMD_ENV = 'E';
inline constexpr char CMD_INPUT = 'I';
inline constexpr char CMD_PROGRAM = 'P';
inline constexpr char CMD_END = 'T';

// ---- job status letters ------------------------------------------------
inline constexpr char JOB_PENDING = 'P';
inline constexpr char JOB_DELAYED = 'D';
inline constexpr char JOB_HELD = 'H';
inline constexpr char JOB_ACTIVE = 'A';
inline constexpr char JOB_CANCELLED = 'C';
inline constexpr char JOB_RELEASE = 'R';

// ---- queue status letters ----------------------------------------------
inline constexpr char QUEUE_ACTIVE = 'A';
inline constexpr char QUEUE_HELD = 'H';

// ---- file-control letters ----------------------------------------------
inline constexpr char FILECTL_NONE = 'I';
inline constexpr char FILECTL_DELETE = 'F';
inline constexpr char FILECTL_UNIQUE = 'S';
inline constexpr char FILECTL_UNIQUE_DELETE = 'W';

// ---- command file type, single/recurring -------------------------------
inline constexpr char FILETYPE_CMD = 'C';
inline constexpr char FILETYPE_JCL = 'J';
inline constexpr char SINGLE_JOB = 'S';
inline constexpr char RECURRING_JOB = 'R';

// ---- priorities ----------------------------------------------------------
inline constexpr std::int16_t PRIORITY_IDLE_TIME = 1;
inline constexpr std::int16_t PRIORITY_REGULAR = 2;
inline constexpr std::int16_t PRIORITY_TIME_CRITICAL = 3;
inline constexpr std::int16_t PRIORITY_SERVER = 4;

// ---- recurrence periods --------------------------------------------------
inline constexpr std::uint16_t PERIOD_EVERY_DAY = 1;
inline constexpr std::uint16_t PERIOD_EVERY_OTHER_DAY = 2;
inline constexpr std::uint16_t PERIOD_FIRST_WEEKDAY = 3;    // 3 = Sunday .. 9 = Saturday
inline constexpr std::uint16_t PERIOD_LAST_WEEKDAY = 9;
inline constexpr std::uint16_t PERIOD_FIRST_MONTHDAY = 10;  // 10 = 1st .. 39 = 30th
inline constexpr std::uint16_t PERIOD_LAST_MONTHDAY = 39;
inline constexpr std::uint16_t PERIOD_LAST_DAY = 40;

// ---- request codes -------------------------------------------------------
inline constexpr std::uint16_t PIPE_CMD_OPEN = 1;
inline constexpr std::uint16_t PIPE_CMD_CLOSE = 2;
inline constexpr std::uint16_t PIPE_CMD_SUBMIT = 3;
inline constexpr std::uint16_t PIPE_CMD_GET_SCMD = 4;
inline constexpr std::uint16_t PIPE_CMD_GET_JOB = 5;
inline constexpr std::uint16_t PIPE_CMD_GET_LIST = 6;
inline constexpr std::uint16_t PIPE_CMD_RESERVED = 7;
inline constexpr std::uint16_t PIPE_CMD_CHANGE_STATUS = 8;
inline constexpr std::uint16_t PIPE_CMD_REG_SEM = 9;
inline constexpr std::uint16_t PIPE_CMD_CHG_QSTATUS = 10;
inline constexpr std::uint16_t PIPE_CMD_GET_QSTATUS = 11;
inline constexpr std::uint16_t PIPE_CMD_GET_JOB_END = 12;
inline constexpr std::uint16_t PIPE_CMD_TERMINATE = 99;

// ---- result codes ----------------------------------------------------------
inline constexpr std::int32_t ZQE_ACTIVE_JOBS = -1;
inline constexpr std::int32_t ZQE_JOB_ACTIVE = -2;
inline constexpr std::int32_t ZQE_ALREADY_RUNNING = -3;
inline constexpr std::int32_t ZQE_QUEUE_EMPTY = -4;
inline constexpr std::int32_t ZQE_NOT_CONNECTED = -5;
inline constexpr std::int32_t ZQE_NO_JOB_RECORD = -6;
inline constexpr std::int32_t ZQE_NO_END_RECORD = -7;
// The system codes the service answers are the os2 layer's own; the others
// are the product's.
inline constexpr std::int32_t ERR_NOT_ENOUGH_MEMORY = ERROR_NOT_ENOUGH_MEMORY;
inline constexpr std::int32_t ERR_JOB_FAILED = 14;
inline constexpr std::int32_t ERR_CANNOT_MAKE = ERROR_CANNOT_MAKE;
inline constexpr std::int32_t ERR_INVALID_PARAMETER = ERROR_INVALID_PARAMETER;
inline constexpr std::int32_t ERR_BUFFER_OVERFLOW = ERROR_BUFFER_OVERFLOW;
inline constexpr std::int32_t ERR_INVALID_NAME = ERROR_INVALID_NAME;
inline constexpr std::int32_t ERR_PIPE_BUSY = ERROR_PIPE_BUSY;
inline constexpr std::int32_t ERR_NO_FILE_NAME = 253;
inline constexpr std::int32_t ERR_DOSSUB_NOMEM = ERROR_DOSSUB_NOMEM;
inline constexpr std::int32_t ERR_QUE_ELEMENT_NOT_EXIST = ERROR_QUE_ELEMENT_NOT_EXIST;
inline constexpr std::int32_t ERR_QUE_PREV_AT_END = ERROR_QUE_PREV_AT_END;
inline constexpr std::int32_t ERR_QUE_EMPTY = ERROR_QUE_EMPTY;
inline constexpr std::int32_t ERR_JOB_END_ERRORS = 999;

// Product codes run from -500 to -1 and are shown as "ZQE" and the number.
constexpr bool IsProductCode(std::int32_t code) { return code >= -500 && code <= -1; }

// A status change (request 8 or 10) the service answered with a system code
// of its own: it could not save the change (its queue file could not take
// it) and did not make it. Neither 333 (the job is no longer there) nor a
// product code (-4: no job at all) says that.
constexpr bool IsRefusedChange(std::int32_t code) { return code > 0 && code != ERR_QUE_ELEMENT_NOT_EXIST; }

#pragma pack(push, 1)

// The 132-byte job record, record 0 of every job.
struct S_COMMANDS {
    char CommandType;              // 'S'
    char Blank[3];
    char JobName[JOB_NAME_SIZE];
    char UserID[8];
    char QueueName[QUEUE_NAME_SIZE];
    char StartDate[DATE_SIZE];
    char StartTime[TIME_SIZE];
    char JobStatus;
    char PrevJobStatus;
    char CmdFileType;
    char SingleRecurFlag;
    std::uint16_t RecurPeriod;
    std::uint16_t NumberOfLines;
    std::int16_t JobPriority;
    std::uint16_t JobID;
    std::uint32_t JobPID;
    std::uint16_t QueueID;
    std::int32_t ExecuteTime;
    // Links are kept outside the record inside the service; these two fields
    // always travel as 0.
    std::uint32_t NextJobPtr;
    std::uint32_t PrevJobPtr;
    char Fill[38];
};
typedef S_COMMANDS S_COMMAND;

struct COMMAND_HEADERS {
    char CommandType;
    char FlagToFind;
    char CommandFlag;
    char FileControl;
};
typedef COMMAND_HEADERS COMMAND_HEADER;

struct EIP_COMMANDS {
    char CommandType;
    char FlagToFind;
    char CommandFlag;
    char FileControl;
    char CommandArgument[CMD_TEXT_SIZE];
};
typedef EIP_COMMANDS EIP_COMMAND;

struct T_COMMANDS {
    char CommandType;
    char Rest[RECORD_SIZE - 1];
};
typedef T_COMMANDS T_COMMAND;

// A job as the console and the monitor submit one: the job record, the
// comment with the command file, the input ("/C <file> <arguments>"), the
// program and the terminator.
struct SUBMITTED_JOB {
    S_COMMANDS S;
    EIP_COMMANDS C;
    EIP_COMMANDS I;
    EIP_COMMANDS P;
    T_COMMANDS T;
};

// The 14-byte request and answer of every exchange on \PIPE\ZQPIPE.
// PipeMemPtr carries the shared block's token; PipeMemOff carries a body's
// offset from the start of the block (or a process id for requests 1 and 2).
struct PIPE_MSG_STRUCT {
    std::uint16_t PipeCmd;
    std::int32_t PipeError;
    std::uint32_t PipeMemPtr;
    std::uint32_t PipeMemOff;
};
typedef PIPE_MSG_STRUCT PIPE_MSG;

struct REG_SEM_NAME_CMD_STRUCT {
    char SysSemName[SEM_NAME_SIZE];
    std::uint32_t SemHandle;
    std::uint32_t ClientPID;
    std::uint32_t NextSemPtr;
};
typedef REG_SEM_NAME_CMD_STRUCT REG_SEM_NAME_CMD;

struct QUEUE_STATUS_CMD_STRUCT {
    char QueueName[QUEUE_NAME_SIZE];
    char NewQStatus;
    char CurQStatus;
};
typedef QUEUE_STATUS_CMD_STRUCT QUEUE_STATUS_CMD;

struct GET_LIST_CMD_STRUCT {
    std::uint16_t UserExpJobs;
    std::uint16_t NumberOfJobs;
};
typedef GET_LIST_CMD_STRUCT GET_LIST_CMD;

struct CHANGE_STATUS_CMD_STRUCT {
    char QueueName[QUEUE_NAME_SIZE];
    std::uint16_t JobID;
    char NewJobStatus;
    char StartDate[DATE_SIZE];
    char StartTime[TIME_SIZE];
};
typedef CHANGE_STATUS_CMD_STRUCT CHANGE_STATUS_CMD;

struct GET_JOB_CMD_STRUCT {
    std::uint16_t JobID;
    std::uint16_t NumberOfLines;
};
typedef GET_JOB_CMD_STRUCT GET_JOB_CMD;

// Body of request 4: the job number, then room for its job record.
struct GET_SCMD_BODY {
    std::uint16_t JobID;
    S_COMMANDS Job;
};

struct D_LIST_STRUCT {
    std::uint16_t JobID;
    char QueueID;
    char QueueName[QUEUE_NAME_SIZE];
    char UserID[8];
    char QueueStatus;
    char JobStatus;
    char JobName[JOB_NAME_SIZE];
    char StartDate[DATE_SIZE];
    char StartTime[TIME_SIZE];
    char RecurFlag;
    char RecurPeriod[2];
    char CmdFileType;
    char WordAlignment;
    std::int32_t ExecuteTime;
    std::int16_t JobPriority;
};
typedef D_LIST_STRUCT D_LIST;

struct RESULTCODES_REC {
    std::uint32_t codeTerminate;
    std::uint32_t codeResult;
};

struct JOBTERMQENTRIES {
    char QueueName[QUEUE_NAME_SIZE];
    char JobName[JOB_NAME_SIZE];
    std::uint16_t JobID;
    std::uint32_t ZQErrorCode;
    RESULTCODES_REC ReturnCodes;
};
typedef JOBTERMQENTRIES JOBTERMQENTRY;

struct PROFILE_REC_WS {
    char Reserved1;
    char BeepFlag;
    char VioFlag;
    char Reserved2[20];
};
typedef PROFILE_REC_WS PROFILE_REC;

#pragma pack(pop)

static_assert(sizeof(S_COMMANDS) == 132);
static_assert(sizeof(COMMAND_HEADERS) == 4);
static_assert(sizeof(EIP_COMMANDS) == 132);
static_assert(sizeof(T_COMMANDS) == 132);
static_assert(sizeof(SUBMITTED_JOB) == 5 * RECORD_SIZE);
static_assert(sizeof(PIPE_MSG_STRUCT) == 14);
static_assert(sizeof(REG_SEM_NAME_CMD_STRUCT) == 76);
static_assert(sizeof(QUEUE_STATUS_CMD_STRUCT) == 10);
static_assert(sizeof(GET_LIST_CMD_STRUCT) == 4);
static_assert(sizeof(CHANGE_STATUS_CMD_STRUCT) == 23);
static_assert(sizeof(GET_JOB_CMD_STRUCT) == 4);
static_assert(sizeof(GET_SCMD_BODY) == 134);
static_assert(sizeof(D_LIST_STRUCT) == 76);
static_assert(sizeof(JOBTERMQENTRIES) == 54);
static_assert(sizeof(PROFILE_REC_WS) == 23);

static_assert(offsetof(S_COMMANDS, JobName) == 4);
static_assert(offsetof(S_COMMANDS, QueueName) == 44);
static_assert(offsetof(S_COMMANDS, StartDate) == 52);
static_assert(offsetof(S_COMMANDS, StartTime) == 60);
static_assert(offsetof(S_COMMANDS, JobStatus) == 64);
static_assert(offsetof(S_COMMANDS, RecurPeriod) == 68);
static_assert(offsetof(S_COMMANDS, NumberOfLines) == 70);
static_assert(offsetof(S_COMMANDS, JobPriority) == 72);
static_assert(offsetof(S_COMMANDS, JobID) == 74);
static_assert(offsetof(S_COMMANDS, JobPID) == 76);
static_assert(offsetof(S_COMMANDS, QueueID) == 80);
static_assert(offsetof(S_COMMANDS, ExecuteTime) == 82);
static_assert(offsetof(S_COMMANDS, NextJobPtr) == 86);
static_assert(offsetof(S_COMMANDS, PrevJobPtr) == 90);
static_assert(offsetof(S_COMMANDS, Fill) == 94);
static_assert(offsetof(EIP_COMMANDS, CommandArgument) == 4);
static_assert(offsetof(PIPE_MSG_STRUCT, PipeError) == 2);
static_assert(offsetof(PIPE_MSG_STRUCT, PipeMemPtr) == 6);
static_assert(offsetof(PIPE_MSG_STRUCT, PipeMemOff) == 10);
static_assert(offsetof(REG_SEM_NAME_CMD_STRUCT, SemHandle) == 64);
static_assert(offsetof(REG_SEM_NAME_CMD_STRUCT, ClientPID) == 68);
static_assert(offsetof(CHANGE_STATUS_CMD_STRUCT, JobID) == 8);
static_assert(offsetof(CHANGE_STATUS_CMD_STRUCT, NewJobStatus) == 10);
static_assert(offsetof(CHANGE_STATUS_CMD_STRUCT, StartDate) == 11);
static_assert(offsetof(CHANGE_STATUS_CMD_STRUCT, StartTime) == 19);
static_assert(offsetof(D_LIST_STRUCT, QueueName) == 3);
static_assert(offsetof(D_LIST_STRUCT, UserID) == 11);
static_assert(offsetof(D_LIST_STRUCT, QueueStatus) == 19);
static_assert(offsetof(D_LIST_STRUCT, JobName) == 21);
static_assert(offsetof(D_LIST_STRUCT, StartDate) == 53);
static_assert(offsetof(D_LIST_STRUCT, RecurFlag) == 65);
static_assert(offsetof(D_LIST_STRUCT, RecurPeriod) == 66);
static_assert(offsetof(D_LIST_STRUCT, ExecuteTime) == 70);
static_assert(offsetof(D_LIST_STRUCT, JobPriority) == 74);
static_assert(offsetof(JOBTERMQENTRIES, JobID) == 40);
static_assert(offsetof(JOBTERMQENTRIES, ZQErrorCode) == 42);
static_assert(offsetof(JOBTERMQENTRIES, ReturnCodes) == 46);
static_assert(offsetof(PROFILE_REC_WS, BeepFlag) == 1);
static_assert(offsetof(PROFILE_REC_WS, VioFlag) == 2);

// Files of the product directory that more than one program opens: the job
// log and the profile (PROFILE_REC).
inline constexpr const char* JOB_LOG_FILE = "ZQJOB.LOG";
inline constexpr const char* PROFILE_FILE = "KELVANTO.INI";

// ---- helpers every program shares -------------------------------------------

// Queue number of a queue name: the first 7 bytes "QUEUE-3" give 3, "QUEUE-2"
// give 2, anything else 1.
int QueueNumberOf(const char (&queueName)[QUEUE_NAME_SIZE]);

// Canonical name of queue n (1..3): "QUEUE-n" and a NUL.
void CopyQueueName(int queueNumber, char (&out)[QUEUE_NAME_SIZE]);

// The priority word of a job: the job log's started line spells it out
// ("Idle-time.", "Time-critical"), the job list's column is narrower ("Idle",
// "Time-cr"). "" for a priority outside 1..4.
std::string_view JobLogPriorityWord(std::int16_t priority);
std::string_view ListPriorityWord(std::int16_t priority);

// Text of a command line record: from byte 4 to the first NUL or the record's end.
std::string ReadCommandText(const void* record);

// Writes a command line record: type letter, three head bytes, the text from
// byte 4 (NUL-terminated when shorter than 128), zeros after. Returns false and
// leaves the record untouched when the text is longer than 128 characters.
bool WriteCommandRecord(void* record, char type, std::string_view text,
                        char flagToFind = ' ', char commandFlag = ' ', char fileControl = ' ');

// The command file's path as the command processor reads its first word: in
// double quotes when it holds a blank, so the blank does not end it.
std::string RunPath(const std::string& path);

// True when the text holds a control character (below 0x20, or DEL). In a
// job's name or command line one would end a line of the job log or the job
// list early and let the rest pass for lines of their own.
bool HoldsControlCharacter(std::string_view text);

// False for a path holding a double quote (it cannot be quoted) or a control
// character (it would reach the command processor inside a file name): such
// a path names no file a job could run.
bool PathIsQuotable(std::string_view path);

// The four records after a submitted job's job record: the command file (C),
// the command processor's input "/C <path> <arguments>" with the path as
// RunPath gives it (I), the program CMD.EXE (P) and the terminator (T). The
// caller has checked that the texts fit their records.
void WriteRunRecords(SUBMITTED_JOB& job, const std::string& path, const std::string& args);

// Text of a fixed-width field: up to its first NUL or its width, never beyond.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}

// How many bytes of text, at most max, end on a whole UTF-8 character: a
// width that falls inside a character cuts before it, so a cut name never
// ends in half a character. Bytes that are not UTF-8 count one each.
std::size_t Utf8Fit(std::string_view text, std::size_t max);

// Copies text into a fixed-width field: NUL after it when shorter, cut at the
// width (before a character the width would split).
template <std::size_t N>
void SetField(char (&field)[N], std::string_view text) {
    std::size_t n = text.size() <= N ? text.size() : Utf8Fit(text, N);
    for (std::size_t i = 0; i < N; ++i) field[i] = i < n ? text[i] : '\0';
}

// Reads the leading decimal digits of `n` characters, as a decimal conversion
// would (leading blanks skipped; "NOW" and an empty text read as 0). Never
// reads past n.
unsigned long LeadingNumber(const char* text, std::size_t n);

template <std::size_t N>
unsigned long LeadingNumber(const char (&field)[N]) {
    return LeadingNumber(field, N);
}

}  // namespace zq
