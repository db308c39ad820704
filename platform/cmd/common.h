// What every part of CMD shares: how a run ends, where a line comes from and
// how a line that cannot be carried out fails, an owned descriptor, and the
// small text helpers of the language (case-blind compares, blanks).
#pragma once
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace cmd {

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

// The exit status a code becomes. A host status has 8 bits and OS/2 codes
// have 16: a code past 255 (or below 0) becomes 255, so no failure ever
// reads as 0, as its low byte alone would for EXIT 256.
inline int HostExitStatus(int code) { return code >= 0 && code <= 255 ? code : 255; }

inline bool StartsWithI(const std::string& s, const char* prefix) {
    return strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

inline bool EqualsI(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Where a line comes from, for messages.
struct Place {
    std::string file;
    int line;
};

// Reports a line CMD cannot carry out as "CMD: <file>(<line>): <reason>" and
// ends every file with `code`.
[[noreturn]] inline void Fail(const Place& at, const std::string& reason, int code = 1) {
    std::fprintf(stderr, "CMD: %s(%d): %s\n", at.file.c_str(), at.line, reason.c_str());
    std::fflush(stderr);
    throw Stop{{code, 0}};
}

inline std::string Trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// Blanks taken off the front only: what follows a command is kept as
// written, trailing blanks included, as ECHO prints them.
inline std::string TrimLeft(const std::string& s) {
    std::size_t a = 0;
    while (a < s.size() && (s[a] == ' ' || s[a] == '\t')) ++a;
    return s.substr(a);
}

inline std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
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

}  // namespace cmd
