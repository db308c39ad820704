// The objects directory and the mapping of object names onto it.
#include "os2/objects.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "objnames.h"
#include "os2/errors.h"

namespace os2 {
namespace {

constexpr std::size_t kMaxObjectName = 255;

// Where the objects live, and whose they are: `owner` is the user whose
// objects they are (this user, or for root the owner of a directory it
// named), `named` when OS2_OBJECTS chose it.
struct Place {
    std::string dir;
    bool named = false;
};

// The private fallback: under the user's own home, where no other user can
// create a name first (a fixed name in /tmp could be squatted and stop the
// user's service for good). The same rule for the service and its clients,
// so they meet.
std::string FallbackDirectory() {
    std::string state;
    if (const char* v = std::getenv("XDG_STATE_HOME"); v && *v == '/') {
        state = v;
    } else {
        std::string home;
        if (const char* h = std::getenv("HOME"); h && *h == '/') home = h;
        else if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && *pw->pw_dir == '/') home = pw->pw_dir;
        if (home.empty()) return "";
        state = home + "/.local/state";
    }
    return state + "/os2/objects";
}

Place ChosenDirectory() {
    if (const char* v = std::getenv("OS2_OBJECTS"); v && *v) return {v, true};
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v) return {std::string(v) + "/os2", false};
    return {FallbackDirectory(), false};
}

// Creates the missing directories of `path` (0700), each only inside a
// directory of this user's own that neither group nor others may write, so
// nothing is ever made inside someone else's directory.
APIRET CreateOwnPath(const std::string& path, int depth = 0) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) return NO_ERROR;  // judged by the caller
    if (errno != ENOENT) return FromErrno(errno);
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0 || depth > 32) return ERROR_PATH_NOT_FOUND;
    const std::string parent = path.substr(0, slash);
    if (APIRET rc = CreateOwnPath(parent, depth + 1)) return rc;
    const int dir = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return FromErrno(errno);
    struct stat ps {};
    const bool own = fstat(dir, &ps) == 0 && ps.st_uid == geteuid() && (ps.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    const int made = own ? mkdirat(dir, path.c_str() + slash + 1, 0700) : -1;
    const int err = errno;
    close(dir);
    if (!own) return ERROR_ACCESS_DENIED;
    return made == 0 || err == EEXIST ? NO_ERROR : FromErrno(err);
}

// True the first time this process uses `dir` as its objects directory.
bool FirstUse(const std::string& dir) {
    static std::mutex lock;
    static std::set<std::string> used;
    std::lock_guard<std::mutex> guard(lock);
    return used.insert(dir).second;
}

// The objects directory is the user's own (created 0700; an existing one of
// the user that group or others could read is made 0700 when a process first
// uses it, as nothing there is theirs to see), or, for root only, another user's that root named in
// OS2_OBJECTS, to reach that user's service, as the pipe admits root. Another
// user's directory, a link, or one others may write could let them plant or
// steal objects: refused. `owner` receives whose it is.
APIRET OpenObjectsDirectory(const Place& place, uid_t& owner) {
    if (place.dir.empty()) return ERROR_PATH_NOT_FOUND;
    if (APIRET rc = CreateOwnPath(place.dir)) return rc;
    const int fd = open(place.dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
    struct stat st {};
    APIRET rc = NO_ERROR;
    if (fstat(fd, &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        rc = ERROR_ACCESS_DENIED;
    } else if (st.st_uid == geteuid()) {
        if (FirstUse(place.dir) && (st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) rc = FromErrno(errno);
    } else if (!(place.named && geteuid() == 0)) {
        rc = ERROR_ACCESS_DENIED;
    }
    owner = st.st_uid;
    close(fd);
    return rc;
}

// A directory of the object tree: created 0700 when missing (never by root
// in another user's tree, where what is missing is simply not there), and
// then of the tree's owner, and no one else may write it.
APIRET EnsureObjectSubdirectory(const std::string& path, uid_t owner) {
    struct stat st {};
    // Looked at first: the directory is there on every call but the first.
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return FromErrno(errno);
        if (owner != geteuid()) return NO_ERROR;  // its objects are missing too
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return FromErrno(errno);
        if (lstat(path.c_str(), &st) != 0) return FromErrno(errno);
    }
    return S_ISDIR(st.st_mode) && st.st_uid == owner && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0
               ? NO_ERROR
               : ERROR_ACCESS_DENIED;
}

bool IsPlainNameChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::strchr("._-$#@!&~^()'{}%+=,[]", c) != nullptr && c != '\0';
}

}  // namespace

APIRET ObjectsDirectory(std::string& dir) {
    uid_t owner = 0;
    return ObjectsDirectoryOf(dir, owner);
}

APIRET ObjectsDirectoryOf(std::string& dir, uid_t& owner) {
    Place chosen = ChosenDirectory();
    APIRET rc = OpenObjectsDirectory(chosen, owner);
    if (rc != NO_ERROR) return rc;
    dir = std::move(chosen.dir);
    return NO_ERROR;
}

APIRET ObjectPath(std::string_view os2Name, std::string& hostPath) {
    std::string relative;
    APIRET rc = detail::NormalizeObjectName(os2Name, relative);
    if (rc != NO_ERROR) return rc;
    std::string path;
    uid_t owner = 0;
    rc = ObjectsDirectoryOf(path, owner);
    if (rc != NO_ERROR) return rc;
    // Every part but the last is a directory of the object tree.
    for (std::size_t pos = relative.find('/'); pos != std::string::npos;
         pos = relative.find('/', pos + 1)) {
        rc = EnsureObjectSubdirectory(path + "/" + relative.substr(0, pos), owner);
        if (rc != NO_ERROR) return rc;
    }
    hostPath = path + "/" + relative;
    return NO_ERROR;
}

namespace detail {

APIRET NormalizeObjectName(std::string_view os2Name, std::string& relative) {
    if (os2Name.size() > kMaxObjectName) return ERROR_FILENAME_EXCED_RANGE;
    if (os2Name.empty() || os2Name.front() != '\\') return ERROR_INVALID_NAME;
    std::string out;
    std::size_t parts = 0;
    std::size_t start = 1;
    while (true) {
        std::size_t end = os2Name.find('\\', start);
        std::string_view part = os2Name.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() || part == "." || part.find("..") != std::string_view::npos)
            return ERROR_INVALID_NAME;
        for (unsigned char c : part) {
            if (!IsPlainNameChar(c)) return ERROR_INVALID_NAME;
        }
        if (parts++ > 0) out += '/';
        for (unsigned char c : part) out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (parts < 2) return ERROR_INVALID_NAME;
    relative = std::move(out);
    return NO_ERROR;
}

bool IsObjectKind(std::string_view relative, std::string_view kind) {
    return relative.size() > kind.size() && relative.substr(0, kind.size()) == kind &&
           relative[kind.size()] == '/';
}

}  // namespace detail
}  // namespace os2
