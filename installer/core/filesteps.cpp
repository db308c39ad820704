#include "filesteps.h"

#include <cstring>

#include "zqrecords.h"

namespace qi {

namespace {

constexpr char CtrlZ = 0x1A;

std::string TrimRight(std::string_view text) {
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    return std::string(text.substr(0, n));
}

bool Fail(INSTALL_ERROR& err, FileAction action, std::string file, APIRET code, std::string other = {}) {
    err.Action = action;
    err.FileName = std::move(file);
    err.OtherName = std::move(other);
    err.Code = code;
    err.Reason.clear();
    return false;
}

std::string ProductDir(const INSTALL_SETTINGS& s) { return SettingText(s.TargetPath); }
char SourceLetter(const INSTALL_SETTINGS& s) { return s.SourceDrive[0]; }

// Reads an open file to its end. 0 or the read's code.
APIRET ReadAll(HFILE f, std::string& bytes) {
    bytes.clear();
    char buf[4096];
    for (;;) {
        ULONG got = 0;
        if (APIRET rc = DosRead(f, buf, sizeof buf, &got)) return rc;
        if (got == 0) return NO_ERROR;
        bytes.append(buf, got);
    }
}

// A text file's lines as ReadTextFile describes them.
std::vector<std::string> SplitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string line;  // characters read since the last line feed
    for (const char c : bytes) {
        if (c == CtrlZ) break;
        if (c == '\n') {
            lines.push_back(TrimRight(line));
            line.clear();
            continue;
        }
        if (c == '\r') continue;
        if (c == '\t') {
            do line += ' ';
            while (line.size() % 8 != 0);
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(TrimRight(line));
    return lines;
}

// A file and its backup: refuses a file another user could have chosen the
// lines of and a backup that is the file itself, then saves the file's bytes
// as the backup and takes its lines from those very bytes, so a stale older
// backup is never read in the file's place and nothing has been written when
// this fails. The file is opened once and judged by that descriptor: where
// others may write (a drive folder open to all) a name checked first and
// read after could be swapped in between.
bool ReadThroughBackup(const std::string& file, const std::string& backup, std::vector<std::string>& lines,
                       INSTALL_ERROR& err) {
    HFILE f = 0;
    std::string why;
    unsigned permissions = 0;
    if (APIRET rc = os2::OpenTrustedFile(file, f, &why, &permissions)) {
        if (why.empty()) {
            const bool missing = rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
            return Fail(err, missing ? FileAction::NotFound : FileAction::Backup, file, rc, backup);
        }
        Fail(err, FileAction::Untrusted, file, rc);
        err.Reason = std::move(why);
        return false;
    }
    std::string bytes;
    const APIRET read = ReadAll(f, bytes);
    DosClose(f);
    if (read) return Fail(err, FileAction::Backup, file, read, backup);
    if (os2::SameFile(file, backup)) return Fail(err, FileAction::SameAsBackup, file, NO_ERROR, backup);
    if (APIRET rc = os2::ReplaceFile(backup, bytes.data(), bytes.size(), permissions))
        return Fail(err, FileAction::Backup, file, rc, backup);
    lines = SplitLines(bytes);
    return true;
}

}  // namespace

std::string InstallErrorText(const INSTALL_ERROR& err) {
    const std::string code = " (OS/2 return code " + std::to_string(err.Code) + ")";
    switch (err.Action) {
        case FileAction::Open:
            return "Cannot open " + err.FileName + " for reading" + code + ".";
        case FileAction::Read:
            return "Cannot read " + err.FileName + code + ".";
        case FileAction::Write:
            return "Cannot write " + err.FileName + code + ".";
        case FileAction::Backup:
            return "Cannot copy " + err.FileName + " to its backup " + err.OtherName + code + ". " + err.FileName +
                   " was left unchanged.";
        case FileAction::NotFound:
            return err.FileName + " was not found" + code + ", so it was neither backed up nor changed.";
        case FileAction::SameAsBackup:
            return "The backup " + err.OtherName + " is the file " + err.FileName + " itself. " + err.FileName +
                   " was left unchanged.";
        case FileAction::UnsafeDir:
            return "The product directory " + err.FileName + " cannot be used: " + err.Reason +
                   ". Nothing was installed.";
        case FileAction::Untrusted:
            return "Cannot use " + err.FileName + ": " + err.Reason + ". " + err.FileName + " was left unchanged.";
    }
    return "Cannot write " + err.FileName + code + ".";
}

// ---------------------------------------------------------------- the rules

bool ReadTextFile(const std::string& name, std::vector<std::string>& lines, INSTALL_ERROR& err) {
    lines.clear();
    HFILE f = 0;
    ULONG action = 0;
    if (APIRET rc = DosOpen(name.c_str(), &f, &action, 0, FILE_NORMAL,
                            OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                            OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_SEQUENTIAL, nullptr))
        return Fail(err, FileAction::Open, name, rc);
    std::string bytes;
    const APIRET rc = ReadAll(f, bytes);
    DosClose(f);
    if (rc) return Fail(err, FileAction::Read, name, rc);
    lines = SplitLines(bytes);
    return true;
}

bool WriteTextFile(const std::string& name, const std::vector<std::string>& lines, INSTALL_ERROR& err) {
    std::string text;
    for (const std::string& line : lines) {
        text += TrimRight(line);
        text += "\r\n";
    }
    if (APIRET rc = os2::ReplaceFile(name, text.data(), text.size())) return Fail(err, FileAction::Write, name, rc);
    return true;
}

APIRET CopyFileReplacing(const std::string& from, const std::string& to) {
    return DosCopy(from.c_str(), to.c_str(), DCPY_EXISTING);
}

bool FileExists(const std::string& name) {
    HDIR dir = HDIR_CREATE;
    FILEFINDBUF3 found{};
    ULONG count = 1;
    const APIRET rc = DosFindFirst(name.c_str(), &dir, FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED,
                                   &found, sizeof found, &count, FIL_STANDARD);
    if (rc == NO_ERROR) DosFindClose(dir);
    return rc == NO_ERROR && count > 0;
}

bool IsExitLine(std::string_view line) {
    if (!line.empty() && line[0] == '@') {
        const std::string_view word = line.substr(1, 4);
        return word == "EXIT" || word == "exit";
    }
    // Lines are blank-filled records: a line of only EXIT has its blank.
    std::string head(line.substr(0, 5));
    head.resize(5, ' ');
    return head == "EXIT " || head == "exit ";
}

std::vector<std::string> ObjectCmdLines(const INSTALL_SETTINGS& s) {
    const std::string target = ProductDir(s);
    return {
        std::string(1, s.TargetPath[0]) + ":",
        "CD " + target,
        std::string("UNZIP -o     ") + SourceLetter(s) + ":\\ZQFILES.ZIP",
        "EXIT",
    };
}

std::vector<std::string> StartupBlockLines(const INSTALL_SETTINGS& s) {
    const std::string target = ProductDir(s);
    return {
        "REM QOR ZORQUEL STARTUP COMMANDS",
        "REM",
        "REM To start as a detached process use ZQSTART.CMD",
        "REM To start as a session use ZQSTART2.CMD",
        "START \"Zorquel\" /I  " + target + "\\ZQSTART2.CMD " + target,
        "REM End of ZORQUEL startup procedure.",
        "EXIT",
    };
}

std::string ConfigSysLine(std::string_view line, std::string_view productDir) {
    // "LIBPATH=.;" before "LIBPATH=": the current directory stays first.
    static constexpr std::string_view keywords[] = {"SET PATH=", "SET DPATH=", "SET HELP=", "LIBPATH=.;", "LIBPATH="};
    for (std::string_view keyword : keywords) {
        if (line.substr(0, keyword.size()) != keyword) continue;
        std::string changed(keyword);
        changed += productDir;
        changed += ';';
        changed += TrimRight(line.substr(keyword.size()));
        // Cutting the old value would lose search-path entries: such a line stays as it was.
        if (changed.size() > FileLineWidth) break;
        return changed;
    }
    return std::string(line);
}

// ---------------------------------------------------------------- the steps

// Owner-only: the service keeps every job's command line in it. The
// directory is judged by what is there after the attempt to make it, so one
// made by someone else meanwhile is judged too.
bool CreateProductDirectory(const INSTALL_SETTINGS& s, INSTALL_ERROR& err) {
    const std::string dir = ProductDir(s);
    os2::CreateDir(dir, os2::Access::OwnerOnly);
    std::string why;
    if (os2::CheckSafeDirectory(dir, &why) != ERROR_ACCESS_DENIED) return true;
    Fail(err, FileAction::UnsafeDir, dir, ERROR_ACCESS_DENIED);
    err.Reason = std::move(why);
    return false;
}

APIRET CopyProductFiles(const INSTALL_SETTINGS& s) {
    const std::string target = ProductDir(s);
    const std::string drive = std::string(1, SourceLetter(s)) + ":";
    const APIRET readme = CopyFileReplacing(drive + "\\README.DOC", target);
    const APIRET unzip = CopyFileReplacing(drive + "\\UNZIP.EXE", target);
    return readme ? readme : unzip;
}

bool WriteObjectCmd(const INSTALL_SETTINGS& s, INSTALL_ERROR& err) {
    return WriteTextFile(std::string(1, SourceLetter(s)) + ":OBJECT.CMD", ObjectCmdLines(s), err);
}

bool UpdateStartupCmd(const INSTALL_SETTINGS& s, INSTALL_ERROR& err) {
    const std::string startup = SettingText(s.StartupPath);
    std::vector<std::string> lines;
    if (FileExists(startup)) {
        std::vector<std::string> old;
        if (!ReadThroughBackup(startup, SettingText(s.StartupBackup), old, err)) return false;
        for (std::string& line : old) {
            if (IsExitLine(line)) break;
            lines.push_back(std::move(line));
        }
    }
    for (std::string& line : StartupBlockLines(s)) lines.push_back(std::move(line));
    return WriteTextFile(startup, lines, err);
}

bool WriteProfile(const INSTALL_SETTINGS& s, INSTALL_ERROR& err) {
    zq::PROFILE_REC rec;
    std::memset(&rec, ' ', sizeof rec);
    rec.BeepFlag = 'Y';
    rec.VioFlag = 'Y';
    // The whole record, reserved blanks included, then the line end.
    char text[sizeof rec + 2];
    std::memcpy(text, &rec, sizeof rec);
    text[sizeof rec] = '\r';
    text[sizeof rec + 1] = '\n';
    const std::string name = ProductDir(s) + "\\" + zq::PROFILE_FILE;
    if (APIRET rc = os2::ReplaceFile(name, text, sizeof text, os2::Access::OwnerOnly))
        return Fail(err, FileAction::Write, name, rc);
    return true;
}

bool RunFileSteps(const INSTALL_SETTINGS& s, INSTALL_ERROR& err) {
    if (!CreateProductDirectory(s, err)) return false;
    CopyProductFiles(s);
    return WriteObjectCmd(s, err) && UpdateStartupCmd(s, err) && WriteProfile(s, err);
}

bool UpdateConfigSys(const INSTALL_SETTINGS& s, INSTALL_ERROR& err) {
    const std::string config = SettingText(s.ConfigPath);
    std::vector<std::string> lines;
    if (!ReadThroughBackup(config, SettingText(s.ConfigBackup), lines, err)) return false;
    const std::string target = ProductDir(s);
    for (std::string& line : lines) line = ConfigSysLine(line, target);
    return WriteTextFile(config, lines, err);
}

}  // namespace qi
