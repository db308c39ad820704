// Host paths walked by the file rule: one name at a time, every link judged.
// The host's own resolution follows any link it meets, so a link of this
// user's own could lead on through another user's; here each one met, in the
// path or in a link's text, must be this user's or root's.
#include "os2/links.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string>

#include "fd.h"
#include "trust.h"
#include "walk.h"

namespace {

using os2::detail::Fd;
using os2::detail::TrustedOwner;
using os2::detail::Walk;
using os2::detail::Walked;

// As many links as the host follows for one path.
constexpr int kMaxLinks = 40;

// Puts the names of `text` in front of those still to walk ("" and "." add
// nothing, but a text ending in "/" or "/." ends in "." so that, as for the
// host, what it names must be a directory). Gives how many were put.
std::size_t PushNames(std::deque<std::string>& names, const std::string& text) {
    std::deque<std::string> front;
    std::size_t at = 0;
    bool directory = false;
    while (at <= text.size()) {
        std::size_t end = text.find('/', at);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(at, end - at);
        directory = name.empty() || name == ".";
        if (!directory) front.push_back(std::move(name));
        at = end + 1;
    }
    if (directory && !text.empty()) front.push_back(".");
    names.insert(names.begin(), front.begin(), front.end());
    return front.size();
}

// The kernel's /proc: its links (/proc/self, /proc/self/fd/N) are the host's
// own and their text need not be a path, so the host follows them.
bool OnProc(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The rule's refusal: EACCES, with the reason.
bool Refuse(const char** why, const char* reason) {
    if (why) *why = reason;
    errno = EACCES;
    return false;
}

int RefuseOpen(std::string* why, const char* reason) {
    if (why) *why = reason;
    errno = EACCES;
    return -1;
}

}  // namespace

namespace os2::detail {

const char* const kForeignLink = "it is a link owned by another user";
const char* const kForeignLinkOnTheWay = "a link on its way is owned by another user";

std::string Walked::Here() const { return object ? ThroughFd(object.get()) : ThroughFd(dir.get(), last); }

bool Walk(const std::string& path, Walked& out, const char** why) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    Fd dir(::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return false;
    std::deque<std::string> names;
    PushNames(names, path);
    int links = 0;
    std::size_t fromText = 0;  // names in front that came from a link's text
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        const bool last = names.empty();
        // The path's own last name, whatever links led to its directory.
        const bool ownLast = last && fromText == 0;
        if (fromText > 0) --fromText;
        Fd next(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            if (!last || errno != ENOENT) return false;
            out.dir = std::move(dir);
            out.last = name;
            return true;
        }
        struct stat st {};
        if (::fstat(next.get(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) {
            if (!TrustedOwner(st.st_uid))
                return Refuse(why, ownLast ? kForeignLink : kForeignLinkOnTheWay);
            if (++links > kMaxLinks) {
                errno = ELOOP;
                return false;
            }
            if (OnProc(next.get())) {
                next.reset(::openat(dir.get(), name.c_str(), O_PATH | O_CLOEXEC));
                if (!next) return false;
            } else {
                // The text of the very link whose owner was judged.
                char target[PATH_MAX];
                const ssize_t n = ::readlinkat(next.get(), "", target, sizeof target - 1);
                if (n <= 0) return n == 0 ? (errno = ENOENT, false) : false;
                target[n] = '\0';
                if (target[0] == '/') {
                    dir.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                    if (!dir) return false;
                }
                fromText += PushNames(names, target);  // never none: "/" gives "."
                continue;
            }
        }
        if (last) {
            out.object = std::move(next);
            out.dir = std::move(dir);
            out.last = name;
            return true;
        }
        dir = std::move(next);
    }
    errno = ENOENT;
    return false;
}

}  // namespace os2::detail

namespace {

// Walk, telling the rule's reason in a string.
bool WalkTelling(const std::string& path, Walked& out, std::string* why) {
    const char* reason = nullptr;
    if (Walk(path, out, &reason)) return true;
    if (why && reason) *why = reason;
    return false;
}

}  // namespace

namespace os2 {

int OpenJudgedPath(const std::string& hostPath, std::string* why) {
    if (why) why->clear();
    Walked walked;
    if (!WalkTelling(hostPath, walked, why)) return -1;
    if (!walked.object) {
        errno = ENOENT;
        return -1;
    }
    return walked.object.release();
}

int OpenRedirection(const std::string& hostPath, int flags, std::string* why) {
    if (why) why->clear();
    const bool writes = (flags & O_ACCMODE) != O_RDONLY;
    for (int attempt = 0; attempt < 16; ++attempt) {
        Walked walked;
        if (!WalkTelling(hostPath, walked, why)) return -1;
        if (!walked.object) {
            if (!(flags & O_CREAT)) {
                errno = ENOENT;
                return -1;
            }
            const int fd = ::openat(walked.dir.get(), walked.last.c_str(),
                                    flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd >= 0 || errno != EEXIST) return fd;
            continue;  // it appeared meanwhile: judged as an existing one
        }
        struct stat st {};
        if (::fstat(walked.object.get(), &st) != 0) return -1;
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        if (!S_ISREG(st.st_mode) && !TrustedOwner(st.st_uid))
            return RefuseOpen(why, "it is a FIFO or device of another user");
        if (writes && !TrustedOwner(st.st_uid) && walked.dir) {
            struct stat dir {};
            if (::fstat(walked.dir.get(), &dir) != 0) return -1;
            if (dir.st_mode & (S_IWGRP | S_IWOTH)) return RefuseOpen(why, "it is owned by another user");
        }
        // The very object judged, opened now for its use: a FIFO of this
        // user's own is waited on as any open waits.
        return ::open(walked.Here().c_str(), (flags & ~(O_CREAT | O_EXCL)) | O_CLOEXEC | O_NOCTTY);
    }
    errno = EACCES;
    return -1;
}

}  // namespace os2
