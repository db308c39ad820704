// Files: OS/2 file handles are host descriptors; pipe handles go to the pipe
// family. Streams are always binary on the host, and whole-file replacement is
// atomic (temporary file, fsync, rename).
#include "os2/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "drives_internal.h"
#include "fd.h"
#include "handles.h"
#include "os2/drives.h"
#include "os2/errors.h"
#include "os2/objects.h"
#include "os2/processes.h"
#include "trust.h"
#include "walk.h"

namespace {

using os2::Access;
using os2::FromErrno;
using os2::detail::IsPipeHandle;
using os2::detail::TrustedOwner;

// The one rule for what a program creates: owner-only, or as any new file or
// directory is (0666 or 0777 less the umask).
constexpr mode_t kOwnerOnlyFile = 0600;
mode_t NewFileMode(Access access) { return access == Access::OwnerOnly ? kOwnerOnlyFile : 0666; }
mode_t NewDirMode(Access access) { return access == Access::OwnerOnly ? 0700 : 0777; }

// A handle that cannot be a descriptor gives -1, which the host refuses with
// EBADF like any closed one.
int Fd(HFILE h) { return h > HFILE(INT_MAX) ? -1 : int(h); }

// OS/2 reports the whole count written or an error; a short host write is
// carried on until everything is out or the host refuses.
int WriteAll(int fd, const void* data, std::size_t size, std::size_t& done) {
    const char* p = static_cast<const char*>(data);
    done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        done += std::size_t(n);
    }
    return 0;
}

