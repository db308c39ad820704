// CMD: runs the text after "/C". A first word that names an existing command
// file (".CMD" or ".BAT", any case) runs with /bin/sh, the other words being
// its arguments, so command files hold shell commands and need no execute
// bit; a first word that names an executable file runs with the other words;
// anything else is a command line for /bin/sh -c. CMD replaces itself with
// what it runs, so the caller sees that command's own exit status or signal.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "os2/drives.h"

namespace {

constexpr const char* kShell = "/bin/sh";

bool IsRegularFile(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The host file a word names: an OS/2 or host path, or a name relative to
// the current directory.
std::optional<std::string> ExistingFile(const std::string& word) {
    std::string host;
    if (os2::MapPath(word, host) == NO_ERROR && IsRegularFile(host)) return host;
    if (IsRegularFile(word)) return word;
    return std::nullopt;
}

bool IsCommandFile(const std::string& name) {
    if (name.size() < 4) return false;
    const char* ext = name.c_str() + name.size() - 4;
    return strcasecmp(ext, ".CMD") == 0 || strcasecmp(ext, ".BAT") == 0;
}

// The words as one shell command line. A word holding blanks was grouped by
// quotes and is quoted again; every other word goes as it came, so
// redirections, pipes and variables keep their meaning for the shell.
std::string ShellText(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text += ' ';
        if (!word.empty() && word.find_first_of(" \t") == std::string::npos) {
            text += word;
            continue;
        }
        text += '"';
        for (char c : word) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text;
}

[[noreturn]] void Run(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    const int err = errno;
    std::fprintf(stderr, "CMD: %s: %s\n", path.c_str(), std::strerror(err));
    std::exit(err == ENOENT ? 127 : 126);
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

    if (const auto file = ExistingFile(words[0])) {
        std::vector<std::string> args(words.begin() + 1, words.end());
        if (IsCommandFile(words[0])) {
            args.insert(args.begin(), {"sh", *file});
            Run(kShell, args);
        }
        if (access(file->c_str(), X_OK) == 0) {
            args.insert(args.begin(), words[0]);
            Run(*file, args);
        }
    }
    Run(kShell, {"sh", "-c", ShellText(words)});
}
