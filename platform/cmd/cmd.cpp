// CMD: the command processor jobs run ("CMD.EXE /C <command> <arguments>").
//
// A command file (".CMD" or ".BAT", any case) whose first line begins with
// "#!" runs with that interpreter, as a Unix script, without needing its
// execute bit. Any other command file is read as the OS/2 command processor
// reads it, for the part of its language jobs use: REM, ECHO, '@', a drive
// change "X:", CD/CHDIR, SET, START, CALL, EXIT, redirection and pipes, and
// program calls. The text after /C, when it is not a command file, is one
// such line. No shell takes part: a pipe is processes joined by pipe(2), a
// redirection is open(2) and dup2(2).
//
// A line that cannot be carried out, or whose output cannot be written, is
// reported as "CMD: <file>(<line>): <reason>" and ends everything with a
// non-zero status, so a job never passes as ended without errors when its
// file did not run.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "os2.h"
#include "os2/drives.h"

extern char** environ;

namespace {

// How a file or the whole run ends: a status, or a signal the last program
// died of (passed on by dying of it too).
struct Status {
    int code = 0;
    int signal = 0;
};

// Thrown to end every file at once: EXIT, or a line that cannot be run.
struct Stop {
    Status status;
};

// CALL nesting deeper than this ends the run: a file that calls itself by
// mistake fails with a message instead of running out of stack.
constexpr int kMaxCallDepth = 100;

// The exit status a code becomes. A host status has 8 bits and OS/2 codes
// have 16: a code past 255 (or below 0) becomes 255, so no failure ever
// reads as 0, as its low byte alone would for EXIT 256.
int HostExitStatus(int code) { return code >= 0 && code <= 255 ? code : 255; }

bool StartsWithI(const std::string& s, const char* prefix) {
    return strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool EqualsI(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool IsRegularFile(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsCommandFile(const std::string& name) {
    if (name.size() < 4) return false;
    const char* ext = name.c_str() + name.size() - 4;
    return strcasecmp(ext, ".CMD") == 0 || strcasecmp(ext, ".BAT") == 0;
}

bool HasExtension(const std::string& name) {
    const std::size_t slash = name.find_last_of("/\\:");
    const std::size_t dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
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

// The "#!" line of a command file's text, split into interpreter and its one
// optional argument; empty when the file is OS/2 command language.
std::vector<std::string> Interpreter(const std::string& text) {
    if (text.compare(0, 2, "#!") != 0) return {};
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> out;
    std::size_t i = 2;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j == i) return {};
    out.push_back(line.substr(i, j - i));
    while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
    std::string rest = line.substr(j);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
    if (!rest.empty()) out.push_back(rest);
    return out;
}

// Where a line comes from, for messages.
struct Place {
    std::string file;
    int line;
};

[[noreturn]] void Fail(const Place& at, const std::string& reason, int code = 1) {
    std::fprintf(stderr, "CMD: %s(%d): %s\n", at.file.c_str(), at.line, reason.c_str());
    std::fflush(stderr);
    throw Stop{{code, 0}};
}

// ---- finding programs --------------------------------------------------------

// An entry of dir named `name` without regard to case (an exact match wins).
std::optional<std::string> FindInDirectory(const std::string& dir, const std::string& name) {
    const std::string exact = dir + "/" + name;
    if (IsRegularFile(exact)) return exact;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0 && IsRegularFile(dir + "/" + e->d_name)) {
            found = dir + "/" + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

// The names a program word may stand for: itself, then with the OS/2
// program extensions when it has none.
std::vector<std::string> Candidates(const std::string& name) {
    std::vector<std::string> out{name};
    if (!HasExtension(name))
        for (const char* ext : {".EXE", ".CMD", ".BAT"}) out.push_back(name + ext);
    return out;
}

bool Runnable(const std::string& path) {
    return IsCommandFile(path) || access(path.c_str(), X_OK) == 0;
}

// The PATH entries as host directories: ';' separates (OS/2), and ':' as
// well between host paths.
std::vector<std::string> PathDirectories() {
    std::vector<std::string> out;
    const char* env = std::getenv("PATH");
    std::string text = env != nullptr ? env : "";
    std::stringstream outer(text);
    std::string part;
    while (std::getline(outer, part, ';')) {
        if (part.empty()) continue;
        if (IsDrivePath(part) || (part.size() >= 2 && part[1] == ':' && part.find('/') == std::string::npos)) {
            const std::string host = os2::HostPath(part);
            if (!host.empty()) out.push_back(host);
            continue;
        }
        std::stringstream inner(part);
        std::string dir;
        while (std::getline(inner, dir, ':'))
            if (!dir.empty()) out.push_back(dir);
    }
    return out;
}

// An owned descriptor, closed when it goes.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&&) = delete;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// A program or command file as found: its host path and, for one found in
// the current directory, the descriptor its check was made on. That
// descriptor is then what is read or run, so no one can swap the file
// between the check and its use.
struct Found {
    std::string path;
    std::shared_ptr<const UniqueFd> fd;  // null: used by its path

    // The name that opens this very file: its path, or /dev/fd/N.
    std::string OpenName() const { return fd ? "/dev/fd/" + std::to_string(fd->get()) : path; }
};

// The current directory is searched before PATH, as on OS/2; a Unix user
// does not expect that step, and a shared directory would let any user plant
// a program into a job. So a file found there runs only when it is the job
// user's own (or root's) and no one else may change it; a link there counts
// as planted by whoever made it. The entry is opened once and its checks are
// made on what was opened (the link, then the file it leads to).
UniqueFd OpenChecked(const std::string& path, const Place& at) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const auto ours = [](uid_t uid) { return uid == geteuid() || uid == 0; };
    const std::string why = name + " in the current directory is not run: ";
    const auto unreadable = [&] { Fail(at, "cannot read " + name + ": " + std::strerror(errno), 126); };
    UniqueFd entry(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (entry.get() < 0 || fstat(entry.get(), &st) != 0) unreadable();
    if (!S_ISLNK(st.st_mode)) {
        if (!ours(st.st_uid)) Fail(at, why + "it belongs to another user", 126);
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) Fail(at, why + "other users may change it", 126);
        if (!S_ISREG(st.st_mode)) Fail(at, "cannot read " + name + ": it is not a file", 126);
        return entry;
    }
    if (!ours(st.st_uid)) Fail(at, why + "it belongs to another user", 126);
    // The link's own text (a link never changes), read from what was checked.
    char target[PATH_MAX];
    const ssize_t n = readlinkat(entry.get(), "", target, sizeof target - 1);
    if (n < 0) unreadable();
    target[n] = '\0';
    const std::string dir = path.substr(0, path.find_last_of('/') + 1);
    const std::string to = target[0] == '/' ? std::string(target) : dir + target;
    UniqueFd file(open(to.c_str(), O_PATH | O_CLOEXEC));
    if (file.get() < 0 || fstat(file.get(), &st) != 0) unreadable();
    if (!ours(st.st_uid)) Fail(at, why + "it belongs to another user", 126);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) Fail(at, why + "other users may change it", 126);
    if (!S_ISREG(st.st_mode)) Fail(at, "cannot read " + name + ": it is not a file", 126);
    return file;
}

// The host file a program word names, by the lookup rules: a path (OS/2 or
// host) as it stands, or a bare name in the current directory then along PATH.
std::optional<Found> FindProgram(const std::string& word, const Place& at) {
    const bool isPath = word.find_first_of("/\\:") != std::string::npos;
    for (const std::string& name : Candidates(word)) {
        if (isPath) {
            std::string host;
            if (ToHost(name, host) == NO_ERROR && IsRegularFile(host) && Runnable(host)) return Found{host, nullptr};
            continue;
        }
        if (auto f = FindInDirectory(".", name); f && Runnable(*f))
            return Found{*f, std::make_shared<const UniqueFd>(OpenChecked(*f, at))};
    }
    if (isPath) return std::nullopt;
    for (const std::string& dir : PathDirectories())
        for (const std::string& name : Candidates(word))
            if (auto f = FindInDirectory(dir, name); f && Runnable(*f)) return Found{*f, nullptr};
    return std::nullopt;
}

// ---- reading lines -----------------------------------------------------------

// A line's words as written, quotes kept (%0..%9 carry them so), by the one
// splitting rule the program start uses too.
std::vector<std::string> Words(const std::string& text) { return os2::SplitArguments(text, os2::Quotes::kept); }

// A word as a program receives it: its grouping quotes taken out.
std::string Unquoted(const std::string& word) {
    const std::vector<std::string> w = os2::SplitArguments(word);
    return w.empty() ? std::string() : w[0];
}

// The device a redirection names: "NUL" (the null device) or "CON" (the
// console), alone or after "\DEV\", with or without a colon, in any case;
// "" for a file.
std::string DeviceName(std::string target) {
    if (StartsWithI(target, "\\DEV\\")) target.erase(0, 5);
    if (!target.empty() && target.back() == ':') target.pop_back();
    for (const char* device : {"NUL", "CON"})
        if (EqualsI(target, device)) return device;
    return "";
}

std::string Trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

struct Redirect {
    int fd;        // 0, 1 or 2
    int flags;     // for open(2); 0 with dupOf set
    int dupOf;     // -1, or the descriptor to copy ("2>&1")
    std::string target;
};

// One command of a pipeline: its text without redirections, and those.
struct Command {
    std::string text;
    std::vector<Redirect> redirects;
};

// Splits a line at unquoted '|' and takes out its unquoted redirections. A
// double quote left open runs to the end of the line; '^' outside quotes
// makes the next character an ordinary one.
std::vector<Command> ParseLine(const std::string& line, const Place& at) {
    std::vector<Command> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        Command& cur = out.back();
        if (c == '^' && !quoted) {
            if (i + 1 < line.size()) cur.text += line[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (quoted || (c != '|' && c != '>' && c != '<')) {
            cur.text += c;
            continue;
        }
        if (c == '|') {
            out.emplace_back();
            continue;
        }
        Redirect r{c == '<' ? 0 : 1, 0, -1, {}};
        // "2>" and "1>": the digit just before, standing alone.
        if (c == '>' && !cur.text.empty() && (cur.text.back() == '1' || cur.text.back() == '2') &&
            (cur.text.size() == 1 || cur.text[cur.text.size() - 2] == ' ' ||
             cur.text[cur.text.size() - 2] == '\t')) {
            r.fd = cur.text.back() - '0';
            cur.text.pop_back();
        }
        if (c == '<') {
            r.flags = O_RDONLY;
        } else if (i + 1 < line.size() && line[i + 1] == '>') {
            r.flags = O_WRONLY | O_CREAT | O_APPEND;
            ++i;
        } else {
            r.flags = O_WRONLY | O_CREAT | O_TRUNC;
        }
        if (c == '>' && i + 2 < line.size() && line[i + 1] == '&' && line[i + 2] >= '0' && line[i + 2] <= '2') {
            r.dupOf = line[i + 2] - '0';
            i += 2;
            cur.redirects.push_back(r);
            continue;
        }
        // The target: the next word, quotes grouping.
        std::size_t j = i + 1;
        while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
        std::string target;
        bool q = false;
        for (; j < line.size(); ++j) {
            const char d = line[j];
            if (d == '"') {
                q = !q;
                continue;
            }
            if (!q && (d == ' ' || d == '\t' || d == '|' || d == '>' || d == '<')) break;
            target += d;
        }
        if (target.empty()) Fail(at, std::string("no file named after '") + c + "'");
        r.target = target;
        cur.redirects.push_back(r);
        i = j - 1;
    }
    for (const Command& c : out)
        if (Trim(c.text).empty() && out.size() > 1) Fail(at, "a pipe without a command on one side");
    return out;
}

// Built-ins of the OS/2 command processor that CMD does not carry out: a
// line naming one fails rather than running a host program of that name.
bool IsUnsupportedBuiltin(const std::string& word) {
    static const char* const kNames[] = {
        "IF",     "GOTO",     "FOR",   "SHIFT", "PAUSE", "SETLOCAL", "ENDLOCAL", "EXTPROC",
        "PROMPT", "PATH",     "DPATH", "DIR",   "COPY",  "DEL",      "ERASE",    "MD",
        "MKDIR",  "RD",       "RMDIR", "REN",   "RENAME", "TYPE",    "VER",      "VOL",
        "CLS",    "DATE",     "TIME",  "DETACH", "KEYS", "MOVE",     "VERIFY",   "BREAK",
        "CHCP",   "ANSI",     "CMD",   "CMD.EXE"};
    for (const char* n : kNames)
        if (EqualsI(word, n)) return true;
    return false;
}

// START's own options; any other word is the program or its arguments, so a
// host path such as /bin/sh is a program.
bool IsStartOption(const std::string& word) {
    static const char* const kOptions[] = {"/B",   "/C",   "/K",  "/N",   "/F",   "/FG",  "/BG", "/FS",
                                           "/WIN", "/PM",  "/DOS", "/MAX", "/MIN", "/I",  "/INV", "/PGM"};
    for (const char* o : kOptions)
        if (EqualsI(word, o)) return true;
    return false;
}

// Descriptors CMD keeps for itself, each a pair of the descriptor it stands
// for and the copy (-1: it was closed).
using Saved = std::vector<std::pair<int, int>>;

// A command file that a line hands over to (names without CALL): it takes
// the place of the running one, with the redirections of that line.
struct HandOver {
    Found file;
    std::vector<std::string> args;  // as written; args[0] names the file
    Saved saved;                    // what the line's redirections replaced
};

// Descriptors 0..2 a line redirects (or a pipe joins), as bits.
int RedirectedMask(const std::vector<Redirect>& redirects) {
    int mask = 0;
    for (const Redirect& r : redirects) mask |= 1 << r.fd;
    return mask;
}

[[noreturn]] void EndChild(const Status& s) {
    std::fflush(stdout);
    _exit(HostExitStatus(s.code));
}

// A program's arguments from a line's words (after w[0]): without their
// quotes, and an X:\ path on a drive as its host path.
std::vector<std::string> HostArguments(const std::vector<std::string>& w) {
    std::vector<std::string> out;
    for (std::size_t k = 1; k < w.size(); ++k) {
        std::string word = Unquoted(w[k]);
        out.push_back(IsDrivePath(word) ? os2::HostPath(word) : word);
    }
    return out;
}

// Makes a child, or fails the line saying why no process could be made.
pid_t Fork(const Place& at, const std::string& what) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        const int err = errno;
        Fail(at, "cannot start " + what + ": " +
                     (err == EAGAIN ? std::string("too many processes are running (the process limit is reached)")
                                    : std::strerror(err)));
    }
    return child;
}

// The file's standard handle as it stands before a line's redirections: what
// CON names on that line, as NUL names the null device.
int ConsoleCopy(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 10); }

class Processor {
public:
    Status status;       // of the last program
    bool echoOn = true;  // kept for "ECHO"; lines are not echoed

