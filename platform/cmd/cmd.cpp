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
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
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

// The "#!" line of a command file, split into interpreter and its one
// optional argument; empty when the file is OS/2 command language.
std::vector<std::string> Interpreter(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string line;
    if (!std::getline(f, line) || line.compare(0, 2, "#!") != 0) return {};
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

// The current directory is searched before PATH, as on OS/2; a Unix user
// does not expect that step, and a shared directory would let any user plant
// a program into a job. So a file found there runs only when it is the job
// user's own (or root's) and no one else may change it; a link there counts
// as planted by whoever made it.
void RefuseForeign(const std::string& path, const Place& at) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const auto ours = [](uid_t uid) { return uid == geteuid() || uid == 0; };
    struct stat link{}, st{};
    if (lstat(path.c_str(), &link) != 0 || stat(path.c_str(), &st) != 0)
        Fail(at, "cannot read " + name + ": " + std::strerror(errno), 126);
    const std::string why = name + " in the current directory is not run: ";
    if (!ours(link.st_uid) || !ours(st.st_uid)) Fail(at, why + "it belongs to another user", 126);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) Fail(at, why + "other users may change it", 126);
}

// The host file a program word names, by the lookup rules: a path (OS/2 or
// host) as it stands, or a bare name in the current directory then along PATH.
std::optional<std::string> FindProgram(const std::string& word, const Place& at) {
    const bool isPath = word.find_first_of("/\\:") != std::string::npos;
    for (const std::string& name : Candidates(word)) {
        if (isPath) {
            std::string host;
            if (ToHost(name, host) == NO_ERROR && IsRegularFile(host) && Runnable(host)) return host;
            continue;
        }
        if (auto f = FindInDirectory(".", name); f && Runnable(*f)) {
            RefuseForeign(*f, at);
            return *f;
        }
    }
    if (isPath) return std::nullopt;
    for (const std::string& dir : PathDirectories())
        for (const std::string& name : Candidates(word))
            if (auto f = FindInDirectory(dir, name); f && Runnable(*f)) return *f;
    return std::nullopt;
}

// ---- reading lines -----------------------------------------------------------

// A program's words: the one splitting rule the program start uses too.
std::vector<std::string> Words(const std::string& text) { return os2::SplitArguments(text); }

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

// A command file that a line hands over to (names without CALL): it takes
// the place of the running one.
struct HandOver {
    std::string host;
    std::vector<std::string> args;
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

class Processor {
public:
    Status status;       // of the last program
    bool echoOn = true;  // kept for "ECHO"; lines are not echoed

