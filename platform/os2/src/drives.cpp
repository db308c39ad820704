// Drives, paths and the per-process default drive and current directories.
//
// The drive table is read from OS2_DRIVES once per process. Each drive keeps
// its current directory as a list of names in their on-disk spelling, so a
// drive-relative path resolves without the host working directory; only the
// default drive's directory is mirrored into the host process (chdir), so
// that children start where OS/2 would start them.
#include "os2/drives.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "drives_internal.h"
#include "fd.h"
#include "trust.h"
#include "os2/errors.h"

namespace os2 {
namespace {

using detail::AsciiLower;
using detail::AsciiUpper;
using detail::IsPathSeparator;
using detail::ThroughFd;
using Names = std::vector<std::string>;

constexpr int kDriveCount = 26;

struct DriveState {
    bool loaded = false;
    std::array<std::string, kDriveCount> dir;      // host directory; "" when not configured
    std::array<std::string, kDriveCount> realDir;  // the same with links resolved, when it differs
    std::array<Names, kDriveCount> current;        // current directory below the drive's root
    int defaultDrive = -1;
};

// The drive table and the current directories are process-wide, as on OS/2.
std::mutex g_mutex;
DriveState g_state;

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool AsciiIEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string JoinHost(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

// Splits at every separator, dropping empty names and "."; ".." removes the
// name before it and stops at the root, as on OS/2.
void AppendNames(Names& names, std::string_view text, bool hostOnly) {
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t j = i;
        while (j < text.size() && !(text[j] == '/' || (!hostOnly && text[j] == '\\'))) ++j;
        std::string_view part = text.substr(i, j - i);
        if (part == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!part.empty() && part != ".") {
            names.emplace_back(part);
        }
        i = j + 1;
    }
}

// An absolute host path without "//", "." or "..".
std::string NormalizeHost(std::string_view path) {
    Names names;
    AppendNames(names, path, true);
    std::string out;
    for (const auto& n : names) out += "/" + n;
    return out.empty() ? "/" : out;
}

bool IsUnder(const std::string& path, const std::string& dir) {
    if (dir == "/") return true;
    return path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/');
}

// The drive whose directory holds a normalized host path (longest match), and
// the names below that directory; -1 when none holds it.
int DriveOfHost(const DriveState& s, const std::string& path, Names* below) {
    int best = -1;
    std::size_t bestLen = 0;
    for (int d = 0; d < kDriveCount; ++d) {
        for (const std::string* dir : {&s.dir[d], &s.realDir[d]}) {
            if (dir->empty() || !IsUnder(path, *dir)) continue;
            if (best < 0 || dir->size() > bestLen) {
                best = d;
                bestLen = dir->size();
            }
        }
    }
    if (best >= 0 && below) {
        below->clear();
        AppendNames(*below, std::string_view(path).substr(bestLen), true);
    }
    return best;
}

void MakeDirectories(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0777);
    }
}

std::string DataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* pw = ::getpwuid(::getuid());
        home = pw ? pw->pw_dir : "/";
    }
    return JoinHost(home, ".local/share");
}

void ParseDrives(std::string_view text, DriveState& s) {
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t j = text.find_first_of(",;", i);
        if (j == std::string_view::npos) j = text.size();
        std::string_view entry = text.substr(i, j - i);
        while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
        if (entry.size() >= 3 && IsAsciiLetter(entry[0]) && entry[1] == '=' && entry[2] == '/')
            s.dir[AsciiUpper(entry[0]) - 'A'] = NormalizeHost(entry.substr(2));
        else if (!entry.empty())
            std::fprintf(stderr, "OS2_DRIVES: ignoring \"%.*s\" (expected LETTER=/absolute/dir)\n",
                         int(entry.size()), entry.data());
        i = j + 1;
    }
}

// At start the default drive is the one that holds the host working directory,
// and its current directory is that directory; the others are at their root.
void StartCurrentDirectories(DriveState& s) {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    Names below;
    int d = cwd ? DriveOfHost(s, NormalizeHost(cwd.get()), &below) : -1;
    if (d >= 0) {
        s.defaultDrive = d;
        s.current[d] = below;
        return;
    }
    s.defaultDrive = !s.dir['C' - 'A'].empty() ? 'C' - 'A' : -1;
    for (int i = 0; i < kDriveCount && s.defaultDrive < 0; ++i)
        if (!s.dir[i].empty()) s.defaultDrive = i;
}

