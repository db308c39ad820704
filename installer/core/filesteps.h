// The installer's file steps, in the order the installation runs them:
// create the product directory, copy README.DOC and UNZIP.EXE into it, write
// OBJECT.CMD, create or extend STARTUP.CMD, write the profile and, when asked,
// put the product directory into the search paths of CONFIG.SYS.
//
// A step that fails on a text file fills an INSTALL_ERROR and answers false:
// the program then shows InstallErrorText() in a message box and ends. The
// directory and the two copies are never reported: the installation goes on.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "os2.h"
#include "settings.h"

namespace qi {

// Line widths of the four text files.
inline constexpr std::size_t FileLineWidth = 512;    // FILE-IN and FILE-OUT
inline constexpr std::size_t ProfileLineWidth = 23;  // PROFILE-FILE
inline constexpr std::size_t CmdLineWidth = 80;      // CMD-FILE

// What failed, for the error report.
enum class FileAction {
    Open,          // opening a text file for reading
    Read,          // reading a line
    Write,         // writing the file (its temporary, sync and rename included)
    Backup,        // copying a file to its backup
    NotFound,      // the file to back up and change is not there
    SameAsBackup,  // the backup names the very file it is to save
    UnsafeDir,     // the product directory exists and others own or may change it
    Untrusted,     // a file to be extended is another user's, or their link
};

struct INSTALL_ERROR_STRUCT {
    FileAction Action = FileAction::Open;
    std::string FileName;    // the name as the installer handed it to the system
    std::string OtherName;   // the backup's name, for Backup and SameAsBackup
    APIRET Code = NO_ERROR;  // the system's return code, 0 for SameAsBackup
    std::string Reason;      // why a directory or file was not used (UnsafeDir, Untrusted)
};
typedef INSTALL_ERROR_STRUCT INSTALL_ERROR;

// The error report's text: names the file and the failure.
std::string InstallErrorText(const INSTALL_ERROR& err);

// ---- the steps ----

// Step 1: creates the directory TARGET-PATH, owner-only. One that exists
// already is used only when no one else could change what is put in it
// (this user's or root's, and neither group nor others may write it);
// otherwise the step fails with UnsafeDir and nothing is installed. A
// directory that cannot be made is not reported: the steps after it fail on
// their own files.
bool CreateProductDirectory(const INSTALL_SETTINGS& s, INSTALL_ERROR& err);

// Step 2: copies S:\README.DOC and then S:\UNZIP.EXE into the product
// directory, each keeping its name. Failures are not reported; the result is
// the first failure's code (or 0), for the curious.
APIRET CopyProductFiles(const INSTALL_SETTINGS& s);

// Step 3: writes S:OBJECT.CMD (the current directory of drive S) with its four lines.
bool WriteObjectCmd(const INSTALL_SETTINGS& s, INSTALL_ERROR& err);

// Step 4: creates STARTUP-PATH with the start-up block, or, when it exists,
// copies it to STARTUP-BACKUP and writes it anew from the backup: the lines
// before its first EXIT line, then the start-up block. One that another user
// owns, or their link, is not read (Untrusted): its lines would become the
// system's start-up commands.
bool UpdateStartupCmd(const INSTALL_SETTINGS& s, INSTALL_ERROR& err);

// Step 5: writes TARGET-PATH\KELVANTO.INI, the 23-byte profile (both flags 'Y').
bool WriteProfile(const INSTALL_SETTINGS& s, INSTALL_ERROR& err);

// Steps 1 to 5 in order; stops at the first step that fails.
bool RunFileSteps(const INSTALL_SETTINGS& s, INSTALL_ERROR& err);

// Copies CONFIG-PATH to CONFIG-BACKUP and writes CONFIG-PATH anew from the
// backup, with the product directory in front of each search path. Refused
// as STARTUP.CMD is when another user owns it or its link.
bool UpdateConfigSys(const INSTALL_SETTINGS& s, INSTALL_ERROR& err);

// ---- the rules the steps share ----

// Reads a text file's lines: CR dropped wherever it stands, a tab to the next
// column that is a multiple of 8, Ctrl-Z ends the file, trailing blanks
// dropped. A line longer than FileLineWidth is kept whole.
bool ReadTextFile(const std::string& name, std::vector<std::string>& lines, INSTALL_ERROR& err);

// Writes lines, each without its trailing blanks and ended by CR LF, to a
// temporary beside the file, syncs it and renames it into place: the old file
// is never emptied first.
bool WriteTextFile(const std::string& name, const std::vector<std::string>& lines, INSTALL_ERROR& err);

// Copies a file over an existing target (DosCopy, DCPY_EXISTING).
APIRET CopyFileReplacing(const std::string& from, const std::string& to);

// True when the system finds a file of that name.
bool FileExists(const std::string& name);

// An EXIT line: "EXIT " or "exit " in its first five characters (a line of
// only EXIT counts), or '@' followed by EXIT or exit.
bool IsExitLine(std::string_view line);

// The four lines of OBJECT.CMD and the seven of the start-up block.
std::vector<std::string> ObjectCmdLines(const INSTALL_SETTINGS& s);
std::vector<std::string> StartupBlockLines(const INSTALL_SETTINGS& s);

// A CONFIG.SYS line as it is written back: a path line with the product
// directory put in front of its old value, any other line unchanged. A new
// line that would pass FileLineWidth characters leaves the line unchanged.
std::string ConfigSysLine(std::string_view line, std::string_view productDir);

}  // namespace qi