std::string ParentDirectory(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a name that creates or writes leads by the rule (os2/links.h): every
// link on the way judged by its owner, the end held by descriptor. Another
// user's link may stand in a directory others can write; following it would
// let them choose what these programs write. `foreign` is set to the reason
// when the rule refused; false with errno on another failure.
bool WalkByTheRule(const std::string& path, os2::detail::Walked& walked, const char*& foreign) {
    foreign = nullptr;
    if (os2::detail::Walk(path, walked, &foreign)) return true;
    return foreign != nullptr;
}

// Opens for one of the OS/2 actions. The existing/new decision is made by the
// open calls themselves (O_EXCL), so a file that appears or vanishes meanwhile
// never gets the other treatment. What creates or writes is opened where the
// rule's walk led: the very file it reached, or a new one made exclusively in
// the very directory it reached. For a new file, `host` becomes its name
// through that directory, which `anchor` then holds.
APIRET OpenHost(std::string& host, ULONG ifExists, bool createIfNew, int access,
                mode_t createMode, int& fd, ULONG& action, os2::detail::Fd& anchor) {
    const std::string name = host;
    // Without blocking: a FIFO under the name would hold the open until some
    // other process opened its other end. What the descriptor names is
    // checked once it is open (RefuseUnlessRegular).
    const int base = access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const bool guarded = access != O_RDONLY || createIfNew || ifExists == OPEN_ACTION_REPLACE_IF_EXISTS;
    for (int attempt = 0; attempt < 16; ++attempt) {
        os2::detail::Walked walked;
        std::string existing = name, fresh = name;
        if (guarded) {
            const char* foreign = nullptr;
            if (!WalkByTheRule(name, walked, foreign)) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : FromErrno(errno);
            if (foreign) return ERROR_ACCESS_DENIED;
            // The file the walk reached, or where a new one goes: never both.
            existing = walked.object ? walked.Here() : std::string();
            fresh = walked.object ? std::string() : walked.Here();
        }
        if (ifExists != OPEN_ACTION_FAIL_IF_EXISTS) {
            const bool replace = ifExists == OPEN_ACTION_REPLACE_IF_EXISTS;
            fd = existing.empty() ? (errno = ENOENT, -1) : ::open(existing.c_str(), base | (replace ? O_TRUNC : 0));
            if (fd >= 0) {
                action = replace ? FILE_TRUNCATED : FILE_EXISTED;
                return NO_ERROR;
            }
            if (errno != ENOENT) return FromErrno(errno);
            if (!createIfNew) {
                APIRET rc = os2::detail::MissingPathCode(host);
                return rc == ERROR_FILE_NOT_FOUND ? ERROR_OPEN_FAILED : rc;
            }
        }
        if (fresh.empty()) {
            if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
            continue;  // it went away meanwhile: walked again
        }
        fd = ::open(fresh.c_str(), base | O_CREAT | O_EXCL | (guarded ? O_NOFOLLOW : 0), createMode);
        if (fd >= 0) {
            action = FILE_CREATED;
            if (guarded) {  // the new file's name, in the very directory, while `anchor` lives
                host = fresh;
                anchor = std::move(walked.dir);
            }
            return NO_ERROR;
        }
        if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
        if (errno != EEXIST) return FromErrno(errno);
        if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
        // It was created between the two calls: open it as existing.
    }
    return guarded ? ERROR_ACCESS_DENIED : ERROR_OPEN_FAILED;
}

APIRET ModeFlags(ULONG fsOpenMode, int& access) {
    switch (fsOpenMode & 0x7) {
        case OPEN_ACCESS_READONLY: access = O_RDONLY; return NO_ERROR;
        case OPEN_ACCESS_WRITEONLY: access = O_WRONLY; return NO_ERROR;
        case OPEN_ACCESS_READWRITE: access = O_RDWR; return NO_ERROR;
        default: return ERROR_INVALID_PARAMETER;
    }
}

// The system's files are regular files: a FIFO, a device or a directory
// under one of their names is refused (errno EISDIR for a directory, else
// ENXIO) rather than read or written. A regular file's descriptor is made
// blocking again. True when the descriptor may be used.
bool RefuseUnlessRegular(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// open() for a stream's or a shared text file's name, refusing what is not
// a regular file without waiting on it. -1 with errno on failure.
int OpenRegular(const std::string& host, int flags, mode_t mode) {
    os2::detail::Fd fd(::open(host.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
    if (!fd) return -1;
    if (!RefuseUnlessRegular(fd.get())) {
        const int err = errno;
        fd.reset();
        errno = err;
        return -1;
    }
    return fd.release();
}

// The temporary file of a replacement: removed unless it was renamed into place.
struct TempFile {
    os2::detail::Fd anchor;  // the directory its names reach through, when held
    std::string path;
    int fd = -1;
    bool renamed = false;
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!renamed && !path.empty()) ::unlink(path.c_str());
    }
};

// A replacement is written under a hidden name beside the target, so
// directory listings leave it out: "." + the target's name + "." + 16 random
// hex digits + ".tmp". Random, so no one can make every replacement fail by
// creating the names it would take first.
constexpr const char* kTempSuffix = ".tmp";
std::string TempPrefix(const std::string& target) {
    return "." + target.substr(target.find_last_of('/') + 1).substr(0, 200) + ".";
}

std::string RandomHex() {
    unsigned long long r = 0;
    if (::getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
        // No entropy to be had: still unlikely to be guessed ahead.
        static std::atomic<unsigned long long> counter{0};
        r = (static_cast<unsigned long long>(::getpid()) << 32) ^
            static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (counter++ * 0x9E3779B97F4A7C15ull);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", r);
    return text;
}

// Created exclusively, readable and writable, with `mode` less the umask, so
// the final bits hold from the start.
APIRET CreateTemp(const std::string& target, mode_t mode, TempFile& tmp) {
    const std::string dir = ParentDirectory(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = (dir == "/" ? "" : dir) + "/" + TempPrefix(target) + RandomHex() + kTempSuffix;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            tmp.path = std::move(path);
            tmp.fd = fd;
            return NO_ERROR;
        }
        if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
        if (errno != EEXIST) return FromErrno(errno);
    }
    return ERROR_CANNOT_MAKE;
}

// Where a replacement goes: the directory the rule's walk reached, held, and
// the target named through it, so the temporary, the rename and any look at
// the old file all happen in that very directory. Through the links of
// trusted owners to the file they name; another user's link under the name
// itself is replaced (a rename never follows it), so its target is never
// touched. A link of another user's on the way is refused (5).
struct Replacement {
    os2::detail::Fd dir;
    std::string target;
};

APIRET ReplacementTarget(const std::string& host, Replacement& out) {
    os2::detail::Walked walked;
    const char* foreign = nullptr;
    if (!WalkByTheRule(host, walked, foreign)) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : FromErrno(errno);
    std::string name = walked.last;
    if (foreign == os2::detail::kForeignLinkOnTheWay) return ERROR_ACCESS_DENIED;
    if (foreign != nullptr) {
        // The name itself is another user's link: it is replaced where it
        // stands, in its directory walked by the rule in turn.
        const std::size_t slash = host.find_last_of('/');
        walked = {};
        if (slash == std::string::npos || !WalkByTheRule(ParentDirectory(host), walked, foreign))
            return ERROR_ACCESS_DENIED;
        if (foreign != nullptr || !walked.object) return ERROR_ACCESS_DENIED;
        walked.dir = std::move(walked.object);
        name = host.substr(slash + 1);
    }
    if (!walked.dir) return ERROR_ACCESS_DENIED;  // "/" is no file
    out.dir = std::move(walked.dir);
    out.target = os2::detail::ThroughFd(out.dir.get(), name);
    return NO_ERROR;
}

void SyncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Puts a fully written temporary in the target's place: synced first, so a
// crash leaves the old file or the new one, never a part.
APIRET CommitTemp(TempFile& tmp, const std::string& target) {
    if (::fsync(tmp.fd) != 0) return FromErrno(errno);
    int fd = tmp.fd;
    tmp.fd = -1;
    if (::close(fd) != 0) return FromErrno(errno);
    if (::rename(tmp.path.c_str(), target.c_str()) != 0) return FromErrno(errno);
    tmp.renamed = true;
    // The new content is in place either way; syncing the directory only
    // makes the rename itself survive a crash.
    SyncDirectory(ParentDirectory(target));
    return NO_ERROR;
}

// ------------------------------------------------------------ own files

// What an open does with an existing file that is not this user's or root's,
// or that group or others may write.
enum class Untrusted {
    Refused,  // refused (EACCES): the file is left as it is
    SetAside,  // renamed aside; the open goes on as if the name were free
};

// Renames the file `path`, which the open `fd` judged untrusted for `why`,
// aside in its own directory under a name that says so: its own name with
// ".REFUSED" (".REFUSED2" .. when that is taken). Never over another name,
// and only while `path` still names that very file, so the file judged is
// the file moved. True once moved; `note` then says where.
bool SetAsideFile(const std::string& path, int fd, const char* why, os2::SetAside& note) {
    struct stat open {}, named {};
    if (::fstat(fd, &open) != 0 || ::lstat(path.c_str(), &named) != 0 || open.st_dev != named.st_dev ||
        open.st_ino != named.st_ino)
        return false;
    const std::string dir = ParentDirectory(path);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    for (int n = 1; n < 100; ++n) {
        const std::string aside = name + ".REFUSED" + (n == 1 ? "" : std::to_string(n));
        const std::string to = (dir == "/" ? "" : dir) + "/" + aside;
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            note.asideAs = aside;
            note.why = why;
            SyncDirectory(dir);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Opens a file by a stream's open flags (O_CREAT, O_TRUNC, O_APPEND as
// fopen gives them), refusing what is not a regular file. What creates or
// writes, and every open of the product's own files (OwnerOnly), is the
// layer's rule for files it writes: the last name is never another user's
// link (one of this user's or root's is followed), a new file is created
// exclusively (O_EXCL, never through a name that appeared meanwhile), and
// for OwnerOnly an existing file is judged on the descriptor opened: one
// owned by neither this user nor root is untrusted, and with `content` also
// one that group or others may write (what it holds is not the owner's
// word). An untrusted file is refused (EACCES) or set aside as `untrusted`
// says before anything is read or cut; a file is emptied only once it
// passed. `path` receives the name opened, through the directory the walk
// reached, which `anchor` then holds (use `path` only while it does). -1 with errno on
// failure; `refusal`, when given, then says why the rule refused (else it
// stays null). A file set aside fills `aside`; a read then fails with ENOENT,
// as for a missing file, and a create makes a new one.
int OpenChecked(const std::string& host, int flags, Access access, std::string& path, os2::detail::Fd& anchor,
                const char** refusal = nullptr, bool content = false, Untrusted untrusted = Untrusted::Refused,
                os2::SetAside* aside = nullptr) {
    const mode_t mode = NewFileMode(access);
    // An own file may need a private copy, made from what it holds.
    if (access == Access::OwnerOnly && (flags & O_ACCMODE) == O_WRONLY) flags = (flags & ~O_ACCMODE) | O_RDWR;
    const bool guarded = access == Access::OwnerOnly || (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT);
    path = host;
    if (!guarded) return OpenRegular(host, flags, mode);
    const int base = flags & ~(O_CREAT | O_TRUNC | O_EXCL);
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The file the walk reached, or a new one made in the very directory
        // it reached.
        os2::detail::Walked walked;
        const char* foreign = nullptr;
        if (!WalkByTheRule(host, walked, foreign)) return -1;
        if (foreign) {
            if (refusal) *refusal = foreign;
            errno = EACCES;
            return -1;
        }
        path = os2::detail::ThroughFd(walked.dir.get(), walked.last);
        bool created = false;
        os2::detail::Fd fd;
        if (walked.object) {
            fd.reset(OpenRegular(walked.Here(), base, 0));
        } else if (flags & O_CREAT) {
            fd.reset(OpenRegular(walked.Here(), base | O_CREAT | O_EXCL | O_NOFOLLOW, mode));
            created = bool(fd);
            if (!fd && errno == EEXIST) continue;  // it appeared meanwhile: judged again
        } else {
            errno = ENOENT;
        }
        if (!fd) return -1;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return -1;
        if (access == Access::OwnerOnly && !created) {
            const char* why = content ? os2::detail::ContentDistrust(st)
                                      : TrustedOwner(st.st_uid) ? nullptr : "it is owned by another user";
            os2::SetAside note;
            if (why && untrusted == Untrusted::SetAside && SetAsideFile(path, fd.get(), why, note)) {
                if (aside) *aside = note;
                if (flags & O_CREAT) continue;  // a new one takes its place
                errno = ENOENT;
                return -1;
            }
            if (why) {
                if (refusal) *refusal = why;
                errno = EACCES;
                return -1;
            }
        }
        if (access == Access::OwnerOnly && created) ::fchmod(fd.get(), kOwnerOnlyFile);  // whatever the umask
        if ((flags & O_TRUNC) && st.st_size > 0 && ::ftruncate(fd.get(), 0) != 0) return -1;
        anchor = std::move(walked.dir);
        return fd.release();
    }
    errno = EACCES;
    return -1;
}

// True when some other user could open the file (or has it open since it
// could): it then needs a private copy.
bool OthersCouldOpen(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0;
}

// Puts a copy of the open file `fd` (same content) that only this user can
// open in the place of its name `path`, atomically, and gives the copy's
// descriptor, open for reading and writing at its start. A chmod would not
// do: a descriptor another user opened while they could keeps reading and
// writing whatever comes after. -1 with errno on failure; the old file then
// stays.
int PrivateCopy(int fd, const std::string& path) {
    TempFile tmp;
    if (APIRET rc = CreateTemp(path, kOwnerOnlyFile, tmp)) {
        errno = rc == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return -1;
    }
    ::fchmod(tmp.fd, kOwnerOnlyFile);
    char buf[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        std::size_t done = 0;
        if (int err = WriteAll(tmp.fd, buf, std::size_t(n), done)) {
            errno = err;
            return -1;
        }
        at += n;
    }
    if (::fsync(tmp.fd) != 0 || ::rename(tmp.path.c_str(), path.c_str()) != 0) return -1;
    tmp.renamed = true;
    SyncDirectory(ParentDirectory(path));
    ::lseek(tmp.fd, 0, SEEK_SET);
    return std::exchange(tmp.fd, -1);
}

// Makes the descriptor of an own file private, replacing it by PrivateCopy
// when others could open it; `flags` are the open's (O_APPEND carried over).
bool MakePrivate(os2::detail::Fd& fd, const std::string& path, int flags) {
    if (!OthersCouldOpen(fd.get())) return true;
    os2::detail::Fd copy(PrivateCopy(fd.get(), path));
    if (!copy) return false;
    if (flags & O_APPEND) {
        const int fl = ::fcntl(copy.get(), F_GETFL);
        if (fl < 0 || ::fcntl(copy.get(), F_SETFL, fl | O_APPEND) != 0) return false;
    }
    fd = std::move(copy);
    return true;
}

// ------------------------------------------------------------ lock holders

enum class Holders { None, Live, DeadOnly };

// Who holds locks on the file: the kernel lists each lock with the process
// that took it, which stays the taker's even when a forked child keeps the
// open file. Waiters ("->") hold nothing.
Holders LockHolders(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return Holders::Live;
    std::FILE* f = std::fopen("/proc/locks", "re");
    if (!f) return Holders::Live;
    Holders found = Holders::None;
    char line[256];
    while (found != Holders::Live && std::fgets(line, sizeof line, f)) {
        char type[16], mode[16], access[16];
        long pid = 0;
        unsigned maj = 0, min = 0;
        unsigned long long ino = 0;
        const char* p = std::strchr(line, ':');
        if (!p || std::strstr(line, "->")) continue;
        if (std::sscanf(p + 1, " %15s %15s %15s %ld %x:%x:%llu", type, mode, access, &pid, &maj, &min, &ino) != 7)
            continue;
        if (ino != st.st_ino || maj != major(st.st_dev) || min != minor(st.st_dev)) continue;
        // An id not visible from here (0) is taken for a live one.
        found = pid <= 0 || !os2::ProcessEnded(static_cast<std::uint32_t>(pid)) ? Holders::Live : Holders::DeadOnly;
    }
    std::fclose(f);
    return found;
}

}  // namespace

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PVOID) {
    if (!pszFileName || !phf || !pulAction) return ERROR_INVALID_PARAMETER;
    const ULONG ifExists = fsOpenFlags & 0x0F;
    const ULONG ifNew = fsOpenFlags & 0xF0;
    if (ifExists > OPEN_ACTION_REPLACE_IF_EXISTS ||
        (ifNew != OPEN_ACTION_FAIL_IF_NEW && ifNew != OPEN_ACTION_CREATE_IF_NEW) ||
        (ifExists == OPEN_ACTION_FAIL_IF_EXISTS && ifNew == OPEN_ACTION_FAIL_IF_NEW))
        return ERROR_INVALID_PARAMETER;
    int access;
    if (APIRET rc = ModeFlags(fsOpenMode, access)) return rc;
    std::string host;
    if (APIRET rc = os2::detail::MapPinned(pszFileName, host)) return rc;

    // Sharing modes are not enforced: the host has no mandatory locks, and
    // the system's files are each written by one process.
    const mode_t createMode = (ulAttribute & FILE_READONLY) ? 0444 : 0644;
    int fd = -1;
    ULONG action = 0;
    os2::detail::Fd anchor;  // `host` of a new file reaches through it
    if (APIRET rc = OpenHost(host, ifExists, ifNew == OPEN_ACTION_CREATE_IF_NEW, access,
                             createMode, fd, action, anchor))
        return rc;
    if (!RefuseUnlessRegular(fd)) {
        ::close(fd);
        return ERROR_ACCESS_DENIED;
    }
    if (action != FILE_EXISTED && cbFile > 0 && ::ftruncate(fd, off_t(cbFile)) != 0) {
        APIRET rc = FromErrno(errno);
        ::close(fd);
        if (action == FILE_CREATED) ::unlink(host.c_str());
        return rc;
    }
    *phf = HFILE(fd);
    *pulAction = action;
    return NO_ERROR;
}

APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
    if (!pcbActual || (!pBuffer && cbRead)) return ERROR_INVALID_PARAMETER;
    if (IsPipeHandle(hFile)) return os2::detail::PipeRead(hFile, pBuffer, cbRead, pcbActual);
    ssize_t n;
    do n = ::read(Fd(hFile), pBuffer, cbRead);
    while (n < 0 && errno == EINTR);
    if (n < 0) return FromErrno(errno);
    *pcbActual = ULONG(n);
    return NO_ERROR;
}

APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual) {
    if (!pcbActual || (!pBuffer && cbWrite)) return ERROR_INVALID_PARAMETER;
    if (IsPipeHandle(hFile)) return os2::detail::PipeWrite(hFile, pBuffer, cbWrite, pcbActual);
    std::size_t done = 0;
    int err = WriteAll(Fd(hFile), pBuffer, cbWrite, done);
    *pcbActual = ULONG(done);
    return err ? FromErrno(err) : NO_ERROR;
}

APIRET DosClose(HFILE hFile) {
    if (IsPipeHandle(hFile)) return os2::detail::PipeClose(hFile);
    // After EINTR the descriptor is gone on Linux; retrying could close another.
    if (::close(Fd(hFile)) != 0 && errno != EINTR) return FromErrno(errno);
    return NO_ERROR;
}

APIRET DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (method > FILE_END) return ERROR_INVALID_PARAMETER;
    if (IsPipeHandle(hFile)) return ERROR_INVALID_FUNCTION;
    off_t pos = ::lseek(Fd(hFile), off_t(ib), kWhence[method]);
    if (pos < 0) return FromErrno(errno);
    // The position is reported in 32 bits; one beyond them cannot be told.
    if (pos > off_t(0xFFFFFFFFu)) return ERROR_INVALID_PARAMETER;
    if (ibActual) *ibActual = ULONG(pos);
    return NO_ERROR;
}

