// Files: open, read, write, close, delete; streams for text files with CR LF.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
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

// The rule for every file these programs create or rewrite (DosOpen for
// writing or creating, OpenStream, OpenLockedText, ReplaceFile, DosCopy's
// target, MakeOwnerOnly, OpenOwnerOnlyLockFile), where a directory on the way
// may be one that others can write:
// - The last name is never followed when it is a link another user owns:
//   the open is refused (5, errno EACCES), and a replacement (ReplaceFile,
//   DosCopy) puts the new file in the link's place, leaving its target
//   alone. A link of this user's own or root's is followed (each link read
//   from the very link whose owner was checked): they made it to be followed.
// - A new file is created exclusively (O_EXCL), so a name that appears
//   meanwhile is judged as an existing one, never written through.
// - Temporaries take random names, created exclusively, so names made
//   beforehand by someone else stop no replacement.
// Reading an existing file (DosOpen read-only, an "r" stream of Umask)
// follows links as any program does; the product's own files (OwnerOnly)
// and a file whose content is trusted (OpenTrustedFile) follow the rule for
// reading too.
//
// Who may open a file or directory a program creates. The product's own
// files (queue files and their temporaries, the job log, the traces, the
// profile) hold every job's command line, and a lock or a descriptor another
// user took on them could stall the service: they are the owner's only
// (0600, a directory 0700). Opened as OwnerOnly, one owned by neither this
// user nor root is refused (errno EACCES, code 5) before anything is read
// from it or cut, and an own one that others could open is replaced by a
// private copy (same content, put in its place atomically) rather than
// chmodded, so a descriptor another user opened earlier sees nothing more.
// Whatever is made for the user (a copy, a command file, a job's output)
// keeps the user's umask, as any program's files do; DosOpen and
// DosCreateDir create so.
enum class Access { Umask, OwnerOnly };

// fopen on an OS/2 path ("r", "w", "a", "rb", "wb", ...). Always binary on the
// host; text writers use WriteText for the CR LF line ends. OwnerOnly creates
// the file 0600 and refuses or replaces an existing one as Access says.
// Only a regular file is opened, and a FIFO is refused without waiting: errno
// EISDIR for a directory, ENXIO for anything else that is not a regular file
// (as DosOpen, which answers 5 for either, and OpenLockedText); EACCES for
// another user's link or (OwnerOnly) file.
//
// The product's own files (OwnerOnly) hold what the service runs and
// reports, so an existing one is trusted for its content only when its
// owner is this user or root and neither group nor others may write it.
// Another is set aside: renamed, in its directory, to its name with
// ".REFUSED" (".REFUSED2" .. when taken), after which a read finds the name
// missing (errno ENOENT) and a write or append begins a new file. `aside`,
// when given, then tells what was set aside and why. A link of another
// user's is refused as above and left where it is.
struct SetAside {
    std::string name;     // the name opened, as given
    std::string asideAs;  // its name now, in the same directory; "" when nothing was set aside
    std::string why;      // "it is owned by another user", "others may write it", "its group may write it"
};
std::FILE* OpenStream(std::string_view os2Path, const char* mode, Access access = Access::Umask,
                      SetAside* aside = nullptr);

// The rule for a directory that holds files these programs trust (a product
// directory; the objects directory and a program's directory are judged
// alike): owned by this user or root, and neither its group nor others may
// write it, since they could plant, swap or remove names in it. A link to it
// counts as the file rule says (another user's link is refused). Returns 0;
// 3 when it does not exist; 5 when it may not be trusted, with `why` set to
// the reason ("others may write it", "its group may write it", "it is owned
// by another user", "it is not a directory", "it is a link owned by another
// user"); or a code of MapPath.
APIRET CheckSafeDirectory(std::string_view os2Path, std::string* why = nullptr);

// Why the file rule refuses the existing name `os2Path`, for a message that
// names it: "it is a link owned by another user", "it is owned by another
// user", "it is a directory", "it is not a regular file", or "" when it does
// not (or the name is missing). Only a description: the opens decide.
std::string RefusalReason(std::string_view os2Path);

// Opens an existing file for reading when what it holds will be trusted (the
// lines of a start-up file that the installer extends become commands the
// system runs), in a directory others may be able to write. The rule is
// applied to the descriptor returned, so the file checked is the file read,
// and a name swapped after the check cannot slip in: another user's link is
// not followed (one of this user's or root's is), and a file another user
// owns or that group or others may write, a directory or anything else that
// is not a regular file is refused.
// Unlike an OwnerOnly open it changes nothing on the file (no private copy).
// Returns 0 with the handle in `hf` (closed with DosClose) and, when asked,
// the file's permission bits; 2 or 3 when it is missing; 5 with `why` set to
// the reason ("it is a link owned by another user", "it is owned by another
// user", "others may write it", "its group may write it", "it is a
// directory", "it is not a regular file"), or left empty when
// the host itself refused the open; or another failure's code.
APIRET OpenTrustedFile(std::string_view os2Path, HFILE& hf, std::string* why = nullptr,
                       unsigned* permissions = nullptr);