    // Runs a command file with its arguments (args[0] is the file's name).
    // A hand-over replaces the file here, in a loop, so OS/2's loop idiom (a
    // file naming itself) runs in constant memory however often it goes round.
    void RunFile(std::string host, std::vector<std::string> args) {
        for (;;) {
            const std::string text = ReadCommandFile(host, args[0]);
            if (text.compare(0, 2, "#!") == 0 && !Interpreter(host).empty()) {
                RunChild(host, args, {args[0], 0});
                return;
            }
            std::optional<HandOver> next = RunLines(text, args);
            if (!next) return;
            host = std::move(next->host);
            args = std::move(next->args);
        }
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

private:
    int callDepth_ = 0;
    int redirected_ = 0;                          // RedirectedMask of the line running now
    std::string outName_ = "the standard output";  // where built-ins write, for messages

    static std::string ReadCommandFile(const std::string& host, const std::string& name) {
        const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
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

    std::optional<HandOver> RunLines(const std::string& text, const std::vector<std::string>& args) {
        int number = 0;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (auto next = RunLine(Expand(line, args), {args[0], number})) return next;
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

    // %0..%9, %%, and %NAME% from the environment (empty when unset).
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
            } else if (n >= '0' && n <= '9') {
                const std::size_t k = std::size_t(n - '0');
                if (k < args.size()) out += args[k];
                ++i;
            } else if (const std::size_t end = line.find('%', i + 1);
                       end != std::string::npos && end > i + 1 &&
                       line.find_first_of(" \t", i + 1) > end) {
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
    void ApplyRedirects(const std::vector<Redirect>& redirects, const Place& at,
                        std::vector<std::pair<int, int>>* saved) {
        for (const Redirect& r : redirects) {
            int fd;
            if (r.dupOf >= 0) {
                fd = dup(r.dupOf);
            } else {
                std::string host;
                if (EqualsI(r.target, "NUL") || EqualsI(r.target, "\\DEV\\NUL"))
                    host = "/dev/null";
                else if (const APIRET rc = ToHost(r.target, host); rc != NO_ERROR)
                    Fail(at, "cannot open " + r.target + ": " + PathError(rc, r.target));
                fd = open(host.c_str(), r.flags | O_CLOEXEC, 0666);
                if (fd < 0) Fail(at, "cannot open " + r.target + ": " + std::strerror(errno));
                if (r.fd == 1) outName_ = r.target;
            }
            if (fd < 0) Fail(at, std::string("cannot redirect: ") + std::strerror(errno));
            if (saved != nullptr) saved->emplace_back(r.fd, fcntl(r.fd, F_DUPFD_CLOEXEC, 10));
            dup2(fd, r.fd);
            close(fd);
        }
    }

    static void Restore(std::vector<std::pair<int, int>>& saved) {
        std::fflush(stdout);
        std::fflush(stderr);
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second >= 0) {
                dup2(it->second, it->first);
                close(it->second);
            } else {
                close(it->first);
            }
        }
        saved.clear();
    }

    // A command alone on its line: built-ins run here, so SET and CD last.
    std::optional<HandOver> RunSingle(const Command& c, const Place& at) {
        std::vector<std::pair<int, int>> saved;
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
        Restore(saved);
        outName_ = outName;
        return next;
    }

    void RunPipeline(const std::vector<Command>& pipeline, const Place& at) {
        // Every program is found before any starts.
        std::vector<std::string> programs;
        for (const Command& c : pipeline) {
            const std::vector<std::string> w = Words(c.text);
            programs.push_back(IsBuiltinWord(FirstWord(Trim(c.text))) ? std::string() : Find(w, at));
        }
        std::fflush(stdout);
        std::vector<pid_t> children;
        int in = -1;
        for (std::size_t k = 0; k < pipeline.size(); ++k) {
            int fds[2] = {-1, -1};
            if (k + 1 < pipeline.size() && pipe2(fds, O_CLOEXEC) != 0)
                Fail(at, std::string("cannot make a pipe: ") + std::strerror(errno));
            const pid_t child = fork();
            if (child == 0) {
                if (in >= 0) dup2(in, 0);
                if (fds[1] >= 0) dup2(fds[1], 1);
                try {
                    ApplyRedirects(pipeline[k].redirects, at, nullptr);
                    redirected_ = RedirectedMask(pipeline[k].redirects) | (in >= 0 ? 1 : 0) | (fds[1] >= 0 ? 2 : 0);
                    std::optional<HandOver> next;
                    if (RunBuiltin(pipeline[k].text, at, next)) {
                        if (next) RunFile(next->host, next->args);
                        EndChild(status);
                    }
                    RunProgramInChild(programs[k], Words(pipeline[k].text), at);
                } catch (const Stop& s) {
                    EndChild(s.status);
                }
            }
            children.push_back(child);
            if (in >= 0) close(in);
            if (fds[1] >= 0) close(fds[1]);
            in = fds[0];
        }
        // The line's status is its last command's.
        for (pid_t p : children) Wait(p);
    }

    void Wait(pid_t child) {
        if (child < 0) throw Stop{{1, 0}};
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
        const long long n = std::strtoll(word.c_str(), nullptr, 10);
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
        if (auto file = FindProgram(w[0], at); file && IsCommandFile(*file)) {
            next = HandOver{std::move(*file), w};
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
    // device) unless its line redirects them, so whoever reads this file's
    // output does not wait for the program too.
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
        const auto program = FindProgram(words[0], at);
        if (!program) Fail(at, "the program " + words[0] + " is not found", 127);
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = fork();
        if (child < 0) Fail(at, std::string("cannot start: ") + std::strerror(errno));
        if (child == 0) {
            // Double fork: the program is nobody's child here and leaves the
            // job's process group, as a session of its own would.
            if (fork() != 0) _exit(0);
            setsid();
            const int null = open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2 && null >= 0; ++fd)
                if ((redirected_ & (1 << fd)) == 0) dup2(null, fd);
            if (null > 2) close(null);
            try {
                RunFound(*program, words, at);
            } catch (const Stop& s) {
                EndChild(s.status);
            }
        }
        int st = 0;
        while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
        }
    }

    static std::string Find(const std::vector<std::string>& w, const Place& at) {
        if (w.empty()) Fail(at, "no program named");
        const auto program = FindProgram(w[0], at);
        if (!program) Fail(at, "the program " + w[0] + " is not found", 127);
        return *program;
    }