APIRET DosResetBuffer(HFILE hFile) {
    if (IsPipeHandle(hFile)) return NO_ERROR;  // pipe messages are never buffered here
    if (::fsync(Fd(hFile)) == 0) return NO_ERROR;
    // Terminals and pipes have nothing to flush.
    return errno == EINVAL || errno == EROFS ? NO_ERROR : FromErrno(errno);
}

APIRET DosDelete(PCSZ pszFile) {
    if (!pszFile) return ERROR_INVALID_PARAMETER;
    std::string host;
    if (APIRET rc = os2::detail::MapPinned(pszFile, host)) return rc;
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0)
        return errno == ENOENT ? os2::detail::MissingPathCode(host) : FromErrno(errno);
    // Directories are not files; a read-only file is refused as OS/2 refuses it.
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return ERROR_ACCESS_DENIED;
    if (::unlink(host.c_str()) != 0) return FromErrno(errno);
    return NO_ERROR;
}

APIRET DosCreateDir(PCSZ pszDirName, PVOID) {
    if (!pszDirName) return ERROR_INVALID_PARAMETER;
    return os2::CreateDir(pszDirName, Access::Umask);
}

APIRET DosCopy(PCSZ pszSource, PCSZ pszTarget, ULONG ulOptions) {
    if (!pszSource || !pszTarget) return ERROR_INVALID_PARAMETER;
    std::string source, host;
    if (APIRET rc = os2::detail::MapPinned(pszSource, source)) return rc;
    if (APIRET rc = os2::detail::MapPinned(pszTarget, host)) return rc;
    const os2::detail::Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!in) return errno == ENOENT ? os2::detail::MissingPathCode(source) : FromErrno(errno);
    struct stat src;
    if (::fstat(in.get(), &src) != 0) return FromErrno(errno);
    if (S_ISDIR(src.st_mode)) return ERROR_ACCESS_DENIED;

    // Into a directory: the file keeps its name (found there without regard to case).
    struct stat st;
    if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        const std::string name = source.substr(source.find_last_of('/') + 1);
        const std::string inside = std::string(pszTarget) + "\\" + name;
        if (APIRET rc = os2::detail::MapPinned(inside, host)) return rc;
    }
    Replacement into;
    if (APIRET rc = ReplacementTarget(host, into)) return rc;
    const std::string& target = into.target;
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) || (st.st_dev == src.st_dev && st.st_ino == src.st_ino) ||
            !(ulOptions & DCPY_EXISTING))
            return ERROR_ACCESS_DENIED;
    }

    TempFile tmp;
    if (APIRET rc = CreateTemp(target, NewFileMode(Access::Umask), tmp)) return rc;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FromErrno(errno);
        if (n == 0) break;
        std::size_t done = 0;
        if (int err = WriteAll(tmp.fd, buf, std::size_t(n), done)) return FromErrno(err);
    }
    ::fchmod(tmp.fd, src.st_mode & 07777);
    return CommitTemp(tmp, target);
}