    // Runs a command file with its arguments (args[0] is the file's name).
    // A hand-over replaces the file here, in a loop, so OS/2's loop idiom (a
    // file naming itself) runs in constant memory however often it goes
    // round. The redirections of a line that hands over stay in place for
    // the files that take over, and are put back when this run ends.
    void RunFile(HandOver run) {
        Saved chain;
        const std::string outName = outName_;
        try {
            for (;;) {
                Keep(chain, run.saved);
                const std::string name = Unquoted(run.args[0]);
                const std::string text = ReadCommandFile(run.file, name);
                if (!Interpreter(text).empty()) {
                    RunChild(run.file, run.args, {name, 1});
                    break;
                }
                std::optional<HandOver> next = RunLines(text, run.args);
                if (!next) break;
                run = std::move(*next);
            }
        } catch (...) {
            Restore(chain);
            outName_ = outName;
            throw;
        }
        Restore(chain);
        outName_ = outName;
    }

    // Runs one line; the command file it hands over to, if it does.
    std::optional<HandOver> RunLine(const std::string& raw, const Place& at) {
        std::string line = Trim(raw);
        while (!line.empty() && line[0] == '@') line = Trim(line.substr(1));
        if (line.empty() || line[0] == ':') return std::nullopt;  // a label is passed over
        const std::string first = FirstWord(line);
        if (EqualsI(first, "REM")) return std::nullopt;
        if (line.size() == 2 && line[1] == ':' && IsLetter(line[0])) {
            ChangeDrive(line[0], at);
            return std::nullopt;
        }
        const std::vector<Command> pipeline = ParseLine(line, at);
        if (pipeline.size() == 1) return RunSingle(pipeline[0], at);
        RunPipeline(pipeline, at);
        return std::nullopt;
    }

