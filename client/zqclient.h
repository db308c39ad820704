// The client library: the only way a program talks to the scheduler service.
// Each request function places its body in the service's shared memory block,
// makes one 14-byte exchange over \PIPE\ZQPIPE, copies the results out of the
// body and frees it. Every function returns 1 on success and 0 on failure and
// puts a detail code into *ErrorCodePtr (negative codes as their 32-bit two's
// complement; see the result codes in zqrecords.h). All functions may be called
// from several threads of one process at once.
#pragma once

#include <cstdint>

#include "zqrecords.h"

// Room the caller gives ZQGetJobEnd: the queue name (up to 8 characters and a
// NUL), the job number as text (up to 5 digits and a NUL), the job name (the
// entry's 32 bytes as they are).
inline constexpr std::size_t ZQ_JOBEND_QUEUE_ROOM = zq::QUEUE_NAME_SIZE + 1;
inline constexpr std::size_t ZQ_JOBEND_JOBID_ROOM = 6;
inline constexpr std::size_t ZQ_JOBEND_JOBNAME_ROOM = zq::JOB_NAME_SIZE;

// Connects to the running service (request 1) and maps its shared block; with a
// semaphore name ("\SEM32\..."), also registers that event semaphore (request 9)
// so the service posts it whenever its queues change. Every call reconnects.
int ZQOpen(const char* SemNamePtr, std::uint32_t* ErrorCodePtr);

// Request 1 alone: the token of the answering service's shared block, which
// names that service's start, and its process id. Maps nothing, registers
// nothing and leaves this process's connection as it is. -5 when no service
// answers.
int ZQQueryService(std::uint32_t* TokenPtr, std::uint32_t* PidPtr, std::uint32_t* ErrorCodePtr);

// The token of the block of the service this process connected to last; 0
// when it is not connected. A service that answers with another token is
// another start: this process's connection is not valid for it.
std::uint32_t ZQConnectedToken();

// Request 2: the service forgets this process's semaphore; the process is then
// not connected.
int ZQClose(std::uint32_t* ErrorCodePtr);

// Request 99: asks the service to stop; 0 when it is stopping, -1 when a queue's
// first job is active. Sent whether or not the process is connected.
int ZQTerminate(std::uint32_t* ErrorCodePtr);

// Starts the service program ZQPgmPtr detached with ZQPath (and " T1" when
// TraceMode is "T1" or "T3") as its argument; -3 when a service already answers
// (the process is then connected). ZQPgmPtr2, when given, is started too, in a
// session of its own, with ZQPath (and " T2" for "T2" or "T3"). Does not wait for
// the service. Program and path texts of more than 252 characters together: 87.
int ZQInitiate(const char* ZQPgmPtr, const char* ZQPgmPtr2, const char* ZQPath, const char* TraceMode,
               std::uint32_t* ErrorCodePtr);

// Request 3: submits the job (its NumberOfLines records of 132 bytes, job record
// first, terminator last); *JobIDPtr gets its number. -6 when the first record
// is not a job record, -7 when the last is not a terminator (or fewer than two
// records). A recurring job gets its first start date (ComputeStartDate) in the
// caller's records before it is sent, also when -7 refuses it.
int ZQSubmit(void* JobDetailsPtr, std::uint16_t* JobIDPtr, std::uint32_t* ErrorCodePtr);

// Request 10: sets a queue's status letter ('A' active, 'H' held).
int ZQChgQStatus(const char* QueueNamePtr, char NewQStatus, std::uint32_t* ErrorCodePtr);

// Request 11: reads a queue's status letter into *CurQStatus.
int ZQGetQStatus(const char* QueueNamePtr, char* CurQStatus, std::uint32_t* ErrorCodePtr);

// Request 12: takes the oldest job-end entry. Returns 1 when an entry came, with
// code 0, or 999 when the job ended with an error; returns 0 with 342 when none
// was waiting. Out: QueueNamePtr (ZQ_JOBEND_QUEUE_ROOM bytes, always ends with a
// NUL), JobIdNum (ZQ_JOBEND_JOBID_ROOM bytes), JobNamePtr (32 bytes as sent).
int ZQGetJobEnd(char* QueueNamePtr, char* JobIdNum, char* JobNamePtr, std::uint32_t* ErrorCodePtr);

// Request 6: the job list, *UserExpJobsPtr lines of 76 bytes into JobListPtr
// and the number of jobs into *NumberOfJobsPtr. 111 when the lines did not fit
// (ask again with room for *UserExpJobsPtr + *NumberOfJobsPtr lines), -4 when
// every queue is empty (the lines then hold the queues' placeholder lines).
int ZQGetList(zq::D_LIST* JobListPtr, std::uint16_t* UserExpJobsPtr, std::uint16_t* NumberOfJobsPtr,
              std::uint32_t* ErrorCodePtr);

// Request 8: changes one job (JobID 0: every job) to 'C' cancel, 'R' release,
// 'H' hold, 'P' pending ('A' is sent as 'P') or 'D' delayed, which needs both
// StartDatePtr (8 characters) and StartTimePtr (4 characters), else 87.
// QueueNamePtr: the queue name (up to 8 bytes, read up to its first NUL).
int ZQChangeStatus(const char* QueueNamePtr, std::uint16_t JobID, char NewStatus, const char* StartDatePtr,
                   const char* StartTimePtr, std::uint32_t* ErrorCodePtr);

// Request 4: the job record of job JobID into *SCmdPtr; 333 when no queue holds it.
int ZQGetSCmd(std::uint16_t JobID, zq::S_COMMANDS* SCmdPtr, std::uint32_t* ErrorCodePtr);

// Request 5: up to NumberOfLines records of job JobID into JobPtr (room for
// NumberOfLines * 132 bytes); 333 when no queue holds it.
int ZQGetJob(std::uint16_t JobID, std::uint16_t NumberOfLines, void* JobPtr, std::uint32_t* ErrorCodePtr);

// One exchange on the pipe: waits while the pipe is busy; -5 when no service
// owns it; otherwise the pipe call's code (0: *ReceiveMsgPtr holds the answer).
std::uint32_t ZQTransaction(zq::PIPE_MSG* SendMsgPtr, zq::PIPE_MSG* ReceiveMsgPtr);

// First start date of a recurring job: rewrites StartDate (8 characters) with
// the first date on or after today that matches RecurPeriod, and StartTime (4
// characters) with the current time when it is "NOW..." or starts with a blank
// or NUL. Reads the clock once.
void ComputeStartDate(std::uint16_t RecurPeriod, char* StartTime, char* StartDate);

// The local date and time ComputeStartDateAt counts from.
struct ZQClock {
    int year;    // four digits
    int month;   // 1..12
    int day;     // 1..31
    int hour;    // 0..23
    int minute;  // 0..59
};

// ComputeStartDate with a given "now", so the rule can be checked at any date.
void ComputeStartDateAt(const ZQClock& now, std::uint16_t RecurPeriod, char* StartTime, char* StartDate);