namespace os2 {

namespace {

// The host path of a stream's file; false with errno set as the C library
// would set it when the path names no file a stream could open.
bool MapForStream(std::string_view os2Path, std::string& host) {
    const APIRET rc = detail::MapPinned(os2Path, host);
    if (rc != NO_ERROR)
        errno = rc == ERROR_FILENAME_EXCED_RANGE ? ENAMETOOLONG
                : rc == ERROR_INVALID_NAME       ? EINVAL
                : rc == ERROR_ACCESS_DENIED      ? EACCES  // under a refused pinned directory
                                                 : ENOENT;
    return rc == NO_ERROR;
}

}  // namespace

std::FILE* OpenStream(std::string_view os2Path, const char* mode, Access access, SetAside* aside) {
    if (!mode || !*mode) {
        errno = EINVAL;
        return nullptr;
    }
    std::string host;
    if (!MapForStream(os2Path, host)) return nullptr;
    // Binary so that CR LF stays as written; close-on-exec so programs the
    // system starts do not inherit its files.
    const std::string_view m = mode;
    const bool plus = m.find('+') != std::string_view::npos;
    int flags = 0;
    switch (m[0]) {
        case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
        case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
        case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
        default: errno = EINVAL; return nullptr;
    }
    std::string path;
    detail::Fd anchor;
    SetAside note;
    detail::Fd fd(OpenChecked(host, flags, access, path, anchor, nullptr, true, Untrusted::SetAside, &note));
    if (aside && !note.asideAs.empty()) {
        *aside = note;
        aside->name = os2Path;
    }
    if (!fd) return nullptr;
    if (access == Access::OwnerOnly && !MakePrivate(fd, path, flags)) return nullptr;
    std::string hostMode(1, m[0]);
    hostMode += plus ? "+b" : "b";
    std::FILE* f = ::fdopen(fd.get(), hostMode.c_str());
    if (f) fd.release();  // the stream owns it now
    return f;
}

APIRET OpenTrustedFile(std::string_view os2Path, HFILE& hf, std::string* why, unsigned* permissions) {
    if (why) why->clear();
    std::string host, path;
    if (APIRET rc = detail::MapPinned(os2Path, host)) return rc;
    // OwnerOnly's checks without its private copy: read only, nothing changed.
    const char* refusal = nullptr;
    detail::Fd anchor;
    detail::Fd fd(OpenChecked(host, O_RDONLY, Access::OwnerOnly, path, anchor, &refusal, true));
    if (!fd) {
        if (errno == EISDIR) refusal = "it is a directory";
        if (errno == ENXIO) refusal = "it is not a regular file";
        if (refusal) {
            if (why) *why = refusal;
            return ERROR_ACCESS_DENIED;
        }
        return errno == ENOENT ? detail::MissingPathCode(host) : FromErrno(errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return FromErrno(errno);
    if (permissions) *permissions = st.st_mode & 0777;
    hf = HFILE(fd.release());
    return NO_ERROR;
}

APIRET CreateDir(std::string_view os2Path, Access access) {
    std::string host;
    if (APIRET rc = detail::MapPinned(os2Path, host)) return rc;
    if (::mkdir(host.c_str(), NewDirMode(access)) == 0) return NO_ERROR;
    if (errno == EEXIST) return ERROR_ACCESS_DENIED;
    if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
    return FromErrno(errno);
}

APIRET MakeOwnerOnly(std::string_view os2Path) {
    std::string host, path;
    if (APIRET rc = detail::MapPinned(os2Path, host)) return rc;
    detail::Fd anchor;
    detail::Fd fd(OpenChecked(host, O_RDONLY, Access::OwnerOnly, path, anchor));
    if (!fd) {
        if (errno == ENOENT) return detail::MissingPathCode(host);
        return errno == EISDIR || errno == ENXIO ? ERROR_ACCESS_DENIED : FromErrno(errno);
    }
    return MakePrivate(fd, path, 0) ? NO_ERROR : FromErrno(errno);
}

LockedText::LockedText(LockedText&& o) noexcept
    : f_(std::exchange(o.f_, nullptr)), lockFd_(std::exchange(o.lockFd_, -1)) {}

LockedText& LockedText::operator=(LockedText&& o) noexcept {
    if (this != &o) {
        Close();
        f_ = std::exchange(o.f_, nullptr);
        lockFd_ = std::exchange(o.lockFd_, -1);
    }
    return *this;
}

bool LockedText::Close() {
    // The stream first: its buffered lines are out before the next writer.
    const bool closed = !f_ || std::fclose(f_) == 0;
    f_ = nullptr;
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    return closed;
}

namespace {

// The lock of a file's writers: a file of the objects directory named by the
// file's device and inode, so every name of the file (case, links) meets the
// same lock. -1 when there is none to be had.
int LockWriters(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    char name[64];
    std::snprintf(name, sizeof name, "\\LOCKS\\F%llX-%llX", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::string path;
    if (ObjectPath(name, path) != NO_ERROR) return -1;
    detail::Fd lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kOwnerOnlyFile));
    if (!lock) return -1;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return -1;
    }
    return lock.release();
}

// True while `path` still names the open file `fd`: one who waited for the
// writers' lock may find the file replaced meanwhile (made private).
bool StillNamed(const std::string& path, int fd) {
    struct stat byName {}, open {};
    return ::lstat(path.c_str(), &byName) == 0 && ::fstat(fd, &open) == 0 && byName.st_dev == open.st_dev &&
           byName.st_ino == open.st_ino;
}

}  // namespace

LockedText OpenLockedText(std::string_view os2Path, bool empty, SetAside* aside) {
    std::string host;
    if (!MapForStream(os2Path, host)) return {};
    const int flags = O_WRONLY | O_CREAT | (empty ? 0 : O_APPEND);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path;
        detail::Fd anchor;
        SetAside note;
        detail::Fd fd(
            OpenChecked(host, flags, Access::OwnerOnly, path, anchor, nullptr, true, Untrusted::SetAside, &note));
        if (aside && !note.asideAs.empty()) {
            *aside = note;
            aside->name = os2Path;
        }
        if (!fd) return {};
        detail::Fd lock(LockWriters(fd.get()));
        // On failure the descriptors are closed with errno kept for the caller.
        const auto failed = [&] {
            const int err = errno;
            fd.reset();
            lock.reset();
            errno = err;
            return LockedText{};
        };
        if (lock && !StillNamed(path, fd.get())) continue;
        if (OthersCouldOpen(fd.get())) {
            // The copy's own lock is taken before the old one goes, so no
            // two writers ever write at once.
            if (!MakePrivate(fd, path, flags)) return failed();
            if (lock) lock.reset(LockWriters(fd.get()));
        }
        if (empty && ::ftruncate(fd.get(), 0) != 0) return failed();
        std::FILE* f = ::fdopen(fd.get(), empty ? "wb" : "ab");
        if (!f) return failed();
        fd.release();  // the stream owns it now
        return LockedText(f, lock.release());
    }
    errno = EAGAIN;
    return {};
}

