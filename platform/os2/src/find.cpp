// Directory searches. A search reads its directory once, at DosFindFirst, and
// hands the matching entries out from that snapshot, so entries created or
// removed meanwhile never make it skip or repeat one.
#include "os2/find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drives_internal.h"
#include "os2/drives.h"
#include "os2/errors.h"

namespace {

using os2::detail::AsciiLower;
using os2::detail::IsPathSeparator;

struct Entry {
    std::string name;
    ULONG attr = 0;
    struct stat st {};
};

struct Search {
    std::vector<Entry> entries;
    std::size_t next = 0;
};

std::mutex g_mutex;
std::map<HDIR, Search> g_searches;
HDIR g_lastHandle = HDIR_SYSTEM;

// '*' any run of characters, '?' one character, the rest without regard to ASCII case.
bool Glob(std::string_view pat, std::string_view name) {
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pat.size() && (pat[p] == '?' || AsciiLower(pat[p]) == AsciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

// A trailing ".*" also matches a name without any dot, as on OS/2 ("*.*" is
// every name, "JOB.*" finds JOB).
bool MatchesPattern(std::string_view pat, std::string_view name) {
    if (Glob(pat, name)) return true;
    return pat.size() >= 2 && pat.substr(pat.size() - 2) == ".*" &&
           name.find('.') == std::string_view::npos && Glob(pat.substr(0, pat.size() - 2), name);
}

ULONG AttributesOf(const std::string& name, const struct stat& st) {
    ULONG attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= FILE_DIRECTORY;
    else if (!(st.st_mode & S_IWUSR)) attr |= FILE_READONLY;
    if (name.size() > 1 && name[0] == '.' && name != "..") attr |= FILE_HIDDEN;
    return attr;
}

// Hidden, system and directory entries come back only when the search asks
// for them; "must have" bits (attribute << 8) must all be present.
bool Wanted(ULONG entryAttr, ULONG searchAttr) {
    const ULONG may = searchAttr & 0xFF;
    const ULONG must = (searchAttr >> 8) & 0xFF;
    if (entryAttr & (FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY) & ~may) return false;
    return (entryAttr & must) == must;
}

// "C:\A\*.CMD" -> "C:\A\" and "*.CMD"; "C:*.CMD" -> "C:"; "*.CMD" -> ".".
void SplitSpec(std::string_view spec, std::string& dir, std::string& pattern) {
    std::size_t sep = spec.size();
    while (sep > 0 && !IsPathSeparator(spec[sep - 1])) --sep;
    std::size_t start = spec.size() >= 2 && spec[1] == ':' ? 2 : 0;
    if (sep > 0)
        dir = spec.substr(0, sep);
    else if (start)
        dir = spec.substr(0, 2);
    else
        dir = ".";
    pattern = spec.substr(sep > 0 ? sep : start);
}

APIRET ScanDirectory(const std::string& dir, std::string_view pattern, ULONG searchAttr,
                     std::vector<Entry>& out) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
        APIRET rc = os2::FromErrno(errno);
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : rc;
    }
    if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    os2::detail::DirPtr d(::opendir(dir.c_str()));
    if (!d) return os2::FromErrno(errno);
    // A drive's root has no "." and "..", as on OS/2; elsewhere they come first.
    const bool isRoot = os2::Os2Path(dir).size() == 3;
    std::vector<Entry> dots, rest;
    while (const dirent* e = ::readdir(d.get())) {
        Entry entry;
        entry.name = e->d_name;
        const bool dot = entry.name == "." || entry.name == "..";
        if ((dot && isRoot) || !MatchesPattern(pattern, entry.name)) continue;
        if (::fstatat(::dirfd(d.get()), e->d_name, &entry.st, 0) != 0 &&
            ::fstatat(::dirfd(d.get()), e->d_name, &entry.st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone since it was listed
        entry.attr = AttributesOf(entry.name, entry.st);
        if (Wanted(entry.attr, searchAttr)) (dot ? dots : rest).push_back(std::move(entry));
    }
    out = std::move(dots);
    for (auto& e : rest) out.push_back(std::move(e));
    return NO_ERROR;
}

void PackDateTime(time_t t, FDATE& date, FTIME& time) {
    struct tm tm {};
    ::localtime_r(&t, &tm);
    // The packed form holds 1980 to 2107.
    if (tm.tm_year < 80) {
        tm = {};
        tm.tm_year = 80;
        tm.tm_mday = 1;
    } else if (tm.tm_year > 207) {
        tm.tm_year = 207;
        tm.tm_mon = 11;
        tm.tm_mday = 31;
        tm.tm_hour = 23;
        tm.tm_min = 59;
        tm.tm_sec = 58;
    }
    date.day = USHORT(tm.tm_mday);
    date.month = USHORT(tm.tm_mon + 1);
    date.year = USHORT(tm.tm_year - 80);
    time.twosecs = USHORT(tm.tm_sec / 2);
    time.minutes = USHORT(tm.tm_min);
    time.hours = USHORT(tm.tm_hour);
}

ULONG Clamp32(unsigned long long v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : ULONG(v); }

// Writes one entry at `at`: the fixed fields, then the name and its NUL only,
// so the rest of the caller's name field stays as it was.
void WriteEntry(const Entry& e, unsigned char* at) {
    FILEFINDBUF3 rec{};
    // Linux keeps no creation time; the last write stands for it.
    PackDateTime(e.st.st_mtime, rec.fdateCreation, rec.ftimeCreation);
    PackDateTime(e.st.st_atime, rec.fdateLastAccess, rec.ftimeLastAccess);
    PackDateTime(e.st.st_mtime, rec.fdateLastWrite, rec.ftimeLastWrite);
    const bool dir = e.attr & FILE_DIRECTORY;
    rec.cbFile = dir ? 0 : Clamp32(static_cast<unsigned long long>(e.st.st_size));
    rec.cbFileAlloc = dir ? 0 : Clamp32(static_cast<unsigned long long>(e.st.st_blocks) * 512);
    rec.attrFile = e.attr;
    const std::size_t len = std::min<std::size_t>(e.name.size(), 255);
    rec.cchName = UCHAR(len);
    std::memcpy(at, &rec, offsetof(FILEFINDBUF3, achName));
    std::memcpy(at + offsetof(FILEFINDBUF3, achName), e.name.data(), len);
    at[offsetof(FILEFINDBUF3, achName) + len] = '\0';
}

// Fills the buffer with up to *pcFileNames entries; 111 when not even one fits.
APIRET Fill(Search& s, PVOID buf, ULONG cbBuf, PULONG pcFileNames) {
    auto* out = static_cast<unsigned char*>(buf);
    const ULONG wanted = *pcFileNames;
    ULONG count = 0;
    std::size_t offset = 0, previous = 0;
    while (count < wanted && s.next < s.entries.size()) {
        const Entry& e = s.entries[s.next];
        const std::size_t size = offsetof(FILEFINDBUF3, achName) + std::min<std::size_t>(e.name.size(), 255) + 1;
        if (offset + size > cbBuf) break;
        if (count > 0) {
            const ULONG step = ULONG(offset - previous);
            std::memcpy(out + previous + offsetof(FILEFINDBUF3, oNextEntryOffset), &step, sizeof step);
        }
        WriteEntry(e, out + offset);
        previous = offset;
        offset = (offset + size + 3) & ~std::size_t(3);  // later entries start on 4 bytes
        ++count;
        ++s.next;
    }
    *pcFileNames = count;
    if (count == 0) return s.next < s.entries.size() ? ERROR_BUFFER_OVERFLOW : ERROR_NO_MORE_FILES;
    return NO_ERROR;
}

HDIR NewHandle() {
    do {
        ++g_lastHandle;
        if (g_lastHandle == HDIR_CREATE || g_lastHandle == 0) g_lastHandle = HDIR_SYSTEM + 1;
    } while (g_searches.count(g_lastHandle));
    return g_lastHandle;
}

}  // namespace

APIRET DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                    PULONG pcFileNames, ULONG ulInfoLevel) {
    if (!pszFileSpec || !phdir || !pfindbuf || !pcFileNames || *pcFileNames == 0)
        return ERROR_INVALID_PARAMETER;
    if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
    const HDIR asked = *phdir;
    {
        // A named handle must be this process's; its earlier search ends here.
        std::lock_guard lock(g_mutex);
        if (asked != HDIR_CREATE && asked != HDIR_SYSTEM && !g_searches.count(asked))
            return ERROR_INVALID_HANDLE;
        if (asked != HDIR_CREATE) g_searches.erase(asked);
    }
    std::string dir, pattern, host;
    SplitSpec(pszFileSpec, dir, pattern);
    if (APIRET rc = os2::detail::MapPinned(dir, host)) return rc;
    Search search;
    if (APIRET rc = ScanDirectory(host, pattern, flAttribute, search.entries)) return rc;
    if (search.entries.empty()) {
        *pcFileNames = 0;
        return ERROR_NO_MORE_FILES;
    }
    if (APIRET rc = Fill(search, pfindbuf, cbBuf, pcFileNames)) return rc;
    std::lock_guard lock(g_mutex);
    const HDIR h = asked == HDIR_CREATE ? NewHandle() : asked;
    g_searches[h] = std::move(search);
    *phdir = h;
    return NO_ERROR;
}

APIRET DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbBuf, PULONG pcFileNames) {
    std::lock_guard lock(g_mutex);
    auto it = g_searches.find(hDir);
    if (it == g_searches.end()) return ERROR_INVALID_HANDLE;
    if (!pfindbuf || !pcFileNames || *pcFileNames == 0) return ERROR_INVALID_PARAMETER;
    return Fill(it->second, pfindbuf, cbBuf, pcFileNames);
}

APIRET DosFindClose(HDIR hDir) {
    std::lock_guard lock(g_mutex);
    return g_searches.erase(hDir) ? NO_ERROR : ERROR_INVALID_HANDLE;
}
