// The numbered entries of a /proc directory, for tests that look at
// processes and threads. The walk never throws: what it lists may end
// during it, and tests walk from helper threads too.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace zqtest {

// The numbers named in `dir` ("/proc", "/proc/<pid>/task"); what the host
// gave before any error, nothing when `dir` is gone.
inline std::vector<pid_t> NumberedEntries(const std::string& dir) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

}  // namespace zqtest
