/*
 * Lists directories and files through the W57931 library, and works out which directory and
 * pattern a text or a job's path names. RetrieveDirFileLists fills the shared directory tables and
 * the file table its caller passes; GetFileFromListBox reads the global FileTable, so a listing
 * must have been put there first. The two path routines split their text with SplitFilePath and do
 * not touch the tables.
 */
#include "browse.h"

#include <cstring>

#include "W57931.h"
#include "submit.h"
#include "trace.h"

namespace qd {

char CurrentDirectory[CUR_PATH_SIZE];
char DirTable[DIR_TBL_SIZE][DIR_ENTRY];
char szDirTable[DIR_TBL_SIZE][DIR_ENTRY];
char FileTable[FILE_TBL_SIZE][FILE_ENTRY];
USHORT DirTblCnt = 0;
USHORT FileTblCnt = 0;

namespace {
// The library's code for a drive whose medium was changed.
constexpr std::uint16_t RC_DISK_CHANGED = 107;
}  // namespace

BOOL RetrieveDirFileLists(USHORT* DirTblIndx, USHORT* pDirTblCnt, USHORT* pFileTblCnt, char* pFileTable,
                          const char* GlobalFileName, char* CurPath) {
    const USHORT DirTblSize = DIR_TBL_SIZE, FileTblSize = FILE_TBL_SIZE;
    const char DriveLetter = ' ';
    // The library reads the pattern as a 13-byte field.
    char pattern[PATTERN_SIZE];
    std::memset(pattern, ' ', sizeof pattern);
    // Shorter patterns keep their blank padding and get no NUL: "*.CBE" is five characters and
    // eight blanks. Longer ones are cut at the field's size.
    std::memcpy(pattern, GlobalFileName, strnlen(GlobalFileName, sizeof pattern));
    char VolSerNo[W57931_SERIAL_SIZE];
    std::memset(VolSerNo, ' ', sizeof VolSerNo);
    std::uint16_t rc = 0;
    W57931(DirTblIndx, pattern, &DirTblSize, &FileTblSize, &DriveLetter, CurPath, pDirTblCnt, pFileTblCnt,
           &DirTable[0][0], pFileTable, VolSerNo, &rc);
    // A pattern that matches no file is still a listing. After any other code szDirTable keeps the
    // texts of the listing before.
    if (rc != 0 && rc != ERROR_FILE_NOT_FOUND) {
        if (TraceOn && rc != ERROR_NOT_READY && rc != RC_DISK_CHANGED) TraceErrorDetails("Error in W57255", rc);
        return FALSE;
    }
    // Trimming works on a copy, so DirTable keeps the fields as the library wrote them.
    std::memcpy(szDirTable, DirTable, sizeof szDirTable);
    for (USHORT i = 0; i < *pDirTblCnt && i < DIR_TBL_SIZE; ++i) TrimSpaces(szDirTable[i], DIR_ENTRY);
    return TRUE;
}

char* TrimSpaces(char* String, USHORT size) {
    if (size == 0) return String;
    // Signed, because a field of blanks only takes it down to -1.
    int last = size - 1;
    while (last >= 0 && (String[last] == ' ' || String[last] == '\0')) --last;
    if (last < 0) {
        String[0] = '\0';
    } else if (last == size - 1) {
        String[size - 1] = '\0';
    } else {
        String[last + 1] = '\0';
    }
    return String;
}

void GetFileFromListBox(USHORT Index, char* CmdFile) {
    CmdFile[0] = '\0';
    if (Index >= FILE_TBL_SIZE) return;
    // An entry that fills its field has no NUL, hence the bounded length and the extra byte needed
    // in CmdFile.
    const std::size_t n = strnlen(FileTable[Index], FILE_ENTRY);
    std::memcpy(CmdFile, FileTable[Index], n);
    CmdFile[n] = '\0';
}

namespace {

bool IsRoot(const std::string& p) {
    return p == "\\" || p == "/" || (p.size() == 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/'));
}

// Drops a final separator, except from a root ("C:\" would become "C:", the
// drive's current directory).
std::string WithoutFinalSeparator(std::string p) {
    if (!p.empty() && (p.back() == '\\' || p.back() == '/') && !IsRoot(p)) p.pop_back();
    return p;
}

}  // namespace

bool TypedDirectoryOrPattern(const char* text, std::string& path, std::string& pattern) {
    std::string t = text != nullptr ? text : "";
    // A drive alone ("D:") names that drive's current directory: a '\' after
    // it would make it the root.
    const bool driveAlone = t.size() == 2 && t[1] == ':';
    // The added '\' makes the splitter take a plain name as a directory: "JOBS" becomes "JOBS\",
    // leaves the name empty and so gets the pattern "*.CBE".
    if (t.find_first_of(".*?") == std::string::npos && !t.empty() && t.back() != '\\' && t.back() != '/' &&
        !driveAlone)
        t += '\\';
    char drive[PATH_ROOM], dir[PATH_ROOM], fname[PATH_ROOM], ext[PATH_ROOM];
    SplitFilePath(t.c_str(), drive, dir, fname, ext);
    std::string name = fname, extension = ext;
    // Name and extension get their defaults separately: "AB*" becomes "AB*.CBE".
    if (name.empty()) name = "*";
    if (extension.empty()) extension = ".CBE";
    // Returns before either result is assigned, so for a file the caller's path and pattern are
    // unchanged.
    if (name.find('*') == std::string::npos && extension.find('*') == std::string::npos) return false;
    const std::string typed = WithoutFinalSeparator(std::string(drive) + dir);
    // A relative directory is listed as the full path it names now.
    path = typed.empty() ? std::string() : FullCmdFilePath(typed.c_str());
    // Without a full path, the directory is kept as typed.
    if (!typed.empty() && path.empty()) path = typed;
    path = WithoutFinalSeparator(path);
    pattern = name + extension;
    return true;
}

// Unlike TypedDirectoryOrPattern this fills in no defaults: a name without an extension stays
// without one.
void DirectoryAndPattern(const char* cmdFilePath, std::string& dir, std::string& pattern) {
    char drive[PATH_ROOM], d[PATH_ROOM], fname[PATH_ROOM], ext[PATH_ROOM];
    SplitFilePath(cmdFilePath, drive, d, fname, ext);
    dir = WithoutFinalSeparator(std::string(drive) + d);
    pattern = std::string(fname) + ext;
}

}  // namespace qd