    // A "#!" command file: its interpreter takes this process, given the
    // file (the very file found) and the arguments as host paths.
    [[noreturn]] void ExecScript(const Found& script, const std::vector<std::string>& interp,
                                 const std::vector<std::string>& w, const Place& at) {
        const Found interpreter = FindInterpreter(interp[0], at);
        std::vector<std::string> argv = interp;
        // A checked file is passed as its descriptor, which must outlive the exec.
        if (script.fd) fcntl(script.fd->get(), F_SETFD, 0);
        argv.push_back(script.OpenName());
        for (std::string& a : HostArguments(w)) argv.push_back(std::move(a));
        Exec(interpreter, argv, at);
    }

    static std::string ReadCommandFile(const Found& file, const std::string& name) {
        const int fd = open(file.OpenName().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) Fail({name, 0}, "cannot read the command file");
        std::string text;
        char buf[8192];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) text.append(buf, std::size_t(n));
        close(fd);
        if (n < 0) Fail({name, 0}, "cannot read the command file");
        // Ctrl-Z ends the file.
        if (const std::size_t z = text.find('\x1a'); z != std::string::npos) text.resize(z);
        return text;
    }

private:
    int callDepth_ = 0;
    int redirected_ = 0;                          // RedirectedMask of the line running now
    std::string outName_ = "the standard output";  // where built-ins write, for messages
    // Descriptors only this process needs (copies it puts back after a line,
    // a pipeline's report): a child that goes on as CMD closes them first,
    // so no started program or pipe reader waits on them.
    std::vector<int> held_;

