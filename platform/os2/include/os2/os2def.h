// Basic types and return codes of the control-program layer. The types are
// the 32-bit widths the system's records and calls expect; handles are small
// numbers into per-process tables, so they fit the 4-byte fields of records.
#pragma once

#include <cstdint>

// Gives the control-program calls one vocabulary of fixed-width types, handles and return codes.
// Scalars come from cstdint because a host's unsigned long may be 64 bits, which would change
// packed records such as COUNTRYINFO. Pointer types keep the host's width, so a PVOID may not fit
// a ULONG; shared-memory requests carry offsets instead.
typedef std::uint32_t ULONG;
typedef std::int32_t LONG;
typedef std::uint16_t USHORT;
typedef std::int16_t SHORT;
typedef std::uint8_t UCHAR;
typedef std::uint8_t BYTE;
typedef char CHAR;
typedef std::uint32_t BOOL32;
typedef void VOID;
typedef void* PVOID;
typedef void** PPVOID;
typedef char* PSZ;
typedef const char* PCSZ;
typedef ULONG* PULONG;
typedef LONG* PLONG;
typedef USHORT* PUSHORT;
typedef BYTE* PBYTE;
typedef CHAR* PCHAR;

typedef ULONG APIRET;
// Every handle type is a plain alias of ULONG, so the compiler accepts one kind where another is
// meant, and overloads cannot tell them apart.
typedef ULONG HFILE, *PHFILE;
typedef ULONG HPIPE, *PHPIPE;
typedef ULONG HEV, *PHEV;
typedef ULONG HMTX, *PHMTX;
typedef ULONG HQUEUE, *PHQUEUE;
typedef ULONG HTIMER, *PHTIMER;
typedef ULONG HDIR, *PHDIR;
typedef ULONG TID, *PTID;
// PPID is a pointer to a PID, not a parent's process id.
typedef ULONG PID, *PPID;
typedef ULONG HSEM;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Return codes used by the system.
enum : APIRET {
    // Must stay 0: callers write "if (APIRET rc = ...) return rc;", which treats any nonzero value
    // as failure.
    NO_ERROR = 0,
    ERROR_INVALID_FUNCTION = 1,
    ERROR_FILE_NOT_FOUND = 2,
    // MissingPathCode picks 2 when the parent directory exists and 3 when it does not.
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_BAD_FORMAT = 11,
    ERROR_INVALID_DATA = 13,
    ERROR_INVALID_DRIVE = 15,
    ERROR_CURRENT_DIRECTORY = 16,
    ERROR_NO_MORE_FILES = 18,
    // The drive is configured but its host directory is absent; an unconfigured drive gives 15.
    ERROR_NOT_READY = 21,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_FILE_EXISTS = 80,
    ERROR_CANNOT_MAKE = 82,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_INTERRUPT = 95,
    ERROR_SEM_OWNER_DIED = 105,
    ERROR_BROKEN_PIPE = 109,
    ERROR_OPEN_FAILED = 110,
    ERROR_BUFFER_OVERFLOW = 111,
    ERROR_DISK_FULL = 112,
    ERROR_NO_MORE_SEARCH_HANDLES = 113,
    // Pipe calls report a time-out as 121, while event semaphore waits give 640.
    ERROR_SEM_TIMEOUT = 121,
    ERROR_INVALID_NAME = 123,
    ERROR_INVALID_LEVEL = 124,
    ERROR_WAIT_NO_CHILDREN = 128,
    ERROR_CHILD_NOT_COMPLETE = 129,
    ERROR_BAD_PATHNAME = 161,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_SEM_NOT_FOUND = 187,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_BAD_PIPE = 230,
    ERROR_PIPE_BUSY = 231,
    ERROR_NO_DATA = 232,
    ERROR_PIPE_NOT_CONNECTED = 233,
    ERROR_MORE_DATA = 234,
    ERROR_DIRECTORY = 267,
    ERROR_DUPLICATE_NAME = 285,
    ERROR_NOT_OWNER = 288,
    ERROR_TOO_MANY_HANDLES = 290,
    ERROR_TOO_MANY_POSTS = 298,
    ERROR_ALREADY_POSTED = 299,
    ERROR_ALREADY_RESET = 300,
    ERROR_SEM_BUSY = 301,
    ERROR_INVALID_PROCID = 303,
    ERROR_INVALID_PDELTA = 304,
    ERROR_INVALID_PCLASS = 305,
    ERROR_INVALID_SCOPE = 306,
    ERROR_INVALID_THREADID = 309,
    ERROR_DOSSUB_SHRINK = 310,
    ERROR_DOSSUB_NOMEM = 311,
    ERROR_DOSSUB_OVERLAP = 312,
    ERROR_DOSSUB_BADSIZE = 313,
    ERROR_DOSSUB_BADFLAG = 314,
    ERROR_DOSSUB_BADSELECTOR = 315,
    ERROR_QUE_DUPLICATE = 332,
    ERROR_QUE_ELEMENT_NOT_EXIST = 333,
    ERROR_QUE_NO_MEMORY = 334,
    ERROR_QUE_INVALID_HANDLE = 337,
    ERROR_QUE_PREV_AT_END = 340,
    ERROR_QUE_EMPTY = 342,
    ERROR_QUE_NAME_NOT_EXIST = 343,
    ERROR_TIMEOUT = 640,
};

// Time-out values of the wait calls.
inline constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFFu;
// In DosCallNPipe a time-out of 0 means no limit, not an immediate return.
inline constexpr ULONG SEM_IMMEDIATE_RETURN = 0;
