// The one entry point of the directory and file list library.
//
// A call first settles where to list (ChangeDirectory: opening, by path or by
// entry), then fills the file table and the directory table from there. Every
// text it builds lives in a 260-byte area; a path or a search text
// that would not fit is refused rather than cut, so the library never searches
// or moves somewhere the caller did not name.
#include "W57931.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "os2.h"
#include "os2/find.h"
#include "textutil.h"

// A typed path may use '/' as well as '\\' between its names.
constexpr const char* kSeparators = "\\/";

namespace {

constexpr std::size_t kPathSize = W57931_PATH_SIZE;
constexpr std::size_t kDirEntry = W57931_DIR_ENTRY_SIZE;
constexpr std::size_t kFileEntry = W57931_FILE_ENTRY_SIZE;
constexpr std::size_t kSerialSize = W57931_SERIAL_SIZE;
constexpr std::size_t kPatternSize = W57931_PATTERN_SIZE;
constexpr std::size_t kPatternProbe = 5;  // bytes of the pattern that select its meaning
constexpr ULONG kFilesOnly = 0;
constexpr ULONG kDirectoriesOnly = MUST_HAVE_DIRECTORY | FILE_DIRECTORY;
constexpr APIRET kDiskChanged = 107;  // the medium was changed under the drive
constexpr char kRootParent[] = "..\\[ROOT]       ";
static_assert(sizeof kRootParent - 1 == kDirEntry);

// What lasts from call to call, once per process.
struct LastingState {
    char drives[26] = {};
    int driveCount = 0;
    char lastDrive = ' ';  // first character of CurPath when the file table was last built
};
LastingState g_state;

bool IsDriveLetter(char c) { return c >= 'A' && c <= 'Z'; }
ULONG DiskOf(char letter) { return ULONG(letter - 'A' + 1); }

// A NUL-terminated text in a 260-byte work area that refuses to grow past it.
class PathText {
public:
    bool Append(std::string_view s) {
        if (len_ + s.size() > kPathSize - 1) return false;
        std::memcpy(text_ + len_, s.data(), s.size());
        len_ += s.size();
        text_[len_] = '\0';
        return true;
    }
    bool Append(char c) { return Append(std::string_view(&c, 1)); }
    const char* c_str() const { return text_; }
    std::string_view view() const { return {text_, len_}; }

private:
    char text_[kPathSize] = {};
    std::size_t len_ = 0;
};

// Text of a fixed area up to its first NUL (or any of `ends`).
std::string_view TextOf(const char* area, std::size_t size, std::string_view ends = std::string_view("\0", 1)) {
    std::string_view all(area, size);
    return all.substr(0, std::min(all.find_first_of(ends), size));
}

std::string_view WordOf(const char* area, std::size_t size) {
    return TextOf(area, size, std::string_view(" \0", 2));
}

// The separator between a directory and a name: none after a root such as C:\.
std::string_view SeparatorAfter(std::string_view dir) { return dir.size() == 3 ? "" : "\\"; }

enum class CallKind { Opening, ByPath, ByEntry };

// One call: its arguments (table sizes already cut to what the library handles)
// and its result.
class Call {
public:
    Call(USHORT dirTblIndx, const char* pattern, USHORT dirTblSize, USHORT fileTblSize,
         char driveLetter, char* curPath, USHORT* dirTblCnt, USHORT* fileTblCnt, char* dirTable,
         char* fileTable, char* volSerNo)
        : dirTblIndx_(dirTblIndx), pattern_(pattern), dirTblSize_(dirTblSize),
          fileTblSize_(fileTblSize), driveLetter_(driveLetter), curPath_(curPath),
          dirTblCnt_(dirTblCnt), fileTblCnt_(fileTblCnt), dirTable_(dirTable),
          fileTable_(fileTable), volSerNo_(volSerNo) {}

    void Run();
    USHORT rc() const { return rc_; }
    APIRET lastSystemResult() const { return last_; }

private:
    // Keeps the last control-program result, which the entry point returns.
    APIRET Sys(APIRET result) { return last_ = result; }

