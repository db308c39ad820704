// The objects directory and the mapping of object names onto it.
#include "os2/objects.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "objnames.h"
#include "os2/errors.h"

namespace os2 {
namespace {

constexpr std::size_t kMaxObjectName = 255;

std::string ChosenDirectory() {
    if (const char* v = std::getenv("OS2_OBJECTS"); v && *v) return v;
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v) return std::string(v) + "/os2";
    return "/tmp/os2-" + std::to_string(geteuid());
}

// Another user's directory, a link, or one others may write could let them
// plant or steal objects: refuse it.
bool IsSafeDirectory(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Creates `path` 0700 when missing; 0 when it is then a safe directory.
APIRET EnsurePrivateDirectory(const std::string& path) {
    struct stat st {};
    // Looked at first: the directory is there on every call but the first.
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return FromErrno(errno);
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return FromErrno(errno);
        if (lstat(path.c_str(), &st) != 0) return FromErrno(errno);
    }
    return IsSafeDirectory(st) ? NO_ERROR : ERROR_ACCESS_DENIED;
}

bool IsPlainNameChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::strchr("._-$#@!&~^()'{}%+=,[]", c) != nullptr && c != '\0';
}

}  // namespace

APIRET ObjectsDirectory(std::string& dir) {
    std::string chosen = ChosenDirectory();
    APIRET rc = EnsurePrivateDirectory(chosen);
    if (rc != NO_ERROR) return rc;
    dir = std::move(chosen);
    return NO_ERROR;
}

APIRET ObjectPath(std::string_view os2Name, std::string& hostPath) {
    std::string relative;
    APIRET rc = detail::NormalizeObjectName(os2Name, relative);
    if (rc != NO_ERROR) return rc;
    std::string path;
    rc = ObjectsDirectory(path);
    if (rc != NO_ERROR) return rc;
    // Every part but the last is a directory of the object tree.
    for (std::size_t pos = relative.find('/'); pos != std::string::npos;
         pos = relative.find('/', pos + 1)) {
        rc = EnsurePrivateDirectory(path + "/" + relative.substr(0, pos));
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
