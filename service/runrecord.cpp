#include "runrecord.h"

#include <signal.h>

#include <cstdlib>
#include <sstream>

#include "globals.h"
#include "joblog.h"

namespace zqs {

std::string RunNotePath(int queueNumber) {
    return ProductDir + "\\ZQQUEUE" + std::to_string(queueNumber) + ".RUN";
}

APIRET NoteRun(int queueNumber, const RunNote& note) {
    // One line: job number, start stamp, boot, group, its leader's start.
    std::ostringstream text;
    text << note.JobID << ' ' << note.ExecuteTime << ' ' << note.Boot << ' ' << note.Group.group << ' '
         << note.Group.started << '\n';
    const std::string line = text.str();
    return os2::ReplaceFile(RunNotePath(queueNumber), line.data(), line.size(), os2::Access::OwnerOnly);
}

void ForgetRun(int queueNumber) { DosDelete(RunNotePath(queueNumber).c_str()); }

bool ReadRunNote(int queueNumber, RunNote& note) {
    std::FILE* f = OpenProductFile(RunNotePath(queueNumber), "rb");
    if (!f) return false;
    char buf[256] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::istringstream in(std::string(buf, n));
    unsigned long id = 0;
    RunNote read;
    if (!(in >> id >> read.ExecuteTime >> read.Boot >> read.Group.group >> read.Group.started) || id > 0xFFFF ||
        read.Boot.empty())
        return false;
    read.JobID = static_cast<std::uint16_t>(id);
    read.Group.boot = read.Boot;
    note = read;
    return true;
}

void TestKillAtHeldStart() {
    if (std::getenv("ZQSCHED_TEST_KILL_HELD_START")) raise(SIGKILL);
}

}  // namespace zqs