// Creates a directory as DosCreateDir does, with the given access.
APIRET CreateDir(std::string_view os2Path, Access access);

// Makes an existing file of this user owner-only, as Access::OwnerOnly opens
// do (a private copy takes the place of one others could open); 0, 5 for a
// file the rule refuses, or the failure's code.
APIRET MakeOwnerOnly(std::string_view os2Path);

// Writes text to a stream turning each "\n" into "\r\n", as a text-mode
// stream does on OS/2. Returns false when the write failed.
bool WriteText(std::FILE* f, std::string_view text);

// A text file that several processes write whole blocks to and that one of
// them may empty (the job log), open for writing. Every writer holds an
// exclusive lock from this open to Close, so no block is cut by another writer
// or by the emptying. The lock is a file of the owner-only objects directory
// named by the file's identity, never a lock on the file itself, which another
// user who could open the file could hold. The file is owner-only (created
// 0600, an existing one made so by a private copy, as Access says); with `empty` it is emptied only once the
// lock is held (an open that truncated at once could cut a block being
// written). Appends go to the end as it is when written. Where no lock can be
// had (an unsafe objects directory), the lines are still written, unguarded.
class LockedText {
public:
    LockedText() = default;
    LockedText(std::FILE* f, int lockFd) : f_(f), lockFd_(lockFd) {}
    LockedText(LockedText&& o) noexcept;
    LockedText& operator=(LockedText&& o) noexcept;
    LockedText(const LockedText&) = delete;
    LockedText& operator=(const LockedText&) = delete;
    ~LockedText() { Close(); }
    std::FILE* get() const { return f_; }
    explicit operator bool() const { return f_ != nullptr; }
    // Closes the stream, then lets the lock go; false when the close failed.
    bool Close();

private:
    std::FILE* f_ = nullptr;
    int lockFd_ = -1;
};
// Empty (false) when the file cannot be opened, with errno set.
// The file is judged as an OwnerOnly stream is (set aside when untrusted,
// and a new one begun; `aside` tells).
LockedText OpenLockedText(std::string_view os2Path, bool empty, SetAside* aside = nullptr);

// Replaces a file's whole content so that a crash leaves the old or the new
// content, never a mix: write a temporary beside it, fsync, rename, fsync the
// directory. Returns 0 or the failure's code; on failure the old file stays.
// An existing file keeps its permission bits unless `access` is OwnerOnly;
// the temporary is created with the final bits, so no one else can open it.
APIRET ReplaceFile(std::string_view os2Path, const void* data, std::size_t size, Access access = Access::Umask);
// As ReplaceFile, the new file taking exactly the permission bits given (a
// copy keeping its original's, whatever the umask).
APIRET ReplaceFile(std::string_view os2Path, const void* data, std::size_t size, unsigned permissions);

// A replacement in two steps, for a change over several files made in all or
// in none: Write puts the new content into a synced temporary beside the
// file (the old file untouched), PutInPlace renames it over the file. A
// temporary not put in place is removed when the object ends. ReplaceFile
// is Write and PutInPlace at once.
class StagedFile {
public:
    StagedFile();
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // 0 once the content is on disk beside the file, else the code.
    APIRET Write(std::string_view os2Path, const void* data, std::size_t size, Access access = Access::Umask);
    // 0 once the file holds the new content, else the code (old file kept).
    APIRET PutInPlace();

private:
    friend APIRET ReplaceFile(std::string_view, const void*, std::size_t, unsigned);
    // `permissions` < 0: as `access` says.
    APIRET Write(std::string_view os2Path, const void* data, std::size_t size, Access access, int permissions);
    struct Temp;
    std::unique_ptr<Temp> temp_;
    std::string target_;
};

// Opens for a lock a file that no other user can open: created 0600, and one
// that another user owns or that others may open is replaced first, so no
// descriptor taken on the old one meets the lock. A name that is not a
// regular file (a link, a directory, a FIFO) is refused with 5 and left as
// it is. Returns 0 with the descriptor in `fd`, or the failure's code.
APIRET OpenOwnerOnlyLockFile(std::string_view os2Path, int& fd);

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