DriveState& Loaded() {
    DriveState& s = g_state;
    if (s.loaded) return s;
    const char* text = std::getenv("OS2_DRIVES");
    if (text && *text) {
        ParseDrives(text, s);
    } else {
        s.dir['C' - 'A'] = NormalizeHost(DataHome() + "/os2/c");
        s.dir['Z' - 'A'] = "/";
        MakeDirectories(s.dir['C' - 'A']);
    }
    for (int d = 0; d < kDriveCount; ++d) {
        if (s.dir[d].empty()) continue;
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(s.dir[d].c_str(), nullptr),
                                                         &std::free);
        if (real && s.dir[d] != real.get()) s.realDir[d] = real.get();
    }
    StartCurrentDirectories(s);
    s.loaded = true;
    return s;
}

// An existing entry of dir named like `name` without regard to ASCII case; an
// exact match wins, and among several others the lowest spelling, so the
// choice does not depend on directory order.
std::optional<std::string> FindName(const std::string& dir, const std::string& name) {
    struct stat st;
    if (::lstat(JoinHost(dir, name).c_str(), &st) == 0) return name;
    if (errno != ENOENT) return std::nullopt;
    detail::DirPtr d(::opendir(dir.c_str()));
    if (!d) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* e = ::readdir(d.get())) {
        if (AsciiIEquals(e->d_name, name) && (!best || *best > e->d_name)) best = e->d_name;
    }
    return best;
}

struct Resolved {
    int drive = -1;
    Names names;  // below the drive's root, existing ones in their on-disk spelling
    std::string host;
};

bool HasDrive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0]);
}

// The drive and the names below its root that an OS/2 path stands for.
APIRET Os2Names(const DriveState& s, std::string_view path, int& drive, Names& names) {
    drive = s.defaultDrive;
    if (HasDrive(path)) {
        drive = AsciiUpper(path[0]) - 'A';
        path.remove_prefix(2);
    }
    if (drive < 0 || s.dir[drive].empty()) return ERROR_INVALID_DRIVE;
    names.clear();
    if (path.empty() || !IsPathSeparator(path[0])) names = s.current[drive];
    AppendNames(names, path, false);
    for (const auto& n : names)
        if (n.size() > NAME_MAX) return ERROR_FILENAME_EXCED_RANGE;
    return NO_ERROR;
}

// `host` followed by names[from..], existing ones found in their on-disk
// spelling (which replaces theirs in `names`).
APIRET WalkNames(std::string host, Names& names, std::size_t from, std::string& out) {
    bool parentExists = true;
    for (std::size_t i = from; i < names.size(); ++i) {
        std::string& n = names[i];
        if (parentExists) {
            std::optional<std::string> found = FindName(host, n);
            if (found)
                n = *found;
            else
                parentExists = false;  // below a missing name nothing can be found
        }
        host = JoinHost(host, n);
    }
    if (host.size() >= PATH_MAX) return ERROR_FILENAME_EXCED_RANGE;
    out = std::move(host);
    return NO_ERROR;
}

APIRET ResolveOs2(const DriveState& s, std::string_view path, Resolved& out) {
    int drive = -1;
    Names names;
    if (APIRET rc = Os2Names(s, path, drive, names)) return rc;
    if (!IsDirectory(s.dir[drive])) return ERROR_NOT_READY;
    std::string host;
    if (APIRET rc = WalkNames(s.dir[drive], names, 0, host)) return rc;
    out.drive = drive;
    out.names = std::move(names);
    out.host = std::move(host);
    return NO_ERROR;
}

// ---- pinned directories
//
// A directory a program checked once (a product directory) and then holds
// open: every file call of the layer under it goes through the descriptor
// held, so renaming it or a folder above it away, and putting another of
// that name in its place, changes nothing for the program. One missing when
// pinned is checked, and held, at the first call under it.
struct Pin {
    int drive = -1;        // -1: given as a host path
    Names names;           // below the drive's root (matched without case), or the host path's names
    int fd = -1;           // held once checked
    bool plain = false;    // checked and held, but /proc cannot reach it: plain paths
    bool told = false;     // its refusal has been reported
    std::function<void(const std::string&)> onRefused;
};
std::vector<Pin> g_pins;  // under g_mutex

