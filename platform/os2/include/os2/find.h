// Directory searches: OS/2 wildcards ('*', '?'; "*.*" also matches names
// without a dot), matched without regard to case, filtered by attribute.
#pragma once
#include "files.h"
#include "os2def.h"

inline constexpr HDIR HDIR_SYSTEM = 1;  // the process's shared search handle
inline constexpr HDIR HDIR_CREATE = 0xFFFFFFFFu;
inline constexpr ULONG FIL_STANDARD = 1;

// "Must have" attributes: an entry is returned only when it has all of them.
inline constexpr ULONG MUST_HAVE_READONLY = FILE_READONLY << 8;
inline constexpr ULONG MUST_HAVE_HIDDEN = FILE_HIDDEN << 8;
inline constexpr ULONG MUST_HAVE_SYSTEM = FILE_SYSTEM << 8;
inline constexpr ULONG MUST_HAVE_DIRECTORY = FILE_DIRECTORY << 8;
inline constexpr ULONG MUST_HAVE_ARCHIVED = FILE_ARCHIVED << 8;

#pragma pack(push, 1)
// Local date and time as OS/2 packs them in 16 bits.
struct FDATE {
    USHORT day : 5;
    USHORT month : 4;
    USHORT year : 7;  // since 1980
};
struct FTIME {
    USHORT twosecs : 5;
    USHORT minutes : 6;
    USHORT hours : 5;
};
// One search result at level 1; entries follow each other by oNextEntryOffset
// (0 in the last). Only the name and its NUL are written into achName.
struct FILEFINDBUF3 {
    ULONG oNextEntryOffset;
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;
    ULONG cbFileAlloc;
    ULONG attrFile;
    UCHAR cchName;
    CHAR achName[256];
};
#pragma pack(pop)
static_assert(sizeof(FDATE) == 2 && sizeof(FTIME) == 2, "packed 16-bit date and time");
static_assert(sizeof(FILEFINDBUF3) == 285, "callers pass a 285-byte record");
typedef FILEFINDBUF3* PFILEFINDBUF3;

// Starts a search. *phdir is HDIR_CREATE (a new handle comes back), HDIR_SYSTEM
// or a handle of this process (its earlier search ends). *pcFileNames: in, the
// most entries wanted; out, how many came back. Returns 0, 3 (the directory
// is missing), 5 (it cannot be read), 6, 18 (nothing matches), 111 (buffer too
// small for one entry), 124 (a level other than FIL_STANDARD), or a code of
// MapPath (15, 21, 206).
APIRET DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                    PULONG pcFileNames, ULONG ulInfoLevel);
// The next entries of a search; 18 at its end, 6 for an unknown handle.
APIRET DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbBuf, PULONG pcFileNames);
APIRET DosFindClose(HDIR hDir);
