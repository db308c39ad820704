// The numbered entries of a /proc directory: the processes of the host, or
// the threads of one process.
#pragma once
#include <dirent.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace os2::detail {

// The numbers named in `dir` ("/proc", "/proc/self/task"); false when the
// host would not give a whole walk. An entry that goes away meanwhile is just
// not listed. A walk cut short by an error is made again, so no caller acts
// on half a list taken for whole; none throws, as background threads walk.
inline bool NumberedEntries(const char* dir, std::vector<pid_t>& out) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        out.clear();
        DIR* d = opendir(dir);
        if (d == nullptr) continue;
        int err = 0;
        for (;;) {
            errno = 0;
            const dirent* e = readdir(d);
            if (e == nullptr) {
                err = errno;
                break;
            }
            char* end = nullptr;
            const long n = std::strtol(e->d_name, &end, 10);
            if (n > 0 && *end == '\0') out.push_back(static_cast<pid_t>(n));
        }
        closedir(d);
        if (err == 0) return true;
    }
    return false;
}

}  // namespace os2::detail