    void CloseHeld() {
        for (int fd : held_) close(fd);
        held_.clear();
    }

    void Unhold(int fd) {
        for (auto it = held_.begin(); it != held_.end(); ++it)
            if (*it == fd) {
                held_.erase(it);
                return;
            }
    }

    // Moves a hand-over line's saved descriptors into the run's: the first
    // copy of each descriptor is its original; a later one is a redirection
    // the new one replaced, and is let go. So a loop stays in constant room.
    void Keep(Saved& chain, Saved& line) {
        for (const auto& [fd, copy] : line) {
            bool known = false;
            for (const auto& kept : chain) known = known || kept.first == fd;
            if (!known) {
                chain.emplace_back(fd, copy);
            } else if (copy >= 0) {
                Unhold(copy);
                close(copy);
            }
        }
        line.clear();
    }

    std::optional<HandOver> RunLines(const std::string& text, const std::vector<std::string>& args) {
        int number = 0;
        const std::string name = Unquoted(args[0]);
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (auto next = RunLine(Expand(line, args), {name, number})) return next;
        }
        return std::nullopt;
    }

    static std::string FirstWord(const std::string& line) {
        std::size_t i = 0;
        if (!line.empty() && line[0] == '"') {
            const std::size_t q = line.find('"', 1);
            return line.substr(1, q == std::string::npos ? std::string::npos : q - 1);
        }
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '>' &&
               line[i] != '<' && line[i] != '|')
            ++i;
        return line.substr(0, i);
    }

    // %0..%9 (the words as written), %%, and %NAME% from the environment
    // (empty when unset). One pass: each character is looked at a bounded
    // number of times, so a long line costs its length.
    static std::string Expand(const std::string& line, const std::vector<std::string>& args) {
        std::string out;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '%' || i + 1 >= line.size()) {
                out += line[i];
                continue;
            }
            const char n = line[i + 1];
            if (n == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (n >= '0' && n <= '9') {
                const std::size_t k = std::size_t(n - '0');
                if (k < args.size()) out += args[k];
                ++i;
                continue;
            }
            // A name runs to the next '%' and holds no blank.
            std::size_t end = i + 1;
            while (end < line.size() && line[end] != '%' && line[end] != ' ' && line[end] != '\t') ++end;
            if (end < line.size() && line[end] == '%' && end > i + 1) {
                const std::string name = line.substr(i + 1, end - i - 1);
                // SET keeps names in upper case; the host's own may be in any.
                if (const char* v = std::getenv(name.c_str()))
                    out += v;
                else if (const char* u = std::getenv(Upper(name).c_str()))
                    out += u;
                i = end;
            } else {
                out += '%';
            }
        }
        return out;
    }

    static void ChangeDrive(char letter, const Place& at) {
        const ULONG disk = ULONG((letter | 0x20) - 'a' + 1);
        if (const APIRET rc = DosSetDefaultDisk(disk); rc != NO_ERROR)
            Fail(at, PathError(rc, std::string(1, letter) + ":"));
    }

    // What a built-in prints: written at once, and a write that fails (a full
    // disk, a closed pipe) fails the line instead of passing unnoticed.
    void Say(const std::string& text, const Place& at) const {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fail(at, "cannot write to " + outName_ + ": " + std::strerror(n < 0 ? errno : EIO));
            done += std::size_t(n);
        }
    }

    // Applies redirections to this process; with `saved`, the originals are
    // kept there so the caller can put them back.
    void ApplyRedirects(const std::vector<Redirect>& redirects, const Place& at, Saved* saved) {
        // CON is the standard handle as the line found it.
        bool console = false;
        for (const Redirect& r : redirects) console = console || (r.dupOf < 0 && DeviceName(r.target) == "CON");
        const UniqueFd conIn(console ? ConsoleCopy(0) : -1), conOut(console ? ConsoleCopy(1) : -1);
        for (const Redirect& r : redirects) {
            int fd;
            const std::string device = r.dupOf >= 0 ? "" : DeviceName(r.target);
            if (r.dupOf >= 0) {
                fd = dup(r.dupOf);
            } else if (device == "CON") {
                const int copy = r.fd == 0 ? conIn.get() : conOut.get();
                fd = copy >= 0 ? dup(copy) : -1;
                if (fd < 0) Fail(at, "cannot open " + r.target + ": " + std::strerror(errno));
            } else {
                std::string host;
                if (device == "NUL")
                    host = "/dev/null";
                else if (const APIRET rc = ToHost(r.target, host); rc != NO_ERROR)
                    Fail(at, "cannot open " + r.target + ": " + PathError(rc, r.target));
                fd = open(host.c_str(), r.flags | O_CLOEXEC, 0666);
                if (fd < 0) Fail(at, "cannot open " + r.target + ": " + std::strerror(errno));
            }
            if (fd < 0) Fail(at, std::string("cannot redirect: ") + std::strerror(errno));
            if (r.fd == 1 && r.dupOf < 0) outName_ = r.target;
            if (saved != nullptr) {
                const int copy = fcntl(r.fd, F_DUPFD_CLOEXEC, 10);
                saved->emplace_back(r.fd, copy);
                if (copy >= 0) held_.push_back(copy);
            }
            dup2(fd, r.fd);
            close(fd);
        }
    }

    void Restore(Saved& saved) {
        std::fflush(stdout);
        std::fflush(stderr);
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second >= 0) {
                dup2(it->second, it->first);
                Unhold(it->second);
                close(it->second);
            } else {
                close(it->first);
            }
        }
        saved.clear();
    }

    // A command alone on its line: built-ins run here, so SET and CD last.
    std::optional<HandOver> RunSingle(const Command& c, const Place& at) {
        Saved saved;
        const std::string outName = outName_;
        std::fflush(stdout);
        std::optional<HandOver> next;
        try {
            ApplyRedirects(c.redirects, at, &saved);
            redirected_ = RedirectedMask(c.redirects);
            if (!RunBuiltin(c.text, at, next)) {
                // Found here, so a missing program ends this file too.
                const std::vector<std::string> w = Words(c.text);
                RunChild(Find(w, at), w, at);
            }
        } catch (...) {
            Restore(saved);
            outName_ = outName;
            throw;
        }
        if (next) {
            // The file that takes over writes where this line said.
            next->saved = std::move(saved);
            return next;
        }
        Restore(saved);
        outName_ = outName;
        return next;
    }

    // Every member runs in a child holding only its own ends of the pipes,
    // so a writer whose reader has gone ends as a program would (SIGPIPE).
    // A member that CMD cannot carry out (or that ends with EXIT) reports
    // its status, and the file ends with it as the same line alone would.
    void RunPipeline(const std::vector<Command>& pipeline, const Place& at) {
        // Every program is found before any starts.
        std::vector<std::optional<Found>> programs;
        for (const Command& c : pipeline) {
            const std::vector<std::string> w = Words(c.text);
            programs.push_back(IsBuiltinWord(FirstWord(Trim(c.text))) ? std::nullopt
                                                                        : std::optional<Found>(Find(w, at)));
        }
        int report[2];
        if (pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0)
            Fail(at, std::string("cannot make a pipe: ") + std::strerror(errno));
        std::fflush(stdout);
        std::vector<pid_t> children;
        int in = -1;
        const auto endStarted = [&] {
            if (in >= 0) close(in);
            close(report[1]);
            for (pid_t p : children) Wait(p);
            close(report[0]);
        };
        for (std::size_t k = 0; k < pipeline.size(); ++k) {
            int fds[2] = {-1, -1};
            pid_t child = -1;
            try {
                if (k + 1 < pipeline.size() && pipe2(fds, O_CLOEXEC) != 0)
                    Fail(at, std::string("cannot make a pipe: ") + std::strerror(errno));
                child = Fork(at, FirstWord(Trim(pipeline[k].text)));
            } catch (const Stop&) {
                for (int fd : fds)
                    if (fd >= 0) close(fd);
                endStarted();
                throw;
            }
            if (child == 0) RunMember(pipeline[k], programs[k], in, fds, report, at);
            children.push_back(child);
            if (in >= 0) close(in);
            if (fds[1] >= 0) close(fds[1]);
            in = fds[0];
        }
        close(report[1]);
        // The line's status is its last command's.
        for (pid_t p : children) Wait(p);
        TakeReport(report[0]);
    }

    // One member of a pipeline, in its child; never returns.
    [[noreturn]] void RunMember(const Command& c, const std::optional<Found>& program, int in, const int fds[2],
                                const int report[2], const Place& at) {
        signal(SIGPIPE, SIG_DFL);
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        sigprocmask(SIG_UNBLOCK, &pipeSignal, nullptr);
        CloseHeld();
        if (in >= 0) {
            dup2(in, 0);
            if (in != 0) close(in);
        }
        if (fds[1] >= 0) {
            dup2(fds[1], 1);
            if (fds[1] != 1) close(fds[1]);
        }
        if (fds[0] >= 0) close(fds[0]);
        close(report[0]);
        AsChild(report[1], [&] {
            ApplyRedirects(c.redirects, at, nullptr);
            redirected_ = RedirectedMask(c.redirects) | (in >= 0 ? 1 : 0) | (fds[1] >= 0 ? 2 : 0);
            std::optional<HandOver> next;
            if (!RunBuiltin(c.text, at, next)) RunFound(*program, Words(c.text), at);
            if (next) RunFile(std::move(*next));
        });
    }

    void Wait(pid_t child) {
        int st = 0;
        while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
        }
        if (WIFSIGNALED(st))
            status = {128 + WTERMSIG(st), WTERMSIG(st)};
        else
            status = {WEXITSTATUS(st), 0};
    }

    // EXIT's number, kept whole; HostExitStatus decides what the host sees.
    static int ExitCode(const std::string& word) {
        errno = 0;
        const long long n = std::strtoll(Unquoted(word).c_str(), nullptr, 10);
        if (errno == ERANGE || n > INT_MAX || n < INT_MIN) return INT_MAX;
        return int(n);
    }

    // Built-ins; false when the text is a program call. A line naming a
    // command file without CALL sets `next` to it.
    bool RunBuiltin(const std::string& textIn, const Place& at, std::optional<HandOver>& next) {
        const std::string text = Trim(textIn);
        std::string first = FirstWord(text);
        std::string rest = Trim(text.substr(std::min(text.size(), first.size())));
        // "ECHO." and "CD.." / "CD\" without a blank.
        if (StartsWithI(first, "ECHO.")) {
            Say(text.substr(5) + "\n", at);
            status = {};
            return true;
        }
        for (const char* cd : {"CD", "CHDIR"}) {
            const std::size_t n = std::strlen(cd);
            if (first.size() > n && StartsWithI(first, cd) && (first[n] == '.' || first[n] == '\\')) {
                rest = Trim(text.substr(n));
                first = cd;
            }
        }
        if (EqualsI(first, "REM")) return true;
        if (EqualsI(first, "ECHO")) {
            // The text as written: quotes and all.
            if (rest.empty())
                Say(std::string("ECHO is ") + (echoOn ? "on" : "off") + ".\n", at);
            else if (EqualsI(rest, "ON"))
                echoOn = true;
            else if (EqualsI(rest, "OFF"))
                echoOn = false;
            else
                Say(text.substr(text.find_first_of(" \t") + 1) + "\n", at);
            status = {};
            return true;
        }
        if (EqualsI(first, "CD") || EqualsI(first, "CHDIR")) {
            // The rest of the line is the directory, blanks and all.
            std::string dir;
            for (char ch : rest)
                if (ch != '"') dir += ch;
            ChangeDirectory(dir, at);
            status = {};
            return true;
        }
        if (EqualsI(first, "SET")) {
            Set(rest, at);
            status = {};
            return true;
        }
        if (EqualsI(first, "EXIT")) {
            Status s = status;
            const std::vector<std::string> w = Words(rest);
            if (!w.empty() && !EqualsI(w[0], "/B")) s = {ExitCode(w[0]), 0};
            if (w.size() > 1 && EqualsI(w[0], "/B")) s = {ExitCode(w[1]), 0};
            throw Stop{s};
        }
        if (EqualsI(first, "START")) {
            Start(rest, at);
            status = {};
            return true;
        }
        if (EqualsI(first, "CALL")) {
            const std::vector<std::string> w = Words(rest);
            if (w.empty()) Fail(at, "CALL needs a command file");
            if (callDepth_ >= kMaxCallDepth)
                Fail(at, "CALL is nested more than " + std::to_string(kMaxCallDepth) + " deep");
            ++callDepth_;
            RunProgramHere(w, at);
            --callDepth_;
            return true;
        }
        if (IsUnsupportedBuiltin(first)) Fail(at, Upper(first) + " is not a command CMD carries out");
        // A command file named without CALL takes over: this file ends.
        const std::vector<std::string> w = Words(text);
        if (w.empty()) return true;
        if (auto file = FindProgram(Unquoted(w[0]), at); file && IsCommandFile(file->path)) {
            next = HandOver{std::move(*file), w, {}};
            return true;
        }
        return false;
    }

    static std::string Upper(std::string s) {
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    void ChangeDirectory(const std::string& dir, const Place& at) {
        if (dir.empty()) {
            char buf[4096];
            ULONG n = sizeof buf, disk = 0, map = 0;
            if (OutsideEveryDrive())
                Say(HostWorkingDirectory() + "\n", at);
            else if (DosQueryCurrentDisk(&disk, &map) == NO_ERROR &&
                     DosQueryCurrentDir(0, reinterpret_cast<PBYTE>(buf), &n) == NO_ERROR)
                Say(std::string(1, char('A' + disk - 1)) + ":\\" + buf + "\n", at);
            return;
        }
        // Outside every drive a relative directory is below the host one, the
        // one current directory there; a host directory may be on no drive.
        const bool hostRelative = IsHostRelative(dir);
        APIRET rc = ERROR_PATH_NOT_FOUND;
        if (!hostRelative && (rc = DosSetCurrentDir(dir.c_str())) == NO_ERROR) return;
        if ((hostRelative || dir[0] == '/') && IsDirectory(Slashed(dir))) {
            ChangeHostDirectory(Slashed(dir), at);
            return;
        }
        std::string reason = "cannot change to the directory " + dir;
        if (rc == ERROR_INVALID_DRIVE || rc == ERROR_NOT_READY) reason += ": " + PathError(rc, dir);
        Fail(at, reason);
    }

    // Moves the host working directory; when that lands on a drive, the
    // drive becomes the default one at that directory, so there is still
    // one current directory.
    static void ChangeHostDirectory(const std::string& dir, const Place& at) {
        if (chdir(dir.c_str()) != 0) Fail(at, "cannot change to the directory " + dir + ": " + std::strerror(errno));
        const std::string onDrive = os2::Os2Path(HostWorkingDirectory());
        if (onDrive.empty()) return;
        DosSetCurrentDir(onDrive.c_str());
        DosSetDefaultDisk(ULONG((onDrive[0] | 0x20) - 'a' + 1));
    }

    void Set(const std::string& rest, const Place& at) {
        if (rest.empty()) {
            std::string all;
            for (char** e = environ; *e != nullptr; ++e) all += std::string(*e) + "\n";
            Say(all, at);
            return;
        }
        const std::size_t eq = rest.find('=');
        if (eq == std::string::npos) {
            if (const char* v = std::getenv(rest.c_str())) Say(rest + "=" + v + "\n", at);
            return;
        }
        const std::string name = Upper(Trim(rest.substr(0, eq)));
        const std::string value = rest.substr(eq + 1);
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }

    // START ["title"] [options] program args: a session of its own, not
    // waited for. The program gets its own standard handles (the null
    // device) unless its line redirects them, and none of the descriptors
    // CMD keeps for itself, so whoever reads this file's output does not
    // wait for the program too.
    void Start(const std::string& rest, const Place& at) {
        std::string text = Trim(rest);
        if (!text.empty() && text[0] == '"') {
            const std::size_t q = text.find('"', 1);
            text = q == std::string::npos ? std::string() : Trim(text.substr(q + 1));
        }
        std::vector<std::string> words = Words(text);
        std::size_t k = 0;
        while (k < words.size() && IsStartOption(words[k])) ++k;
        words.erase(words.begin(), words.begin() + long(k));
        if (words.empty()) Fail(at, "START needs a program");
        const Found program = Find(words, at);
        const pid_t child = Fork(at, Unquoted(words[0]));
        if (child == 0) {
            // Double fork: the program is nobody's child here and leaves the
            // job's process group, as a session of its own would.
            try {
                if (Fork(at, Unquoted(words[0])) != 0) _exit(0);
                CloseHeld();
                setsid();
                const int null = open("/dev/null", O_RDWR);
                for (int fd = 0; fd <= 2 && null >= 0; ++fd)
                    if ((redirected_ & (1 << fd)) == 0) dup2(null, fd);
                if (null > 2) close(null);
                RunFound(program, words, at);
            } catch (const Stop& s) {
                EndChild(s.status);
            }
        }
        int st = 0;
        while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
        }
        // The middle child fails only when the program could not be started.
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) throw Stop{{1, 0}};
    }

    static Found Find(const std::vector<std::string>& w, const Place& at) {
        if (w.empty()) Fail(at, "no program named");
        const std::string name = Unquoted(w[0]);
        auto program = FindProgram(name, at);
        if (!program) Fail(at, "the program " + name + " is not found", 127);
        return std::move(*program);
    }

    // A "#!" line's interpreter: a path as it stands, a bare name by the
    // program lookup (the current directory's check included). A relative
    // path would run whatever the current directory holds there: refused.
    static Found FindInterpreter(const std::string& name, const Place& at) {
        if (!name.empty() && name[0] == '/') return Found{name, nullptr};
        if (name.find('/') != std::string::npos)
            Fail(at, "the interpreter " + name + " is not run: give its full path or a bare name", 126);
        auto found = FindProgram(name, at);
        if (!found || IsCommandFile(found->path)) Fail(at, "the interpreter " + name + " is not found", 127);
        return std::move(*found);
    }

    static bool IsBuiltinWord(const std::string& word) {
        for (const char* b : {"REM", "ECHO", "CD", "CHDIR", "SET", "EXIT", "START", "CALL"})
            if (EqualsI(word, b)) return true;
        return StartsWithI(word, "ECHO.") || IsUnsupportedBuiltin(word);
    }

    // Runs a program or script in a child and takes its status; when CMD
    // could not run it there, the file ends as it would here.
    void RunChild(const Found& program, const std::vector<std::string>& w, const Place& at) {
        int report[2];
        if (pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0)
            Fail(at, std::string("cannot make a pipe: ") + std::strerror(errno));
        pid_t child = -1;
        try {
            child = Fork(at, Unquoted(w[0]));
        } catch (const Stop&) {
            close(report[0]);
            close(report[1]);
            throw;
        }
        if (child == 0) {
            close(report[0]);
            AsChild(report[1], [&] { RunFound(program, w, at); });
        }
        close(report[1]);
        Wait(child);
        TakeReport(report[0]);
    }

    // Runs `body` in the child just made; never returns. A Stop (a line CMD
    // cannot carry out, or EXIT) is reported to the parent through `report`
    // and ends the child with its status.
    template <class Body>
    [[noreturn]] void AsChild(int report, const Body& body) {
        held_.push_back(report);
        try {
            body();
            EndChild(status);
        } catch (const Stop& s) {
            (void)!write(report, &s.status, sizeof s.status);
            EndChild(s.status);
        }
    }

    // After the children of a report have ended: the Stop one of them
    // reported goes on here; closes the report.
    static void TakeReport(int report) {
        Status failed{};
        const bool any = read(report, &failed, sizeof failed) == ssize_t(sizeof failed);
        close(report);
        if (any) throw Stop{failed};
    }

    // Runs a command file (CALL) in this process, or a program in a child,
    // and takes its status.
    void RunProgramHere(const std::vector<std::string>& w, const Place& at) {
        Found program = Find(w, at);
        if (IsCommandFile(program.path)) {
            RunFile(HandOver{std::move(program), w, {}});
            return;
        }
        RunChild(program, w, at);
    }

    // Replaces this process with the program found for w[0]; an OS/2 command
    // file is run here and this process ends with its status.
    [[noreturn]] void RunFound(const Found& program, const std::vector<std::string>& w, const Place& at) {
        if (IsCommandFile(program.path)) {
            const std::vector<std::string> interp = Interpreter(ReadCommandFile(program, Unquoted(w[0])));
            if (interp.empty()) {
                RunFile(HandOver{program, w, {}});
                EndChild(status);
            }
            ExecScript(program, interp, w, at);
        }
        std::vector<std::string> argv{Unquoted(w[0])};
        for (std::string& a : HostArguments(w)) argv.push_back(std::move(a));
        Exec(program, argv, at);
    }

    // Replaces this process with the file found: by its checked descriptor
    // when it has one, else by its path.
    [[noreturn]] static void Exec(const Found& program, std::vector<std::string>& argv, const Place& at) {
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::fflush(stdout);
        std::fflush(stderr);
        if (program.fd) {
            fexecve(program.fd->get(), cargv.data(), environ);
            // A script is read by its interpreter through /dev/fd/N, which
            // must outlive the exec.
            if (errno == ENOENT && fcntl(program.fd->get(), F_SETFD, 0) == 0)
                fexecve(program.fd->get(), cargv.data(), environ);
        } else {
            execv(program.path.c_str(), cargv.data());
        }
        const int err = errno;
        Fail(at, "cannot run " + program.path + ": " + std::strerror(err), err == ENOENT ? 127 : 126);
    }
};