    static bool IsBuiltinWord(const std::string& word) {
        for (const char* b : {"REM", "ECHO", "CD", "CHDIR", "SET", "EXIT", "START", "CALL"})
            if (EqualsI(word, b)) return true;
        return StartsWithI(word, "ECHO.") || IsUnsupportedBuiltin(word);
    }

    // Runs a found program in the child made for it; never returns.
    [[noreturn]] void RunProgramInChild(const std::string& program, const std::vector<std::string>& w,
                                        const Place& at) {
        try {
            RunFound(program, w, at);
        } catch (const Stop& s) {
            EndChild(s.status);
        }
    }

    // Runs a program or script in a child and takes its status.
    void RunChild(const std::string& program, const std::vector<std::string>& w, const Place& at) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) RunProgramInChild(program, w, at);
        Wait(child);
    }

    // Runs a command file (CALL) in this process, or a program in a child,
    // and takes its status.
    void RunProgramHere(const std::vector<std::string>& w, const Place& at) {
        const auto program = FindProgram(w[0], at);
        if (!program) Fail(at, "the program " + w[0] + " is not found", 127);
        if (IsCommandFile(*program)) {
            RunFile(*program, w);
            return;
        }
        RunChild(*program, w, at);
    }

    // Replaces this process with the program found for w[0]; an OS/2 command
    // file is run here and this process ends with its status.
    [[noreturn]] void RunFound(const std::string& program, const std::vector<std::string>& w,
                               const Place& at) {
        std::vector<std::string> argv;
        if (IsCommandFile(program)) {
            const std::vector<std::string> interp = Interpreter(program);
            if (interp.empty()) {
                RunFile(program, w);
                EndChild(status);
            }
            argv = interp;
            argv.push_back(program);
        } else {
            argv.push_back(w[0]);
        }
        for (std::size_t k = 1; k < w.size(); ++k)
            argv.push_back(IsDrivePath(w[k]) ? os2::HostPath(w[k]) : w[k]);
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        const std::string path = IsCommandFile(program) ? argv[0] : program;
        if (IsCommandFile(program) && path.find('/') == std::string::npos)
            execvp(path.c_str(), cargv.data());
        else
            execv(path.c_str(), cargv.data());
        const int err = errno;
        Fail(at, "cannot run " + path + ": " + std::strerror(err), err == ENOENT ? 127 : 126);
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

// The words as one line again: a word holding blanks was grouped by quotes
// and is quoted again.
std::string LineOf(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text += ' ';
        if (!word.empty() && word.find_first_of(" \t") == std::string::npos)
            text += word;
        else
            text += '"' + word + '"';
    }
    return text;
}

// The host file of the command file a job names after /C: a path as it
// stands, a bare name by the program lookup; "" when there is none.
std::string CommandFileHost(const std::string& word, const Place& at) {
    std::string host;
    if (word.find_first_of("/\\:") == std::string::npos) return FindProgram(word, at).value_or("");
    if (ToHost(word, host) == NO_ERROR && IsRegularFile(host)) return host;
    return "";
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
    if (argv[1][2] != '\0') words.emplace_back(argv[1] + 2);
    for (int i = 2; i < argc; ++i) words.emplace_back(argv[i]);
    if (words.empty()) return 0;

    Processor cmd;
    const Place at{"/C", 1};
    try {
        if (IsCommandFile(words[0])) {
            if (const std::string host = CommandFileHost(words[0], at); !host.empty()) {
                const std::vector<std::string> interp = Interpreter(host);
                if (!interp.empty()) {
                    // A Unix script: its interpreter takes this process.
                    std::vector<std::string> args = interp;
                    args.push_back(host);
                    args.insert(args.end(), words.begin() + 1, words.end());
                    std::vector<char*> cargv;
                    for (std::string& a : args) cargv.push_back(a.data());
                    cargv.push_back(nullptr);
                    execv(args[0].c_str(), cargv.data());
                    std::fprintf(stderr, "CMD: %s(1): cannot run %s: %s\n", words[0].c_str(),
                                 args[0].c_str(), std::strerror(errno));
                    return 127;
                }
                cmd.RunFile(host, words);
                Finish(cmd.status);
            }
        }
        // Any other text is one line.
        if (auto next = cmd.RunLine(LineOf(words), at)) cmd.RunFile(next->host, next->args);
    } catch (const Stop& s) {
        Finish(s.status);
    }
    Finish(cmd.status);
}
