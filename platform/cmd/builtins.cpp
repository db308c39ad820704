// The built-ins CMD carries out: REM, ECHO, CD/CHDIR, SET, START, CALL,
// EXIT and a drive change "X:"; a command file named without CALL hands over.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "os2.h"
#include "paths.h"
#include "processor.h"

extern char** environ;

namespace cmd {

namespace {

// CALL nesting deeper than this ends the run: a file that calls itself by
// mistake fails with a message instead of running out of stack.
constexpr int kMaxCallDepth = 100;

// EXIT's number, kept whole; HostExitStatus decides what the host sees.
int ExitCode(const std::string& word) {
    errno = 0;
    const long long n = std::strtoll(Unquoted(word).c_str(), nullptr, 10);
    if (errno == ERANGE || n > INT_MAX || n < INT_MIN) return INT_MAX;
    return int(n);
}

}  // namespace

// Built-ins; false when the text is a program call. A line naming a
// command file without CALL sets `next` to it.
bool Processor::RunBuiltin(const std::string& textIn, const Place& at, std::optional<HandOver>& next) {
    const std::string text = TrimLeft(textIn);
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
        // The text as written: quotes, inner and trailing blanks and all.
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

void Processor::ChangeDrive(char letter, const Place& at) {
    const ULONG disk = ULONG((letter | 0x20) - 'a' + 1);
    if (const APIRET rc = DosSetDefaultDisk(disk); rc != NO_ERROR)
        Fail(at, PathError(rc, std::string(1, letter) + ":"));
}

// What a built-in prints: written at once, and a write that fails (a full
// disk, a closed pipe) fails the line instead of passing unnoticed.
void Processor::Say(const std::string& text, const Place& at) const {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(at, "cannot write to " + outName_ + ": " + std::strerror(n < 0 ? errno : EIO));
        done += std::size_t(n);
    }
}

void Processor::ChangeDirectory(const std::string& dir, const Place& at) {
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
void Processor::ChangeHostDirectory(const std::string& dir, const Place& at) {
    if (chdir(dir.c_str()) != 0) Fail(at, "cannot change to the directory " + dir + ": " + std::strerror(errno));
    const std::string onDrive = os2::Os2Path(HostWorkingDirectory());
    if (onDrive.empty()) return;
    DosSetCurrentDir(onDrive.c_str());
    DosSetDefaultDisk(ULONG((onDrive[0] | 0x20) - 'a' + 1));
}

void Processor::Set(const std::string& rest, const Place& at) {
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
void Processor::Start(const std::string& rest, const Place& at) {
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

}  // namespace cmd