    std::string_view CurPathText() const { return TextOf(curPath_, kPathSize); }
    void SetCurPath(std::string_view text);

    void ChangeDirectory();
    void ChangeByEntry();
    void SetPathFromCurPath();
    bool DriveCurrentPath(char letter, std::string_view ends, PathText& path);
    void QueryCurrentPath(CallKind kind, char entryDrive);
    void BuildDriveTable(ULONG driveMap);
    void GetVolumeSerial(ULONG defaultDisk);
    bool SearchesFit() const;
    int Patterns(std::string_view (&patterns)[3]) const;
    void BuildFileTable();
    void BuildDirTable();
    void ParentEntry(char* entry) const;

    const USHORT dirTblIndx_;
    const char* const pattern_;
    const USHORT dirTblSize_;
    const USHORT fileTblSize_;
    const char driveLetter_;
    char* const curPath_;
    USHORT* const dirTblCnt_;
    USHORT* const fileTblCnt_;
    char* const dirTable_;
    char* const fileTable_;
    char* const volSerNo_;

    APIRET rc_ = NO_ERROR;
    APIRET last_ = NO_ERROR;
    bool noMove_ = false;  // the call lists where it already is: only the file table is rebuilt
    FILEFINDBUF3 find_{};
};

void Call::Run() {
    // A path ends at its first blank.
    std::replace(curPath_, curPath_ + kPathSize, ' ', '\0');
    ChangeDirectory();
    if (rc_ != NO_ERROR) return;
    if (!SearchesFit()) {
        rc_ = ERROR_FILENAME_EXCED_RANGE;
        return;
    }
    BuildFileTable();
    if (!noMove_) BuildDirTable();
}

void Call::SetCurPath(std::string_view text) {
    std::memset(curPath_, '\0', kPathSize);
    std::memcpy(curPath_, text.data(), std::min(text.size(), kPathSize - 1));
}

void Call::ChangeDirectory() {
    if (dirTblIndx_ != 0)
        ChangeByEntry();
    else if (curPath_[0] == '\0')
        QueryCurrentPath(CallKind::Opening, 0);
    else
        SetPathFromCurPath();
}

void Call::ChangeByEntry() {
    const char* entry = dirTable_ + (dirTblIndx_ - 1) * kDirEntry;
    if (std::all_of(entry, entry + kDirEntry, [](char c) { return c == ' '; })) {
        rc_ = W57931_BLANK_ENTRY;
        return;
    }
    const std::string_view curPath = CurPathText();
    PathText newPath;
    char entryDrive = 0;
    if (entry[0] == '[') {
        const char letter = entry[1];
        if (!curPath.empty() && letter == curPath[0]) {
            noMove_ = true;
            return;
        }
        if (!IsDriveLetter(letter)) {
            rc_ = W57931_BAD_DRIVE;
            return;
        }
        if (!DriveCurrentPath(letter, std::string_view("\0", 1), newPath)) return;
        entryDrive = letter;
    } else if (entry[0] == '.' && entry[1] == '.') {
        if (std::memcmp(entry, kRootParent, kDirEntry) == 0) {
            newPath.Append(curPath.substr(0, 1));
            newPath.Append(":\\");
        } else {
            // The parent: the path cut before its last backslash. A path
            // without one (a relative path typed earlier) has no parent to go to.
            const std::size_t last = curPath.find_last_of(kSeparators);
            if (last == std::string_view::npos) {
                rc_ = ERROR_PATH_NOT_FOUND;
                return;
            }
            newPath.Append(curPath.substr(0, last));
        }
    } else {
        const bool fits = newPath.Append(curPath) &&
                          newPath.Append(curPath.size() > 3 ? "\\" : "") &&
                          newPath.Append(WordOf(entry, kDirEntry));
        if (!fits) {
            rc_ = ERROR_FILENAME_EXCED_RANGE;
            return;
        }
    }
    rc_ = Sys(DosSetCurrentDir(newPath.c_str()));
    if (rc_ == NO_ERROR) QueryCurrentPath(CallKind::ByEntry, entryDrive);
}

// The current directory of another drive as a full path, in `path`. False when
// the drive cannot be read now (not ready, disk changed) or the path would not
// fit; any other failure of the query gives the drive's root, and the move that
// follows decides the result.
bool Call::DriveCurrentPath(char letter, std::string_view ends, PathText& path) {
    char dir[kPathSize];
    std::memset(dir, ' ', sizeof dir);
    ULONG size = sizeof dir;
    rc_ = Sys(DosQueryCurrentDir(DiskOf(letter), reinterpret_cast<PBYTE>(dir), &size));
    if (rc_ == ERROR_NOT_READY || rc_ == kDiskChanged) return false;
    path.Append(letter);
    path.Append(":\\");
    if (rc_ == NO_ERROR && !path.Append(TextOf(dir, sizeof dir, ends))) {
        rc_ = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    return true;
}

void Call::SetPathFromCurPath() {
    const std::string_view typed = CurPathText();
    const char first = typed[0];
    const bool onlyDrive = typed.size() < 3;  // "C:" or less
    PathText newPath;
    newPath.Append(typed);
    if (first == g_state.lastDrive) {
        if (onlyDrive) {
            noMove_ = true;
            return;
        }
    } else {
        if (!IsDriveLetter(first)) {
            rc_ = W57931_BAD_DRIVE_IN_PATH;
            return;
        }
        if (onlyDrive) {
            PathText drivePath;
            if (!DriveCurrentPath(first, std::string_view(" \0", 2), drivePath)) return;
            newPath = drivePath;
        }
    }
    rc_ = Sys(DosSetCurrentDir(newPath.c_str()));
    // The caller's text stays as typed, also when the move failed.
    SetCurPath(newPath.view());
}

void Call::QueryCurrentPath(CallKind kind, char entryDrive) {
    char letter;
    if (kind == CallKind::Opening) {
        ULONG disk = 0, driveMap = 0;
        rc_ = Sys(DosQueryCurrentDisk(&disk, &driveMap));
        // Without a default drive there is nothing to list.
        if (rc_ != NO_ERROR || disk < 1 || disk > 26) {
            if (rc_ == NO_ERROR) rc_ = ERROR_INVALID_DRIVE;
            return;
        }
        BuildDriveTable(driveMap);
        GetVolumeSerial(disk);
        letter = char('A' + disk - 1);
    } else if (entryDrive != 0) {
        letter = entryDrive;
    } else {
        letter = curPath_[0];
        if (!IsDriveLetter(letter)) {
            rc_ = W57931_BAD_DRIVE;
            return;
        }
    }
    char dir[kPathSize];
    std::memset(dir, ' ', sizeof dir);
    ULONG size = sizeof dir;
    rc_ = Sys(DosQueryCurrentDir(DiskOf(letter), reinterpret_cast<PBYTE>(dir), &size));
    PathText path;
    path.Append(letter);
    path.Append(":\\");
    // A failed query leaves only blanks, which end the path at the root. A
    // blank inside a name ends the path too.
    if (rc_ == NO_ERROR && !path.Append(WordOf(dir, sizeof dir))) {
        rc_ = ERROR_FILENAME_EXCED_RANGE;
        return;
    }
    SetCurPath(path.view());
}

void Call::BuildDriveTable(ULONG driveMap) {
    g_state.driveCount = 0;
    for (int d = 0; d < 26; ++d)
        if (driveMap & (1u << d)) g_state.drives[g_state.driveCount++] = char('A' + d);
}

void Call::GetVolumeSerial(ULONG defaultDisk) {
    ULONG disk = defaultDisk;
    if (driveLetter_ != ' ') {
        if (!IsDriveLetter(driveLetter_)) {
            std::memcpy(volSerNo_, "0       ", kSerialSize);
            return;
        }
        disk = DiskOf(driveLetter_);
    }
    FSINFO info;
    rc_ = Sys(DosQueryFSInfo(disk, FSIL_VOLSER, &info, sizeof info));
    if (rc_ != NO_ERROR) return;
    std::uint8_t text[33];
    W57607_ultoa(info.ulVSN, text, 16);
    W57607_PadWithZeros(text, kSerialSize);
    W57607_StrToUpper(reinterpret_cast<char*>(text), kSerialSize - 1);
    std::memcpy(volSerNo_, text, kSerialSize);
}

// The patterns of the file search: "*.CBE" stands for command files, batch
// files and programs, in that order; an empty pattern for every file.
int Call::Patterns(std::string_view (&patterns)[3]) const {
    const std::string_view probe(pattern_, kPatternProbe);
    if (probe.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos) {
        patterns[0] = "*.*";
        return 1;
    }
    if (probe == "*.CBE") {
        patterns[0] = "*.CMD";
        patterns[1] = "*.BAT";
        patterns[2] = "*.EXE";
        return 3;
    }
    patterns[0] = WordOf(pattern_, kPatternSize);
    return 1;
}

// Every search text of this call fits its 260-byte area.
bool Call::SearchesFit() const {
    std::string_view patterns[3];
    const int count = Patterns(patterns);
    std::size_t longest = std::string_view("*.*").size();
    for (int i = 0; i < count; ++i) longest = std::max(longest, patterns[i].size());
    const std::string_view path = CurPathText();
    return path.size() + SeparatorAfter(path).size() + longest <= kPathSize - 1;
}

void Call::BuildFileTable() {
    g_state.lastDrive = curPath_[0];
    std::memset(fileTable_, ' ', std::size_t(fileTblSize_) * kFileEntry);
    USHORT count = 0;
    *fileTblCnt_ = 0;
    std::string_view patterns[3];
    const int patternCount = Patterns(patterns);
    const std::string_view path = CurPathText();
    HDIR hdir = HDIR_SYSTEM;
    for (int i = 0; i < patternCount; ++i) {
        PathText search;
        search.Append(path);
        search.Append(SeparatorAfter(path));
        search.Append(patterns[i]);
        std::memset(find_.achName, ' ', sizeof find_.achName);
        hdir = HDIR_SYSTEM;
        ULONG found = 1;
        rc_ = Sys(DosFindFirst(search.c_str(), &hdir, kFilesOnly, &find_, sizeof find_, &found,
                               FIL_STANDARD));
        while (rc_ == NO_ERROR && found == 1 && count < fileTblSize_) {
            std::memcpy(fileTable_ + std::size_t(count) * kFileEntry, find_.achName, kFileEntry);
            *fileTblCnt_ = ++count;
            std::memset(find_.achName, ' ', sizeof find_.achName);
            found = 1;
            rc_ = Sys(DosFindNext(hdir, &find_, sizeof find_, &found));
        }
        if (rc_ == ERROR_NO_MORE_FILES) rc_ = NO_ERROR;
    }
    Sys(DosFindClose(hdir));
}

// "..\[ROOT]" at a root or one level below it, else "..\" and the parent's name.
void Call::ParentEntry(char* entry) const {
    const std::string_view path = CurPathText();
    const std::size_t last = path.find_last_of(kSeparators);  // npos when there is none
    // A separator at position 3 or later (1-based) before the last one.
    std::size_t before = std::string_view::npos;
    if (last != std::string_view::npos && last > 2) before = path.find_last_of(kSeparators, last - 1);
    if (path.size() == 3 || before == std::string_view::npos || before < 2) {
        std::memcpy(entry, kRootParent, kDirEntry);
        return;
    }
    std::memcpy(entry, "..\\", 3);
    const std::string_view name = path.substr(before + 1, std::min<std::size_t>(last - before - 1, 13));
    std::memcpy(entry + 3, name.data(), name.size());
}

void Call::BuildDirTable() {
    std::memset(dirTable_, ' ', std::size_t(dirTblSize_) * kDirEntry);
    USHORT count = 0;
    *dirTblCnt_ = 0;
    auto next = [&]() { return dirTable_ + std::size_t(count) * kDirEntry; };
    for (int d = 0; d < g_state.driveCount && count < dirTblSize_; ++d) {
        char* entry = next();
        entry[0] = '[';
        entry[1] = g_state.drives[d];
        entry[2] = ':';
        entry[3] = ']';
        *dirTblCnt_ = ++count;
    }
    if (count == dirTblSize_) return;
    ParentEntry(next());
    *dirTblCnt_ = ++count;
    if (count == dirTblSize_) return;

    const std::string_view path = CurPathText();
    PathText search;
    search.Append(path);
    search.Append(SeparatorAfter(path));
    search.Append("*.*");
    std::memset(find_.achName, ' ', sizeof find_.achName);
    HDIR hdir = HDIR_SYSTEM;
    ULONG found = 1;
    rc_ = Sys(DosFindFirst(search.c_str(), &hdir, kDirectoriesOnly, &find_, sizeof find_, &found,
                           FIL_STANDARD));
    while (rc_ == NO_ERROR && found == 1) {
        // "." and ".." are not listed: the parent entry stands for them.
        if (find_.achName[0] != '.') {
            std::memcpy(next(), find_.achName, kDirEntry);
            *dirTblCnt_ = ++count;
        }
        if (count == dirTblSize_) break;
        std::memset(find_.achName, ' ', sizeof find_.achName);
        found = 1;
        rc_ = Sys(DosFindNext(hdir, &find_, sizeof find_, &found));
    }
    if (rc_ == ERROR_NO_MORE_FILES) rc_ = NO_ERROR;
    Sys(DosFindClose(hdir));
}

// A path that does not end within its 260 bytes cannot be read safely.
bool CurPathEnds(const char* curPath) {
    return std::find_if(curPath, curPath + kPathSize, [](char c) { return c == ' ' || c == '\0'; }) !=
           curPath + kPathSize;
}

USHORT CutToMax(USHORT size) { return std::min<USHORT>(size, W57931_TABLE_MAX); }

}  // namespace

extern "C" W57931_API std::uint32_t W57931(const std::uint16_t* DirTblIndx, const char* GlobalFileName,
                                           const std::uint16_t* DirTblSize,
                                           const std::uint16_t* FileTblSize, const char* DriveLetter,
                                           char* CurPath, std::uint16_t* DirTblCnt,
                                           std::uint16_t* FileTblCnt, char* DirTable, char* FileTable,
                                           char* VolSerNo, std::uint16_t* rc) {
    if (!DirTblIndx || !GlobalFileName || !DirTblSize || !FileTblSize || !DriveLetter || !CurPath ||
        !DirTblCnt || !FileTblCnt || !DirTable || !FileTable || !VolSerNo || !rc) {
        if (rc) *rc = ERROR_INVALID_PARAMETER;
        return ERROR_INVALID_PARAMETER;
    }
    const USHORT dirTblSize = CutToMax(*DirTblSize);
    const USHORT fileTblSize = CutToMax(*FileTblSize);
    // Refused before anything is touched: an entry the table does not hold,
    // and a path without an end.
    if (*DirTblIndx > dirTblSize) {
        *rc = ERROR_INVALID_PARAMETER;
        return ERROR_INVALID_PARAMETER;
    }
    if (!CurPathEnds(CurPath)) {
        *rc = ERROR_FILENAME_EXCED_RANGE;
        return ERROR_FILENAME_EXCED_RANGE;
    }
    Call call(*DirTblIndx, GlobalFileName, dirTblSize, fileTblSize, *DriveLetter, CurPath, DirTblCnt,
              FileTblCnt, DirTable, FileTable, VolSerNo);
    call.Run();
    *rc = static_cast<std::uint16_t>(call.rc());
    return call.lastSystemResult();
}