bool NamesUnder(const Names& names, const Pin& p, bool anyCase) {
    if (names.size() < p.names.size()) return false;
    for (std::size_t i = 0; i < p.names.size(); ++i)
        if (anyCase ? !AsciiIEquals(names[i], p.names[i]) : names[i] != p.names[i]) return false;
    return true;
}

// The pin that holds a path's names (the deepest), or nullptr.
Pin* PinOver(int drive, const Names& names) {
    Pin* best = nullptr;
    for (Pin& p : g_pins)
        if (p.drive == drive && NamesUnder(names, p, drive >= 0) && (!best || p.names.size() > best->names.size()))
            best = &p;
    return best;
}

// Opens and checks the pinned directory unless it is held already.
APIRET HoldPin(const DriveState& s, Pin& p, std::string* why) {
    if (p.fd >= 0) return NO_ERROR;
    std::string host = "/";
    Names names = p.names;
    if (p.drive >= 0) {
        if (!IsDirectory(s.dir[p.drive])) return ERROR_PATH_NOT_FOUND;
        if (APIRET rc = WalkNames(s.dir[p.drive], names, 0, host)) return rc;
    } else {
        for (const auto& n : names) host = JoinHost(host, n);
    }
    int fd = -1;
    if (APIRET rc = detail::OpenTrustedDirectory(host, fd, why)) return rc;
    // Without /proc the descriptor cannot stand in a path: the directory
    // checked is then reached by its name, as before.
    struct stat viaProc {}, held {};
    p.plain = ::stat((ThroughFd(fd) + "/.").c_str(), &viaProc) != 0 || ::fstat(fd, &held) != 0 ||
              viaProc.st_ino != held.st_ino || viaProc.st_dev != held.st_dev;
    p.fd = fd;
    return NO_ERROR;
}

// MapPinned under g_mutex; `tell` is set to a refusal to report once the
// lock is let go.
APIRET MapPinnedLocked(const DriveState& s, std::string_view os2Path, std::string& hostPath,
                       std::function<void(const std::string&)>& tell, std::string& why) {
    int drive = -1;
    Names names;
    const bool hostGiven = !os2Path.empty() && os2Path[0] == '/';
    if (hostGiven) {
        if (os2Path.size() >= PATH_MAX) return ERROR_FILENAME_EXCED_RANGE;
        AppendNames(names, os2Path, true);
    } else if (APIRET rc = Os2Names(s, os2Path, drive, names)) {
        return rc;
    }
    Pin* p = PinOver(drive, names);
    if (!p) {
        if (hostGiven) {
            hostPath.assign(os2Path);
            return NO_ERROR;
        }
        Resolved r;
        APIRET rc = ResolveOs2(s, os2Path, r);
        if (rc == NO_ERROR) hostPath = std::move(r.host);
        return rc;
    }
    if (APIRET rc = HoldPin(s, *p, &why)) {
        if (rc == ERROR_ACCESS_DENIED && !p->told) {
            p->told = true;
            tell = p->onRefused;
        }
        // Nothing is reached under a directory that is missing or refused.
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : rc;
    }
    std::string start;
    if (p->plain) {
        start = "/";
        if (p->drive >= 0) start = s.dir[p->drive];
        Names pinned = p->names;
        if (APIRET rc = WalkNames(start, pinned, 0, start)) return rc;
    } else {
        start = ThroughFd(p->fd);
    }
    if (names.size() == p->names.size()) {
        // The directory itself; "/." so that the link of /proc is entered,
        // not taken as a name of its own.
        hostPath = p->plain ? start : start + "/.";
        return NO_ERROR;
    }
    return WalkNames(start, names, p->names.size(), hostPath);
}

std::string Os2PathLocked(const DriveState& s, std::string_view hostPath) {
    if (hostPath.empty() || hostPath[0] != '/') return "";
    Names below;
    int d = DriveOfHost(s, NormalizeHost(hostPath), &below);
    if (d < 0) return "";
    std::string out{char('A' + d), ':'};
    for (const auto& n : below) out += "\\" + n;
    if (below.empty()) out += '\\';
    return out;
}

std::string JoinOs2(const Names& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : "\\") + n;
    return out;
}

