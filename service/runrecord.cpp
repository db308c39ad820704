#include "runrecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "globals.h"

namespace zqs {

namespace {

constexpr ULONG EARLIER_RUN_POLL_MS = 200;

// One owner-only file per queue in the objects directory (its directories are
// the user's own), which one service at a time uses, as it does the pipe.
std::string RecordPath(int queueNumber) {
    std::string path;
    const std::string name = "\\ZQSCHED\\RUN" + std::to_string(queueNumber);
    return os2::ObjectPath(name, path) == NO_ERROR ? path : std::string();
}

}  // namespace

void RecordRun(int queueNumber, PID leader) {
    os2::GroupMark mark;
    const std::string path = RecordPath(queueNumber);
    if (path.empty() || !os2::MarkGroup(leader, mark)) return;
    const std::string text = std::to_string(mark.group) + " " + std::to_string(mark.started) + " " + mark.boot + "\n";
    // Replaced whole, so a reader never sees half a record.
    const std::string tmp = path + ".new";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written || std::rename(tmp.c_str(), path.c_str()) != 0) unlink(tmp.c_str());
}

void ClearRun(int queueNumber) {
    const std::string path = RecordPath(queueNumber);
    if (!path.empty()) unlink(path.c_str());
}

void WaitForEarlierRun(int queueNumber) {
    const std::string path = RecordPath(queueNumber);
    if (path.empty()) return;
    std::ifstream file(path);
    os2::GroupMark mark;
    if (file >> mark.group >> mark.started >> mark.boot) {
        while (NotShutdown && os2::GroupRunning(mark)) DosSleep(EARLIER_RUN_POLL_MS);
    }
    if (NotShutdown) ClearRun(queueNumber);
}

}  // namespace zqs