bool WriteText(std::FILE* f, std::string_view text) {
    if (!f) return false;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && std::fwrite(line.data(), 1, line.size(), f) != line.size()) return false;
        if (nl == std::string_view::npos) break;
        if (std::fwrite("\r\n", 1, 2, f) != 2) return false;
        text.remove_prefix(nl + 1);
    }
    return true;
}

APIRET ReplaceFile(std::string_view os2Path, const void* data, std::size_t size, Access access) {
    StagedFile staged;
    if (APIRET rc = staged.Write(os2Path, data, size, access)) return rc;
    return staged.PutInPlace();
}

struct StagedFile::Temp : TempFile {};

StagedFile::StagedFile() = default;
StagedFile::~StagedFile() = default;

APIRET ReplaceFile(std::string_view os2Path, const void* data, std::size_t size, unsigned permissions) {
    StagedFile staged;
    if (APIRET rc = staged.Write(os2Path, data, size, Access::Umask, int(permissions & 0777))) return rc;
    return staged.PutInPlace();
}

APIRET StagedFile::Write(std::string_view os2Path, const void* data, std::size_t size, Access access) {
    return Write(os2Path, data, size, access, -1);
}

APIRET StagedFile::Write(std::string_view os2Path, const void* data, std::size_t size, Access access,
                         int permissions) {
    if (!data && size) return ERROR_INVALID_PARAMETER;
    std::string host;
    if (APIRET rc = detail::MapPinned(os2Path, host)) return rc;
    Replacement into;
    if (APIRET rc = ReplacementTarget(host, into)) return rc;
    const std::string target = into.target;
    struct stat old;
    // Another user's link is no old file: it is replaced with what is new.
    const bool hadOld = ::lstat(target.c_str(), &old) == 0 && !S_ISLNK(old.st_mode);
    if (hadOld && S_ISDIR(old.st_mode)) return ERROR_ACCESS_DENIED;

    auto tmp = std::make_unique<Temp>();
    const mode_t mode = permissions >= 0                  ? mode_t(permissions)
                        : access == Access::Umask && hadOld ? old.st_mode & 0777
                                                            : NewFileMode(access);
    tmp->anchor = std::move(into.dir);  // `target` reaches through it until the temporary is done
    if (APIRET rc = CreateTemp(target, mode, *tmp)) return rc;
    if (permissions >= 0)
        ::fchmod(tmp->fd, mode_t(permissions));  // whatever the umask, as asked
    else if (access == Access::OwnerOnly)
        ::fchmod(tmp->fd, kOwnerOnlyFile);  // whatever the umask
    else if (hadOld)
        ::fchmod(tmp->fd, old.st_mode & 07777);
    std::size_t done = 0;
    if (int err = WriteAll(tmp->fd, data, size, done)) return FromErrno(err);
    // Synced now, so putting it in place later cannot meet a full disk.
    if (::fsync(tmp->fd) != 0) return FromErrno(errno);
    temp_ = std::move(tmp);
    target_ = target;
    return NO_ERROR;
}