// Disk number (0 = default, 1 = A) to a configured drive index.
APIRET DriveOfDisk(const DriveState& s, ULONG disk, int& drive) {
    drive = disk == 0 ? s.defaultDrive : int(disk) - 1;
    if (disk > kDriveCount || drive < 0 || s.dir[drive].empty()) return ERROR_INVALID_DRIVE;
    return NO_ERROR;
}

ULONG DriveMapOf(const DriveState& s) {
    ULONG map = 0;
    for (int d = 0; d < kDriveCount; ++d)
        if (!s.dir[d].empty()) map |= 1u << d;
    return map;
}

APIRET ChangeHostDirectory(const std::string& dir) {
    if (::chdir(dir.c_str()) == 0) return NO_ERROR;
    APIRET rc = FromErrno(errno);
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : rc;
}

}  // namespace

APIRET MapPath(std::string_view os2Path, std::string& hostPath) {
    if (os2Path.find('\0') != std::string_view::npos) return ERROR_INVALID_NAME;
    if (!os2Path.empty() && os2Path[0] == '/') {
        if (os2Path.size() >= PATH_MAX) return ERROR_FILENAME_EXCED_RANGE;
        hostPath.assign(os2Path);
        return NO_ERROR;
    }
    std::lock_guard lock(g_mutex);
    Resolved r;
    APIRET rc = ResolveOs2(Loaded(), os2Path, r);
    if (rc == NO_ERROR) hostPath = std::move(r.host);
    return rc;
}

APIRET PinDirectory(std::string_view os2Path, std::string* why, std::function<void(const std::string&)> onRefused) {
    if (os2Path.find('\0') != std::string_view::npos) return ERROR_INVALID_NAME;
    std::lock_guard lock(g_mutex);
    const DriveState& s = Loaded();
    Pin p;
    if (!os2Path.empty() && os2Path[0] == '/') {
        AppendNames(p.names, os2Path, true);
    } else if (APIRET rc = Os2Names(s, os2Path, p.drive, p.names)) {
        return rc;
    }
    p.onRefused = std::move(onRefused);
    const APIRET rc = HoldPin(s, p, why);
    p.told = rc == ERROR_ACCESS_DENIED;  // the caller hears it now
    for (Pin& old : g_pins) {
        if (old.drive == p.drive && old.names.size() == p.names.size() && NamesUnder(p.names, old, p.drive >= 0)) {
            if (old.fd >= 0) ::close(old.fd);
            old = std::move(p);
            return rc;
        }
    }
    g_pins.push_back(std::move(p));
    return rc;
}

namespace detail {

APIRET MapPinned(std::string_view os2Path, std::string& hostPath) {
    if (os2Path.find('\0') != std::string_view::npos) return ERROR_INVALID_NAME;
    std::function<void(const std::string&)> tell;
    std::string why;
    APIRET rc;
    {
        std::lock_guard lock(g_mutex);
        rc = MapPinnedLocked(Loaded(), os2Path, hostPath, tell, why);
    }
    if (tell) tell(why);
    return rc;
}

}  // namespace detail

std::string HostPath(std::string_view os2Path) {
    std::string host;
    return MapPath(os2Path, host) == NO_ERROR ? host : std::string();
}

std::string Os2Path(std::string_view hostPath) {
    std::lock_guard lock(g_mutex);
    return Os2PathLocked(Loaded(), hostPath);
}

std::string DriveDirectory(char letter) {
    if (!IsAsciiLetter(letter)) return "";
    std::lock_guard lock(g_mutex);
    return Loaded().dir[AsciiUpper(letter) - 'A'];
}

ULONG DriveMap() {
    std::lock_guard lock(g_mutex);
    return DriveMapOf(Loaded());
}

