// Test support: a faked wall clock for the programs a test starts, through the
// libfaketime preload library. The clock's offset from the real one lives in a
// file that every faked process reads again at each reading of the clock, so
// a test can move the clock of a running service; the monotonic clock stays
// real, so timers and timed waits keep real time.
#pragma once

#include <glob.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zqtest {

// The thread-safe preload library of libfaketime; empty when not installed.
inline std::string FakeTimeLibrary() {
    std::string found;
    glob_t g{};
    for (const char* pattern :
         {"/usr/lib/*/faketime/libfaketimeMT.so.1", "/usr/lib/faketime/libfaketimeMT.so.1",
          "/usr/local/lib/faketime/libfaketimeMT.so.1"}) {
        if (glob(pattern, 0, nullptr, &g) == 0 && g.gl_pathc > 0) found = g.gl_pathv[0];
        globfree(&g);
        if (!found.empty()) break;
    }
    return found;
}

// Sets environment variables for a scope (a child forked meanwhile inherits
// them) and puts the old values back at its end.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    void Set(const std::string& name, const std::string& value) {
        const char* old = getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A faked wall clock, shared by every process started under Apply(): it reads
// the real time plus an offset that Set() may change at any moment.
class FakeClock {
public:
    // `file` holds the offset; the clock starts real (offset 0).
    explicit FakeClock(std::filesystem::path file) : file_(std::move(file)) { Write(0); }

    // Makes the faked clock read `at` (a time value) now.
    void Set(std::time_t at) { Write(static_cast<double>(at) - RealNow()); }

    // The faked time now, in seconds.
    double Now() const { return RealNow() + offset_; }

    // Puts the variables that fake the clock of every child started in the
    // scope of `env`. A sanitizer runtime that wants to be first in the list of
    // libraries is told not to insist: the preload library comes first here.
    void Apply(ScopedEnv& env, const std::string& library) const {
        env.Set("LD_PRELOAD", library);
        env.Set("FAKETIME_TIMESTAMP_FILE", file_.string());
        env.Set("FAKETIME_NO_CACHE", "1");
        env.Set("FAKETIME_DONT_FAKE_MONOTONIC", "1");
        const char* asan = getenv("ASAN_OPTIONS");
        env.Set("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    }

private:
    static double RealNow() {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }

    // The file is replaced whole, so a reader never sees it half written.
    void Write(double offset) {
        offset_ = offset;
        const std::filesystem::path tmp = file_.string() + ".new";
        {
            std::ofstream out(tmp, std::ios::trunc);
            char text[64];
            std::snprintf(text, sizeof text, "%+.3f\n", offset);
            out << text;
        }
        std::filesystem::rename(tmp, file_);
    }

    std::filesystem::path file_;
    double offset_ = 0;
};

// The fields of a date and time, the daylight-saving flag left to the library.
inline std::tm DateTimeFields(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return tm;
}

// The time value of a date and time in UTC.
inline std::time_t UtcTimeValue(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm tm = DateTimeFields(year, month, day, hour, minute, second);
    return timegm(&tm);
}

// The time value of a local date and time (the daylight-saving flag found by
// the library).
inline std::time_t LocalTimeValue(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm tm = DateTimeFields(year, month, day, hour, minute, second);
    return std::mktime(&tm);
}

}  // namespace zqtest