APIRET StagedFile::PutInPlace() {
    if (!temp_) return ERROR_INVALID_PARAMETER;
    const APIRET rc = CommitTemp(*temp_, target_);
    temp_.reset();
    return rc;
}

APIRET OpenOwnerOnlyLockFile(std::string_view os2Path, int& fd) {
    std::string host;
    if (APIRET rc = detail::MapPinned(os2Path, host)) return rc;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Never through a link, and without waiting on a FIFO.
        detail::Fd f(::open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK,
                            kOwnerOnlyFile));
        if (!f && errno == ENOENT) return ERROR_PATH_NOT_FOUND;
        // A link, a directory or anything else that is not a regular file is
        // refused, not removed: what put it there meant the lock to fail.
        if (!f && (errno == ELOOP || errno == EISDIR || errno == ENXIO)) return ERROR_ACCESS_DENIED;
        struct stat st {};
        if (f && ::fstat(f.get(), &st) != 0) return FromErrno(errno);
        if (f && !S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
        if (f && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
            const int flags = ::fcntl(f.get(), F_GETFL);
            if (flags < 0 || ::fcntl(f.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return FromErrno(errno);
            fd = f.release();
            return NO_ERROR;
        }
        // Another user's file, or one others may have opened: a fresh one
        // takes its place (a chmod would not end their descriptors).
        if (::unlink(host.c_str()) != 0) return FromErrno(errno);
    }
    return ERROR_ACCESS_DENIED;
}

APIRET CheckSafeDirectory(std::string_view os2Path, std::string* why) {
    std::string host;
    if (APIRET rc = detail::MapPinned(os2Path, host)) return rc;
    int fd = -1;
    const APIRET rc = detail::OpenTrustedDirectory(host, fd, why);
    if (fd >= 0) ::close(fd);
    return rc;
}

namespace detail {

APIRET OpenTrustedDirectory(const std::string& hostPath, int& fd, std::string* why) {
    const auto refuse = [&](const char* reason) {
        if (why) *why = reason;
        return ERROR_ACCESS_DENIED;
    };
    // Walked by the rule, so no link of another user's leads to it; a name
    // of /proc (a pinned directory) is taken as the directory it holds.
    Walked walked;
    const char* foreign = nullptr;
    if (!WalkByTheRule(hostPath, walked, foreign)) {
        if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
        if (errno == ENOTDIR) return refuse("it is not a directory");
        return FromErrno(errno);
    }
    if (foreign) return refuse(foreign);
    if (!walked.object) return ERROR_PATH_NOT_FOUND;
    Fd dir(::open(walked.Here().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        if (errno == ENOTDIR) return refuse("it is not a directory");
        return FromErrno(errno);
    }
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0) return FromErrno(errno);
    if (const char* reason = DirectoryDistrust(st)) return refuse(reason);
    fd = dir.release();
    return NO_ERROR;
}

}  // namespace detail

std::string RefusalReason(std::string_view os2Path) {
    std::string host;
    if (detail::MapPinned(os2Path, host) != NO_ERROR) return "";
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0) return "";
    if (S_ISLNK(st.st_mode)) return TrustedOwner(st.st_uid) ? "" : "it is a link owned by another user";
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (!TrustedOwner(st.st_uid)) return "it is owned by another user";
    return "";
}

