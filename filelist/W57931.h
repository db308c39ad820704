// The directory and file list library (libW57931.so): one entry point that
// moves the calling process's current directory, reports it, and fills the
// caller's directory and file tables for the job submission dialog.
//
// Every argument is passed by address; every area belongs to the caller. Calls
// must not overlap: the library keeps one drive table for the whole process.
#pragma once

#include <cstdint>

#define W57931_API __attribute__((visibility("default")))

// Sizes of the areas the caller passes.
inline constexpr int W57931_PATH_SIZE = 260;      // CurPath
inline constexpr int W57931_PATTERN_SIZE = 13;    // GlobalFileName
inline constexpr int W57931_DIR_ENTRY_SIZE = 16;  // one DirTable entry
inline constexpr int W57931_FILE_ENTRY_SIZE = 13; // one FileTable entry
inline constexpr int W57931_SERIAL_SIZE = 8;      // VolSerNo
inline constexpr int W57931_TABLE_MAX = 1024;     // larger tables are used up to this many entries

// Result codes of the library's own (besides the control program's codes).
inline constexpr std::uint16_t W57931_BAD_DRIVE_IN_PATH = 97;  // call by path: first character not a drive
inline constexpr std::uint16_t W57931_BLANK_ENTRY = 98;        // call by entry: the entry is all blanks
inline constexpr std::uint16_t W57931_BAD_DRIVE = 99;          // a drive letter outside A..Z

extern "C" {

// DirTblIndx 0 with a blank CurPath opens a browse (current directory of the
// default drive, drive table, volume serial of DriveLetter); 0 with a path
// lists that path; 1..DirTblSize moves to that entry of the DirTable an earlier
// call returned. The outcome is in *rc; the function result repeats the last
// control-program call's result and is not meant to be read.
W57931_API std::uint32_t W57931(const std::uint16_t* DirTblIndx, const char* GlobalFileName,
                                const std::uint16_t* DirTblSize, const std::uint16_t* FileTblSize,
                                const char* DriveLetter, char* CurPath, std::uint16_t* DirTblCnt,
                                std::uint16_t* FileTblCnt, char* DirTable, char* FileTable,
                                char* VolSerNo, std::uint16_t* rc);

typedef decltype(&W57931) PFN_W57931;

}  // extern "C"
