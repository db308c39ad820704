// The directory and file lists of the submission dialog: the tables the
// directory and file list library fills, the directory last listed, and the
// call into the library.
#pragma once

#include <string>

#include "W57931.h"
#include "os2.h"

// The truth value of the windowing layer, the same type.
typedef ULONG BOOL;

namespace qd {

inline constexpr USHORT DIR_TBL_SIZE = 1000;
inline constexpr USHORT FILE_TBL_SIZE = 1000;
inline constexpr std::size_t DIR_ENTRY = W57931_DIR_ENTRY_SIZE;
inline constexpr std::size_t FILE_ENTRY = W57931_FILE_ENTRY_SIZE;
inline constexpr std::size_t PATTERN_SIZE = W57931_PATTERN_SIZE;
inline constexpr std::size_t CUR_PATH_SIZE = W57931_PATH_SIZE;
// The pattern for command files, batch files and programs.
inline constexpr const char* COMMAND_FILE_PATTERN = "*.CBE";

// The directory last listed; empty until the first listing, kept from one
// opening of the dialog to the next.
extern char CurrentDirectory[CUR_PATH_SIZE];
extern char DirTable[DIR_TBL_SIZE][DIR_ENTRY];
extern char szDirTable[DIR_TBL_SIZE][DIR_ENTRY];
extern char FileTable[FILE_TBL_SIZE][FILE_ENTRY];
extern USHORT DirTblCnt;
extern USHORT FileTblCnt;

// Calls the library with the entry (0 or 1-based), the pattern (its first 13
// characters) and CurPath (260 bytes, in and out). TRUE for its codes 0 and
// 2; other codes give FALSE, traced (but not 21 and 107) when tracing. On
// TRUE szDirTable holds the directory entries as texts.
BOOL RetrieveDirFileLists(USHORT* DirTblIndx, USHORT* pDirTblCnt, USHORT* pFileTblCnt, char* pFileTable,
                          const char* GlobalFileName, char* CurPath);

// Makes a fixed field a text in place: a NUL after its last character other
// than a blank or NUL; a full field loses its last byte to the NUL.
char* TrimSpaces(char* String, USHORT size);

// Entry Index of the file table as a text of at most 13 characters (CmdFile:
// 14 bytes).
void GetFileFromListBox(USHORT Index, char* CmdFile);

// What the command file field names. For a directory (a name without '.',
// '*' and '?') or a pattern (a '*' in the name or extension): true, with the
// directory to list (full; a root keeps its '\', a drive alone is its
// current directory) and the pattern ("*.CBE" when none was given). For a
// file: false.
bool TypedDirectoryOrPattern(const char* text, std::string& path, std::string& pattern);

// The directory a job's command file is in (no final '\' unless it is a
// root such as C:\) and the file's name and extension.
void DirectoryAndPattern(const char* cmdFilePath, std::string& dir, std::string& pattern);

}  // namespace qd
