#include "runrecord.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "globals.h"
#include "joblog.h"

namespace zqs {

namespace {

std::string QueueSideFile(int queueNumber, const char* extension) {
    return ProductDir + "\\ZQQUEUE" + std::to_string(queueNumber) + extension;
}

}  // namespace

std::string RunNotePath(int queueNumber) { return QueueSideFile(queueNumber, ".RUN"); }

std::string ReleaseMarkPath(int queueNumber) { return QueueSideFile(queueNumber, ".GO"); }

APIRET NoteRun(int queueNumber, const RunNote& note) {
    // One line: job number, start stamp, boot, group, its leader's start.
    std::ostringstream text;
    text << note.JobID << ' ' << note.ExecuteTime << ' ' << note.Boot << ' ' << note.Group.group << ' '
         << note.Group.started << '\n';
    const std::string line = text.str();
    return os2::ReplaceFile(RunNotePath(queueNumber), line.data(), line.size(), os2::Access::OwnerOnly);
}

APIRET ClearReleaseMark(int queueNumber) {
    const APIRET rc = DosDelete(ReleaseMarkPath(queueNumber).c_str());
    return rc == ERROR_FILE_NOT_FOUND ? NO_ERROR : rc;
}

void ForgetRun(int queueNumber) {
    DosDelete(RunNotePath(queueNumber).c_str());
    ClearReleaseMark(queueNumber);
}

bool RunReleased(int queueNumber) {
    // Through the layer, so the mark is looked for in the product directory
    // the service checked, whatever now stands at its name.
    std::FILE* f = os2::OpenStream(ReleaseMarkPath(queueNumber), "rb", os2::Access::OwnerOnly);
    if (!f) return false;
    std::fclose(f);
    return true;
}

NoteFound ReadRunNote(int queueNumber, RunNote& note) {
    // A note others could have written is set aside: what ran is then as
    // unknown as for a note that cannot be read.
    bool setAside = false;
    std::FILE* f = OpenProductFile(RunNotePath(queueNumber), "rb", &setAside);
    if (!f) return errno == ENOENT && !setAside ? NoteFound::None : NoteFound::Unreadable;
    char buf[256] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const std::string text(buf, n);
    std::istringstream in(text);
    unsigned long id = 0;
    RunNote read;
    std::string rest;
    // Exactly the one line NoteRun writes: a cut or padded note is no note.
    if (!(in >> id >> read.ExecuteTime >> read.Boot >> read.Group.group >> read.Group.started) || id > 0xFFFF ||
        read.Boot.empty() || (in >> rest) || text.empty() || text.back() != '\n')
        return NoteFound::Unreadable;
    read.JobID = static_cast<std::uint16_t>(id);
    read.Group.boot = read.Boot;
    note = read;
    return NoteFound::Read;
}

void TestKillAt(std::string_view step) {
    const char* at = std::getenv("ZQSCHED_TEST_KILL_AT");
    if (at && step == at) raise(SIGKILL);
}

}  // namespace zqs