[[noreturn]] void Finish(const Status& s) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (s.signal != 0) {
        // Die of the same signal, so the caller sees how the program ended.
        signal(s.signal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, s.signal);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        raise(s.signal);
    }
    std::exit(HostExitStatus(s.code));
}

// A word as the job's text held it: the starter took its grouping quotes
// out, so a word that needs them (a blank in it, or nothing) gets them back,
// as %1 of the OS/2 command processor keeps them.
std::string AsWritten(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t") == std::string::npos) return word;
    return '"' + word + '"';
}

std::string LineOf(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// The command file a job names after /C: a path as it stands, a bare name by
// the program lookup; none when there is none.
std::optional<Found> CommandFile(const std::string& word, const Place& at) {
    std::string host;
    if (word.find_first_of("/\\:") == std::string::npos) return FindProgram(word, at);
    if (ToHost(word, host) == NO_ERROR && IsRegularFile(host)) return Found{host, nullptr};
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || strncasecmp(argv[1], "/C", 2) != 0) {
        std::fprintf(stderr, "usage: CMD /C command [arguments]\n");
        return 1;
    }
    // The words come split by the starter's rules (blanks separate, double
    // quotes group); "/Ccommand" without a blank is accepted as well.
    std::vector<std::string> words;
    if (argv[1][2] != '\0') words.push_back(AsWritten(argv[1] + 2));
    for (int i = 2; i < argc; ++i) words.push_back(AsWritten(argv[i]));

    Processor cmd;
    const Place at{"/C", 1};
    try {
        // The job of an empty command file path, say: nothing ran.
        if (words.empty()) Fail(at, "no command given");
        const std::string first = Unquoted(words[0]);
        if (IsCommandFile(first)) {
            if (std::optional<Found> file = CommandFile(first, at)) {
                const std::vector<std::string> interp = Interpreter(Processor::ReadCommandFile(*file, first));
                // A Unix script: its interpreter takes this process.
                if (!interp.empty()) cmd.ExecScript(*file, interp, words, {first, 1});
                cmd.RunFile(HandOver{std::move(*file), words, {}});
                Finish(cmd.status);
            }
        }
        // Any other text is one line.
        if (auto next = cmd.RunLine(LineOf(words), at)) cmd.RunFile(std::move(*next));
    } catch (const Stop& s) {
        Finish(s.status);
    }
    Finish(cmd.status);
}
