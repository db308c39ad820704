// Reading a job back from the service and the texts the dialogs show of it.
#pragma once

#include <memory>

#include "os2.h"
#include "zqrecords.h"

// The truth value of the windowing layer, the same type.
typedef ULONG BOOL;

namespace qd {

// A job read whole: NumberOfLines records of 132 bytes, record 0 the job
// record. It has one owner, which releases it once.
using JobArea = std::unique_ptr<unsigned char[]>;

inline const zq::S_COMMANDS* JobRecordOf(const void* area) {
    return static_cast<const zq::S_COMMANDS*>(area);
}

// The job list line last chosen (-1: none); shared with the main window.
extern LONG CurrLBItem;

// Reads the job of ListBoxInfo[CurrLBItem] (request 4 for its record, then
// request 5 for all its records) into a new area that *pJobPtr then owns.
// TRUE when the job was read whole, else FALSE with the code (333 when it has
// gone, 8 when no room could be had).
BOOL GetJob(JobArea* pJobPtr, ULONG* ErrorCodePtr);

// The same for a job number.
BOOL GetJobByID(USHORT JobID, JobArea* pJobPtr, ULONG* ErrorCodePtr);

// The text of the job's first comment record (its command file's path) into
// Text (260 bytes). Walks at most NumberOfLines records and stops at the
// terminator; FALSE with Text empty when there is none.
BOOL GetCmdFilePath(const void* JclPtr, char* Text);

// The arguments of the job's first input record ("/C ", the path, a blank,
// the arguments; a path in double quotes is one word) into Text (260 bytes).
// FALSE when there are none.
BOOL GetCmdArg(const void* JclPtr, char* Text);

}  // namespace qd
