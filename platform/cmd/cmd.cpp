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
// A line that cannot be carried out is reported as
// "CMD: <file>(<line>): <reason>" and ends everything with a non-zero status,
// so a job never passes as ended without errors when its file did not run.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// "X:" or "X:\..." (or "X:/...") on a configured drive.
bool IsDrivePath(const std::string& word) {
    if (word.size() < 2 || word[1] != ':') return false;
    const char c = word[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    if (word.size() > 2 && word[2] != '\\' && word[2] != '/') return false;
    const int drive = (c | 0x20) - 'a';
    return (os2::DriveMap() & (1u << drive)) != 0;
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

// The host file a program word names, by the lookup rules: a path (OS/2 or
// host) as it stands, or a bare name in the current directory then along PATH.
std::optional<std::string> FindProgram(const std::string& word) {
    const bool isPath = word.find_first_of("/\\:") != std::string::npos;
    for (const std::string& name : Candidates(word)) {
        if (isPath) {
            std::string host;
            if (os2::MapPath(name, host) == NO_ERROR && IsRegularFile(host) && Runnable(host))
                return host;
            if (IsRegularFile(name) && Runnable(name)) return name;
            continue;
        }
        if (auto f = FindInDirectory(".", name); f && Runnable(*f)) return *f;
    }
    if (isPath) return std::nullopt;
    for (const std::string& dir : PathDirectories())
        for (const std::string& name : Candidates(word))
            if (auto f = FindInDirectory(dir, name); f && Runnable(*f)) return *f;
    return std::nullopt;
}

// ---- reading lines -----------------------------------------------------------

// Splits text into words: blanks separate, double quotes group and go.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    bool inWord = false, quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) out.push_back(cur);
            cur.clear();
            inWord = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    if (inWord) out.push_back(cur);
    return out;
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

class Processor;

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

// Splits a line at unquoted '|' and takes out its unquoted redirections.
std::vector<Command> ParseLine(const std::string& line, const Place& at) {
    std::vector<Command> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        Command& cur = out.back();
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
        if (c == '>' && i + 2 < line.size() + 1 && i + 1 < line.size() && line[i + 1] == '&') {
            if (i + 2 < line.size() && line[i + 2] >= '0' && line[i + 2] <= '2') {
                r.dupOf = line[i + 2] - '0';
                i += 2;
                cur.redirects.push_back(r);
                continue;
            }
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
    if (quoted) Fail(at, "a double quote is not closed");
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

class Processor {
public:
    Status status;   // of the last program
    bool echoOn = true;  // kept for "ECHO"; lines are not echoed

    // Runs a command file with its arguments (args[0] is the file's name).
    void RunFile(const std::string& host, const std::vector<std::string>& args) {
        std::ifstream f(host, std::ios::binary);
        if (!f) Fail({args[0], 0}, "cannot read the command file");
        std::stringstream s;
        s << f.rdbuf();
        std::string text = s.str();
        // Ctrl-Z ends the file.
        if (const std::size_t z = text.find('\x1a'); z != std::string::npos) text.resize(z);
        std::stringstream lines(text);
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const Place at{args[0], number};
            if (!RunLine(Expand(line, args), at)) return;
        }
    }

    // Runs one line. False when the file ends with it (a chained command file).
    bool RunLine(const std::string& raw, const Place& at) {
        std::string line = Trim(raw);
        while (!line.empty() && line[0] == '@') line = Trim(line.substr(1));
        if (line.empty() || line[0] == ':') return true;  // a label is passed over
        const std::string first = FirstWord(line);
        if (EqualsI(first, "REM")) return true;
        if (line.size() == 2 && line[1] == ':' && std::isalpha(static_cast<unsigned char>(line[0]))) {
            ChangeDrive(line[0], at);
            return true;
        }
        const std::vector<Command> pipeline = ParseLine(line, at);
        if (pipeline.size() == 1) return RunSingle(pipeline[0], at);
        RunPipeline(pipeline, at);
        return true;
    }

private:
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
        if (DosSetDefaultDisk(disk) != NO_ERROR)
            Fail(at, std::string("the drive ") + char(letter & ~0x20) + ": is not ready");
    }

    // Applies redirections to this process; with `saved`, the originals are
    // kept there so the caller can put them back.
    static void ApplyRedirects(const std::vector<Redirect>& redirects, const Place& at,
                               std::vector<std::pair<int, int>>* saved) {
        for (const Redirect& r : redirects) {
            int fd;
            if (r.dupOf >= 0) {
                fd = dup(r.dupOf);
            } else {
                std::string host;
                if (EqualsI(r.target, "NUL") || EqualsI(r.target, "\\DEV\\NUL"))
                    host = "/dev/null";
                else if (os2::MapPath(r.target, host) != NO_ERROR)
                    host = r.target;
                fd = open(host.c_str(), r.flags | O_CLOEXEC, 0666);
                if (fd < 0) Fail(at, "cannot open " + r.target + ": " + std::strerror(errno));
            }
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
    bool RunSingle(const Command& c, const Place& at) {
        std::vector<std::pair<int, int>> saved;
        std::fflush(stdout);
        bool goOn = true;
        try {
            ApplyRedirects(c.redirects, at, &saved);
            if (!RunBuiltin(c.text, at, goOn)) {
                // Found here, so a missing program ends this file too.
                const std::vector<std::string> w = Words(c.text);
                const std::string program = Find(w, at);
                std::fflush(stdout);
                const pid_t child = fork();
                if (child == 0) RunProgramInChild(program, w, at);
                Wait(child);
            }
        } catch (...) {
            Restore(saved);
            throw;
        }
        Restore(saved);
        return goOn;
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
                    bool goOn = true;
                    if (RunBuiltin(pipeline[k].text, at, goOn)) {
                        std::fflush(stdout);
                        _exit(status.code);
                    }
                    RunProgramInChild(programs[k], Words(pipeline[k].text), at);
                } catch (const Stop& s) {
                    _exit(s.status.code);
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

    // Built-ins; false when the text is a program call.
    bool RunBuiltin(const std::string& textIn, const Place& at, bool& goOn) {
        const std::string text = Trim(textIn);
        std::string first = FirstWord(text);
        std::string rest = Trim(text.substr(std::min(text.size(), first.size())));
        // "ECHO." and "CD.." / "CD\" without a blank.
        if (StartsWithI(first, "ECHO.")) {
            std::printf("%s\n", text.substr(5).c_str());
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
            if (rest.empty())
                std::printf("ECHO is %s.\n", echoOn ? "on" : "off");
            else if (EqualsI(rest, "ON"))
                echoOn = true;
            else if (EqualsI(rest, "OFF"))
                echoOn = false;
            else
                std::printf("%s\n", text.substr(text.find_first_of(" \t") + 1).c_str());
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
            Set(rest);
            status = {};
            return true;
        }
        if (EqualsI(first, "EXIT")) {
            Status s = status;
            const std::vector<std::string> w = Words(rest);
            if (!w.empty() && !EqualsI(w[0], "/B")) s = {std::atoi(w[0].c_str()), 0};
            if (w.size() > 1 && EqualsI(w[0], "/B")) s = {std::atoi(w[1].c_str()), 0};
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
            RunProgramHere(w, at);
            return true;
        }
        if (IsUnsupportedBuiltin(first)) Fail(at, Upper(first) + " is not a command CMD carries out");
        // A command file called without CALL takes over: this file ends.
        const std::vector<std::string> w = Words(text);
        if (w.empty()) return true;
        if (const auto file = FindProgram(w[0]); file && IsCommandFile(*file)) {
            RunProgramHere(w, at);
            goOn = false;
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
            if (DosQueryCurrentDisk(&disk, &map) == NO_ERROR &&
                DosQueryCurrentDir(0, reinterpret_cast<PBYTE>(buf), &n) == NO_ERROR)
                std::printf("%c:\\%s\n", char('A' + disk - 1), buf);
            return;
        }
        if (DosSetCurrentDir(dir.c_str()) == NO_ERROR) return;
        // A host directory on no drive.
        if (!dir.empty() && dir[0] == '/' && IsDirectory(dir) && chdir(dir.c_str()) == 0) return;
        Fail(at, "cannot change to the directory " + dir);
    }

    void Set(const std::string& rest) {
        if (rest.empty()) {
            for (char** e = environ; *e != nullptr; ++e) std::printf("%s\n", *e);
            return;
        }
        const std::size_t eq = rest.find('=');
        if (eq == std::string::npos) {
            if (const char* v = std::getenv(rest.c_str())) std::printf("%s=%s\n", rest.c_str(), v);
            return;
        }
        const std::string name = Upper(Trim(rest.substr(0, eq)));
        const std::string value = rest.substr(eq + 1);
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }

    // START ["title"] [/options] program args: detached, not waited for.
    void Start(const std::string& rest, const Place& at) {
        std::string text = Trim(rest);
        if (!text.empty() && text[0] == '"') {
            const std::size_t q = text.find('"', 1);
            if (q == std::string::npos) Fail(at, "a double quote is not closed");
            text = Trim(text.substr(q + 1));
        }
        std::vector<std::string> words = Words(text);
        std::size_t k = 0;
        while (k < words.size() && !words[k].empty() && words[k][0] == '/') ++k;
        words.erase(words.begin(), words.begin() + long(k));
        if (words.empty()) Fail(at, "START needs a program");
        const auto program = FindProgram(words[0]);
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
            if (null >= 0) {
                dup2(null, 0);
                if (null > 2) close(null);
            }
            try {
                RunFound(*program, words, at);
            } catch (const Stop& s) {
                _exit(s.status.code);
            }
        }
        int st = 0;
        while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
        }
    }

    static std::string Find(const std::vector<std::string>& w, const Place& at) {
        if (w.empty()) Fail(at, "no program named");
        const auto program = FindProgram(w[0]);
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
            std::fflush(stdout);
            _exit(s.status.code);
        }
    }

    // Runs a command file (CALL, or chained) in this process, or a program
    // in a child, and takes its status.
    void RunProgramHere(const std::vector<std::string>& w, const Place& at) {
        const auto program = FindProgram(w[0]);
        if (!program) Fail(at, "the program " + w[0] + " is not found", 127);
        if (IsCommandFile(*program) && Interpreter(*program).empty()) {
            std::vector<std::string> args = w;
            RunFile(*program, args);
            return;
        }
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) RunFound(*program, w, at);
        Wait(child);
    }

    // Replaces this process with the program found for w[0]; an OS/2 command
    // file is run here and this process ends with its status.
    [[noreturn]] void RunFound(const std::string& program, const std::vector<std::string>& w,
                               const Place& at) {
        std::vector<std::string> argv;
        if (IsCommandFile(program)) {
            const std::vector<std::string> interp = Interpreter(program);
            if (interp.empty()) {
                try {
                    RunFile(program, w);
                } catch (const Stop& s) {
                    std::fflush(stdout);
                    _exit(s.status.code);
                }
                std::fflush(stdout);
                _exit(status.code);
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
    std::exit(s.code & 0xff);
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
    try {
        if (IsCommandFile(words[0])) {
            std::string host;
            if (os2::MapPath(words[0], host) != NO_ERROR || !IsRegularFile(host)) host = words[0];
            if (IsRegularFile(host)) {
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
        cmd.RunLine(LineOf(words), {"/C", 1});
    } catch (const Stop& s) {
        Finish(s.status);
    }
    Finish(cmd.status);
}
