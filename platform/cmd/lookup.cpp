// Finding what a line runs, and whether it may be trusted.
#include "lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "os2/drives.h"
#include "os2/links.h"
#include "parse.h"
#include "paths.h"

namespace cmd {

bool IsCommandFile(const std::string& name) {
    if (name.size() < 4) return false;
    const char* ext = name.c_str() + name.size() - 4;
    return strcasecmp(ext, ".CMD") == 0 || strcasecmp(ext, ".BAT") == 0;
}

namespace {

bool HasExtension(const std::string& name) {
    const std::size_t slash = name.find_last_of("/\\:");
    const std::size_t dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

}  // namespace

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

namespace {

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
// as planted by whoever made it. The entry is opened once, every link on its
// way judged, and the checks are made on the file that was opened.
UniqueFd OpenChecked(const std::string& path, const Place& at) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const auto ours = [](uid_t uid) { return uid == geteuid() || uid == 0; };
    const std::string why = name + " in the current directory is not run: ";
    // Every link on the way is judged, the entry's own and each one its
    // text leads through: one of this user's own may lead on through
    // another user's, who would then choose what runs.
    std::string refusal;
    UniqueFd file(os2::OpenJudgedPath(path, &refusal));
    if (file.get() < 0 && !refusal.empty())
        Fail(at, why + (refusal == "it is a link owned by another user" ? "it belongs to another user"
                                                                         : "it leads through a link of another user"),
             126);
    struct stat st{};
    if (file.get() < 0 || fstat(file.get(), &st) != 0)
        Fail(at, "cannot read " + name + ": " + std::strerror(errno), 126);
    if (!ours(st.st_uid)) Fail(at, why + "it belongs to another user", 126);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) Fail(at, why + "other users may change it", 126);
    if (!S_ISREG(st.st_mode)) Fail(at, "cannot read " + name + ": it is not a file", 126);
    return file;
}

}  // namespace

// The host file a program word names, by the lookup rules: a path (OS/2 or
// host) as it stands, or a bare name in the current directory then along PATH.
std::optional<Found> FindProgram(const std::string& word, const Place& at, bool* unrunnable) {
    const bool isPath = word.find_first_of("/\\:") != std::string::npos;
    // A name that stands for a file that may not run (no execute bit, a
    // device, a directory) is noted, so the line says so rather than "not
    // found" when nothing else is found.
    bool seen = false;
    const auto runs = [&](const std::string& file) {
        const bool ok = IsRegularFile(file) && Runnable(file);
        seen = seen || !ok;
        return ok;
    };
    const auto found = [&](std::optional<Found> f) {
        if (unrunnable != nullptr) *unrunnable = !f && seen;
        return f;
    };
    for (const std::string& name : Candidates(word)) {
        if (isPath) {
            std::string host;
            struct stat st{};
            if (ToHost(name, host) == NO_ERROR && stat(host.c_str(), &st) == 0 && runs(host))
                return found(Found{host, nullptr});
            continue;
        }
        if (auto f = FindInDirectory(".", name); f && runs(*f))
            return found(Found{*f, std::make_shared<const UniqueFd>(OpenChecked(*f, at))});
    }
    if (isPath) return found(std::nullopt);
    for (const std::string& dir : PathDirectories())
        for (const std::string& name : Candidates(word))
            if (auto f = FindInDirectory(dir, name); f && runs(*f)) return found(Found{*f, nullptr});
    return found(std::nullopt);
}

Found Find(const std::vector<std::string>& w, const Place& at) {
    if (w.empty()) Fail(at, "no program named");
    const std::string name = Unquoted(w[0]);
    bool unrunnable = false;
    auto program = FindProgram(name, at, &unrunnable);
    if (!program && unrunnable) Fail(at, "the program " + name + " may not be run", 126);
    if (!program) Fail(at, "the program " + name + " is not found", 127);
    return std::move(*program);
}

// A "#!" line's interpreter: a full path as it stands (a host path, or an
// OS/2 one from a root: "\BIN\py", "C:\BIN\py"), a bare name by the program
// lookup (the current directory's check included). A path relative to the
// current directory would run whatever that directory holds there: refused
// before it is looked for, a backslash separating as "/" does.
Found FindInterpreter(const std::string& name, const Place& at) {
    if (!name.empty() && name[0] == '/') return Found{name, nullptr};
    const bool rooted = (!name.empty() && name[0] == '\\') ||
                        (HasDriveLetter(name) && name.size() > 2 && (name[2] == '\\' || name[2] == '/'));
    if (!rooted && name.find_first_of("/\\:") != std::string::npos)
        Fail(at, "the interpreter " + name + " is not run: give its full path or a bare name", 126);
    auto found = FindProgram(name, at);
    if (!found || IsCommandFile(found->path)) Fail(at, "the interpreter " + name + " is not found", 127);
    return std::move(*found);
}

// The command file a job names after /C: a path as it stands, a bare name by
// the program lookup; none when there is none.
std::optional<Found> CommandFile(const std::string& word, const Place& at) {
    std::string host;
    if (word.find_first_of("/\\:") == std::string::npos) return FindProgram(word, at);
    if (ToHost(word, host) == NO_ERROR && IsRegularFile(host)) return Found{host, nullptr};
    return std::nullopt;
}

std::string ReadCommandFile(const Found& file, const std::string& name) {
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

}  // namespace cmd
