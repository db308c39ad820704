// Paths as CMD's lines name them: OS/2 paths on the drives of OS2_DRIVES,
// host paths, and names relative to the one current directory.
#include "paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "os2/drives.h"

namespace cmd {

bool IsRegularFile(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDriveLetter(const std::string& word) { return word.size() >= 2 && word[1] == ':' && IsLetter(word[0]); }

// "X:" or "X:\..." (or "X:/...") on a configured drive.
bool IsDrivePath(const std::string& word) {
    if (!HasDriveLetter(word)) return false;
    if (word.size() > 2 && word[2] != '\\' && word[2] != '/') return false;
    const int drive = (word[0] | 0x20) - 'a';
    return (os2::DriveMap() & (1u << drive)) != 0;
}

std::string Slashed(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::string HostWorkingDirectory() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) != nullptr ? buf : "";
}

// True while CMD stands in a host directory that no drive holds. That
// directory is then the one current directory: relative names resolve
// there, for redirections as for programs, not on the default drive.
bool OutsideEveryDrive() { return os2::Os2Path(HostWorkingDirectory()).empty(); }

// A relative name (no drive, no leading '\\' or '/') while CMD stands
// outside every drive: it names a place below the host working directory.
bool IsHostRelative(const std::string& word) {
    return !HasDriveLetter(word) && (word.empty() || (word[0] != '\\' && word[0] != '/')) && OutsideEveryDrive();
}

// The host path a path word names: an OS/2 path, or a host path ('\'
// separating there too, so "%1\ZQSched" works for a host product directory).
// Names on a drive are matched without regard to case. Returns an OS/2 code.
APIRET ToHost(const std::string& word, std::string& host) {
    if (!word.empty() && word[0] == '/') {
        host = Slashed(word);
        if (const std::string onDrive = os2::Os2Path(host); !onDrive.empty()) return os2::MapPath(onDrive, host);
        return NO_ERROR;
    }
    if (IsHostRelative(word)) {
        host = Slashed(word);
        return NO_ERROR;
    }
    return os2::MapPath(word, host);
}

// Why a path word could not be used, from its OS/2 code.
std::string PathError(APIRET rc, const std::string& word) {
    std::string drive = "the drive";
    if (HasDriveLetter(word)) drive += std::string(" ") + char(word[0] & ~0x20) + ":";
    switch (rc) {
        case ERROR_INVALID_DRIVE: return drive + " does not exist";
        case ERROR_NOT_READY: return drive + " is not ready";
        case ERROR_PATH_NOT_FOUND: return "the path is not found";
        case ERROR_FILENAME_EXCED_RANGE: return "the name is too long";
        case ERROR_INVALID_NAME: return "the name is not valid";
        default: return "error " + std::to_string(rc);
    }
}

}  // namespace cmd