namespace detail {

void ResetDrivesForTest() {
    std::lock_guard lock(g_mutex);
    g_state = DriveState{};
    for (const Pin& p : g_pins)
        if (p.fd >= 0) ::close(p.fd);
    g_pins.clear();
}

APIRET MissingPathCode(const std::string& hostPath) {
    std::size_t slash = hostPath.find_last_of('/');
    std::string parent = slash == std::string::npos || slash == 0 ? "/" : hostPath.substr(0, slash);
    return IsDirectory(parent) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace detail
}  // namespace os2

using namespace os2;

APIRET DosQueryCurrentDisk(PULONG pDiskNum, PULONG pLogical) {
    if (!pDiskNum || !pLogical) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(g_mutex);
    const DriveState& s = Loaded();
    if (s.defaultDrive < 0) return ERROR_INVALID_DRIVE;
    *pDiskNum = ULONG(s.defaultDrive + 1);
    *pLogical = DriveMapOf(s);
    return NO_ERROR;
}

APIRET DosSetDefaultDisk(ULONG diskNum) {
    std::lock_guard lock(g_mutex);
    DriveState& s = Loaded();
    int d;
    if (diskNum == 0 || DriveOfDisk(s, diskNum, d) != NO_ERROR) return ERROR_INVALID_DRIVE;
    if (!IsDirectory(s.dir[d])) return ERROR_NOT_READY;
    Resolved r;
    APIRET rc = ResolveOs2(s, std::string{char('A' + d), ':'}, r);
    if (rc == NO_ERROR) rc = ChangeHostDirectory(r.host);
    if (rc != NO_ERROR) {
        // The drive's current directory has gone: it falls back to the root.
        s.current[d].clear();
        rc = ChangeHostDirectory(s.dir[d]);
        if (rc != NO_ERROR) return rc;
    }
    s.defaultDrive = d;
    return NO_ERROR;
}

APIRET DosQueryCurrentDir(ULONG diskNum, PBYTE pBuf, PULONG pcbBuf) {
    if (!pcbBuf || (!pBuf && *pcbBuf != 0)) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(g_mutex);
    const DriveState& s = Loaded();
    int d;
    if (APIRET rc = DriveOfDisk(s, diskNum, d)) return rc;
    if (!IsDirectory(s.dir[d])) return ERROR_NOT_READY;
    std::string text = JoinOs2(s.current[d]);
    if (*pcbBuf < text.size() + 1) {
        *pcbBuf = ULONG(text.size() + 1);
        return ERROR_BUFFER_OVERFLOW;
    }
    // Only the text and its NUL are written; callers rely on the rest staying.
    std::memcpy(pBuf, text.c_str(), text.size() + 1);
    return NO_ERROR;
}

APIRET DosSetCurrentDir(PCSZ pszDir) {
    if (!pszDir) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(g_mutex);
    DriveState& s = Loaded();
    std::string path = pszDir;
    if (!path.empty() && path[0] == '/') {
        path = Os2PathLocked(s, path);
        if (path.empty()) return ERROR_PATH_NOT_FOUND;
    }
    Resolved r;
    if (APIRET rc = ResolveOs2(s, path, r)) return rc;
    struct stat st;
    if (::stat(r.host.c_str(), &st) != 0) {
        APIRET rc = FromErrno(errno);
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : rc;
    }
    if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    if (r.drive == s.defaultDrive) {
        if (APIRET rc = ChangeHostDirectory(r.host)) return rc;
    }
    s.current[r.drive] = std::move(r.names);
    return NO_ERROR;
}

APIRET DosQueryFSInfo(ULONG disk, ULONG level, PVOID pBuf, ULONG cbBuf) {
    if (level != FSIL_VOLSER) return ERROR_INVALID_LEVEL;
    if (!pBuf) return ERROR_INVALID_PARAMETER;
    std::string dir;
    {
        std::lock_guard lock(g_mutex);
        const DriveState& s = Loaded();
        int d;
        if (APIRET rc = DriveOfDisk(s, disk, d)) return rc;
        dir = s.dir[d];
    }
    struct statvfs sv;
    if (!IsDirectory(dir) || ::statvfs(dir.c_str(), &sv) != 0) return ERROR_NOT_READY;
    if (cbBuf < sizeof(FSINFO)) return ERROR_BUFFER_OVERFLOW;

    FSINFO info{};
    // The host id is 64 bits wide; folding both halves keeps file systems that
    // differ only in the upper half apart.
    std::uint64_t fsid = sv.f_fsid;
    info.ulVSN = ULONG(fsid) ^ ULONG(fsid >> 32);
    std::string label = dir.substr(dir.find_last_of('/') + 1).substr(0, 11);
    for (char& c : label) c = AsciiUpper(c);
    info.vol.cch = BYTE(label.size());
    std::memcpy(info.vol.szVolLabel, label.c_str(), label.size() + 1);
    std::memcpy(pBuf, &info, sizeof info);
    return NO_ERROR;
}
