// TEMPORARY: a minimal os2::MapPath so this branch links until the drives
// family lands. Delete this file when drives.cpp is merged. It knows only
// host paths (kept as they are), "X:\..." paths by OS2_DRIVES (exact case)
// and relative names (from the current directory).
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "os2/drives.h"

namespace {

std::string DriveDir(char letter) {
    const char* env = std::getenv("OS2_DRIVES");
    if (env == nullptr) {
        if (letter == 'Z') return "/";
        const char* home = std::getenv("HOME");
        return letter == 'C' && home != nullptr ? std::string(home) + "/.local/share/os2/c" : "";
    }
    std::string list = env;
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find_first_of(",;", pos);
        if (end == std::string::npos) end = list.size();
        const std::string entry = list.substr(pos, end - pos);
        if (entry.size() > 2 && entry[1] == '=' &&
            std::toupper(static_cast<unsigned char>(entry[0])) == letter)
            return entry.substr(2);
        pos = end + 1;
    }
    return "";
}

std::string Slashes(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

}  // namespace

namespace os2 {

APIRET MapPath(std::string_view os2Path, std::string& hostPath) {
    if (!os2Path.empty() && os2Path[0] == '/') {
        hostPath = std::string(os2Path);
        return NO_ERROR;
    }
    if (os2Path.size() >= 2 && os2Path[1] == ':') {
        const std::string dir = DriveDir(static_cast<char>(std::toupper(os2Path[0])));
        if (dir.empty()) return ERROR_INVALID_DRIVE;
        std::string rest = Slashes(os2Path.substr(2));
        if (rest.empty() || rest[0] != '/') rest.insert(0, "/");
        hostPath = dir + rest;
        return NO_ERROR;
    }
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return ERROR_PATH_NOT_FOUND;
    hostPath = std::string(cwd) + "/" + Slashes(os2Path);
    return NO_ERROR;
}

}  // namespace os2