int LockUnlessLive(int fd, int how) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    int unlisted = 0;
    for (;;) {
        if (flock(fd, how | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return errno;
        const Holders holders = LockHolders(fd);
        // Unlisted: released since the attempt, so it is tried again; a lock
        // that stays unlisted (a file system that names its files otherwise)
        // counts as live, as it would without this check.
        if (holders == Holders::Live || (holders == Holders::None && ++unlisted > 200) || Clock::now() >= deadline)
            return EWOULDBLOCK;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

namespace {

// The host file a name stands for, in a form two names can be compared by:
// the real path of its directory and its name there.
std::string CanonicalHostName(const std::string& host) {
    const std::string dir = ParentDirectory(host);
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(dir.c_str(), nullptr), &std::free);
    return (real ? std::string(real.get()) : dir) + "/" + host.substr(host.find_last_of('/') + 1);
}

}  // namespace

bool SameFile(std::string_view a, std::string_view b) {
    std::string ha, hb;
    if (detail::MapPinned(a, ha) != NO_ERROR || detail::MapPinned(b, hb) != NO_ERROR) return false;
    struct stat sa, sb;
    const bool hasA = ::stat(ha.c_str(), &sa) == 0;
    const bool hasB = ::stat(hb.c_str(), &sb) == 0;
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (hasA != hasB) return false;
    return CanonicalHostName(ha) == CanonicalHostName(hb);
}

void RemoveLeftReplacements(std::string_view os2Path) {
    std::string host;
    if (detail::MapPinned(os2Path, host) != NO_ERROR) return;
    Replacement into;
    if (ReplacementTarget(host, into) != NO_ERROR) return;
    const std::string& target = into.target;
    const std::string dirPath = ParentDirectory(target);
    const std::string prefix = TempPrefix(target);
    const std::string suffix = kTempSuffix;
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir) return;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        // Without regard to case, as the file's own name is matched.
        if (name.size() <= prefix.size() + suffix.size() || strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string path = (dirPath == "/" ? "" : dirPath) + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    }
    ::closedir(dir);
}

}  // namespace os2
