// Files: open, read, write, close, delete; streams for text files with CR LF.
#pragma once
#include <cstdio>
#include <string_view>
#include "os2def.h"

// DosOpen action flags
inline constexpr ULONG OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
inline constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
inline constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
inline constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
inline constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;
// DosOpen mode flags
inline constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
inline constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
inline constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
inline constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;
inline constexpr ULONG OPEN_SHARE_DENYWRITE = 0x0020;
inline constexpr ULONG OPEN_SHARE_DENYREAD = 0x0030;
inline constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
inline constexpr ULONG OPEN_FLAGS_SEQUENTIAL = 0x0100;
inline constexpr ULONG OPEN_FLAGS_RANDOM = 0x0200;
// attributes
inline constexpr ULONG FILE_NORMAL = 0x0000;
inline constexpr ULONG FILE_READONLY = 0x0001;
inline constexpr ULONG FILE_HIDDEN = 0x0002;
inline constexpr ULONG FILE_SYSTEM = 0x0004;
inline constexpr ULONG FILE_DIRECTORY = 0x0010;
inline constexpr ULONG FILE_ARCHIVED = 0x0020;
// actions reported
inline constexpr ULONG FILE_EXISTED = 1;
inline constexpr ULONG FILE_CREATED = 2;
inline constexpr ULONG FILE_TRUNCATED = 3;
// DosSetFilePtr origins
inline constexpr ULONG FILE_BEGIN = 0;
inline constexpr ULONG FILE_CURRENT = 1;
inline constexpr ULONG FILE_END = 2;

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PVOID peaop2);
// Reads from a file or a pipe handle (server side included).
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual);
APIRET DosClose(HFILE hFile);
APIRET DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual);
APIRET DosResetBuffer(HFILE hFile);
APIRET DosDelete(PCSZ pszFile);

// DosCopy options: replace an existing target file.
inline constexpr ULONG DCPY_EXISTING = 0x0001;
// Copies one file. A target that is an existing directory receives the file
// under the source's name. The copy is written beside the target and renamed
// into place, with the source's permission bits, so a failed copy leaves the
// old target whole. Returns 0, 2 or 3 (source or target path missing), 5 (a
// directory as source, the target itself as source, an existing target
// without DCPY_EXISTING), 112 (disk full) or a code of MapPath.
APIRET DosCopy(PCSZ pszSource, PCSZ pszTarget, ULONG ulOptions);
// Creates a directory: 0, 3 (its parent is missing), 5 (the name exists), or
// a code of MapPath.
APIRET DosCreateDir(PCSZ pszDirName, PVOID peaop2);
inline APIRET DosMkDir(PCSZ pszDirName, ULONG ulReserved = 0) {
    (void)ulReserved;
    return DosCreateDir(pszDirName, nullptr);
}

namespace os2 {

// fopen on an OS/2 path ("r", "w", "a", "rb", "wb", ...). Always binary on the
// host; text writers use WriteText for the CR LF line ends. Only a regular
// file is opened, and a FIFO is refused without waiting: errno EISDIR for a
// directory, ENXIO for anything else that is not a regular file (as DosOpen,
// which answers 5 for either, and OpenLockedText).
std::FILE* OpenStream(std::string_view os2Path, const char* mode);

// Writes text to a stream turning each "\n" into "\r\n", as a text-mode
// stream does on OS/2. Returns false when the write failed.
bool WriteText(std::FILE* f, std::string_view text);

// A text file that several processes write whole blocks to and that one of
// them may empty (the job log). The stream holds an exclusive advisory lock
// on the file from this open to its fclose, and every writer opens it so, so
// no block is cut by another writer or by the emptying. The file is created
// when missing; with `empty` it is emptied only once the lock is held (an
// open that truncated at once could cut a block being written). Appends go to
// the end as it is when written. Null when the file cannot be opened.
std::FILE* OpenLockedText(std::string_view os2Path, bool empty);

// Replaces a file's whole content so that a crash leaves the old or the new
// content, never a mix: write a temporary beside it, fsync, rename, fsync the
// directory. Returns 0 or the failure's code; on failure the old file stays.
APIRET ReplaceFile(std::string_view os2Path, const void* data, std::size_t size);

// True when both OS/2 names stand for the same host file: the same file when
// both exist (C:STARTUP.CMD and C:\STARTUP.CMD while C's current directory is
// its root, names that differ only in case, a link), else the same name in
// the same real directory. False when either name cannot be mapped.
bool SameFile(std::string_view a, std::string_view b);

// Removes the temporaries that replacements of this file left when their
// process was killed between write and rename. Only for a caller that knows
// nobody is replacing the file now.
void RemoveLeftReplacements(std::string_view os2Path);

// flock(fd, how | LOCK_NB) that tells a live holder from a dead one. A lock
// can outlive the process that took it for a while: a child it forked keeps
// the open file until its exec, and a killed process's last close may be
// deferred. Such a lock is waited for (up to 30 s) rather than reported as
// held, so a program restarted at once after a kill finds its names free.
// Returns 0 when the lock was taken, EWOULDBLOCK while a live process holds
// a conflicting lock, else the host's errno.
int LockUnlessLive(int fd, int how);

}  // namespace os2
