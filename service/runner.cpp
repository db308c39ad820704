#include "runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ctime>
#include <vector>

#include "clients.h"
#include "joblog.h"
#include "queues.h"
#include "runrecord.h"

extern char** environ;

namespace zqs {

std::mutex PriorityLock;

namespace {

constexpr int MAX_UNIQUE_COUNTER = 99;
// How long a cancelled job's programs have to end on the interrupt before
// their whole group is told to end.
constexpr auto CANCEL_GRACE = std::chrono::milliseconds(300);
constexpr ULONG MAX_WAIT_PAUSE_MS = 50;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// ---- environment block ----------------------------------------------------------

// Appends `text` after the block's last string when it leaves room for the
// block's closing NUL; otherwise the string is left out.
void AppendEnv(char* block, std::size_t size, std::size_t end, std::string_view text) {
    if (end + text.size() + 2 > size) return;
    std::memcpy(block + end, text.data(), text.size());
    block[end + text.size()] = '\0';
    block[end + text.size() + 1] = '\0';
}

std::size_t EnvEnd(const char* block, std::size_t size) {
    std::size_t p = 0;
    while (p < size && block[p] != '\0') p += strnlen(block + p, size - p) + 1;
    return p;
}

// ---- the job-end entry --------------------------------------------------------------

std::int32_t QueueJobCompMsg(const zq::S_COMMANDS& job, const RESULTCODES& codes, std::uint32_t ErrorCode) {
    // Request 12 frees the entry with free().
    auto* entry = static_cast<zq::JOBTERMQENTRY*>(std::malloc(sizeof(zq::JOBTERMQENTRY)));
    if (!entry) {
        TraceErrorDetails("QueueJobCompMsg", nullptr, zq::ERR_NOT_ENOUGH_MEMORY);
        return zq::ERR_NOT_ENOUGH_MEMORY;
    }
    std::memcpy(entry->QueueName, job.QueueName, zq::QUEUE_NAME_SIZE);
    std::memcpy(entry->JobName, job.JobName, zq::JOB_NAME_SIZE);
    entry->JobID = job.JobID;
    entry->ZQErrorCode = ErrorCode;
    entry->ReturnCodes.codeTerminate = codes.codeTerminate;
    entry->ReturnCodes.codeResult = codes.codeResult;
    if (!AppendJobLogEnd(*entry, static_cast<std::int32_t>(std::time(nullptr))))
        TraceErrorDetails("AppendJobLogEnd", nullptr, 0);
    ReadQORProfile();
    if (BeepFlag || VioFlag) {
        const APIRET rc = PostJobEnd(entry);
        if (rc != NO_ERROR) {
            TraceErrorDetails("QueueJobCompMsg", nullptr, static_cast<std::int32_t>(rc));
            return static_cast<std::int32_t>(rc);
        }
        return 0;
    }
    std::free(entry);
    return 0;
}

// ---- one run ------------------------------------------------------------------------

struct Run {
    Run(JobEntry* e, JobQueue& queue) : entry(e), q(queue) {}
    JobEntry* entry;
    JobQueue& q;
    std::uint32_t ErrorCode = 0;
    bool ProgramRan = false;
    bool ErrorOccurred = false;
    char CurErrorFlag = 0;
    bool InputParam = false;
    std::string JobInp;
    RESULTCODES ReturnCodes{0, 0};
    std::vector<std::size_t> UniqueMade;  // 'W' records whose unique name this run made
    std::vector<char> env = std::vector<char>(ENV_BLOCK_SIZE, '\0');

    char Status() {
        SemLock lock(q.QueueLock());
        return entry->Job().JobStatus;
    }
};

// Waits for the program and every process of its group. A cancelled job's
// group got the interrupt; what ignores it (a shell's background programs
// do) is ended after a short grace, by force if it ignores that too, so a
// cancel never leaves the queue's worker waiting for leftovers.
APIRET WaitProgram(Run& run, PID child) {
    std::chrono::steady_clock::time_point cancelledAt{};
    bool cancelSeen = false, endSent = false;
    for (ULONG pause = 1;; pause = std::min(pause * 2, MAX_WAIT_PAUSE_MS)) {
        PID ended = 0;
        const APIRET rc = DosWaitChild(DCWA_PROCESSTREE, DCWW_NOWAIT, &run.ReturnCodes, &ended, child);
        if (rc != ERROR_CHILD_NOT_COMPLETE) return rc;
        if (!endSent && run.Status() == zq::JOB_CANCELLED) {
            const auto now = std::chrono::steady_clock::now();
            if (!cancelSeen) cancelledAt = now;
            cancelSeen = true;
            if (now - cancelledAt >= CANCEL_GRACE) {
                DosKillProcess(DKP_PROCESSTREE, child);
                endSent = true;
            }
        }
        DosSleep(pause);
    }
}

void StartProgram(Run& run, const unsigned char* record) {
    const std::string program = zq::ReadCommandText(record);
    char args[ARG_BLOCK_SIZE] = {};
    if (run.InputParam) {
        std::memcpy(args, program.data(), program.size());
        std::memcpy(args + program.size() + 1, run.JobInp.data(), run.JobInp.size());
    }
    run.InputParam = false;  // used up, whatever the start gives

    char failedModule[512] = {};
    RESULTCODES started{0, 0};
    APIRET rc;
    // The program runs only once its group is in the run's note, so a stop
    // of the service at any moment leaves a note that tells whether a
    // program of the job may still be running.
    RunNote note;
    {
        SemLock lock(run.q.QueueLock());
        note.JobID = run.entry->Job().JobID;
        note.ExecuteTime = run.entry->Job().ExecuteTime;
    }
    note.Boot = os2::BootId();
    APIRET noteRc = NO_ERROR;
    const auto admit = [&](PID child) {
        TestKillAt("held");
        noteRc = os2::MarkGroup(child, note.Group) ? NoteRun(run.q.Number(), note) : ERROR_INVALID_PROCID;
        if (noteRc == NO_ERROR) TestKillAt("noted");
        return noteRc == NO_ERROR;
    };
    // The run's first program marks its own release (see runrecord.h); a
    // later one belongs to a run that already counts as run.
    const std::string releaseMark = run.ProgramRan ? std::string() : ReleaseMarkPath(run.q.Number());
    {
        std::lock_guard<std::mutex> guard(PriorityLock);
        DosSetPriority(PRTYS_THREAD, static_cast<ULONG>(run.entry->Job().JobPriority), PRIORITY_DELTA, 0);
        rc = os2::ExecPgmAdmitted(failedModule, sizeof failedModule, args, run.env.data(), &started,
                                  program.c_str(), admit, releaseMark.empty() ? nullptr : releaseMark.c_str());
    }
    if (rc == ERROR_INTERRUPT && noteRc != NO_ERROR) rc = noteRc;  // the note's code tells why
    run.ErrorCode = rc;
    if (rc != NO_ERROR) return;
    TestKillAt("released");

    run.ProgramRan = true;
    const PID child = started.codeTerminate;
    {
        // Storing the id and testing for a cancel are one step, so exactly one
        // of the cancel and the runner signals the new program.
        SemLock lock(run.q.QueueLock());
        run.entry->Job().JobPID = child;
        run.entry->StartedPID = child;
        if (run.entry->Job().JobStatus == zq::JOB_CANCELLED) DosSendSignalException(child, XCPT_SIGNAL_INTR);
    }
    run.ErrorCode = WaitProgram(run, child);
    {
        SemLock lock(run.q.QueueLock());
        run.entry->StartedPID = 0;
    }
    if (run.ReturnCodes.codeResult != 0) {
        run.ErrorOccurred = true;
        run.CurErrorFlag = static_cast<char>(record[1]);
    }
}

// Traces the job's records as they stand, copied under the queue lock since
// requests may change the job record meanwhile.
void TraceJob(std::string_view title, JobEntry& e, JobQueue& q) {
    if (!TraceOn) return;
    std::vector<unsigned char> copy(e.Size());
    {
        SemLock lock(q.QueueLock());
        std::memcpy(copy.data(), e.Records.get(), copy.size());
    }
    TraceJobDetails(title, copy.data(), e.Lines);
}

void WalkRecords(Run& run) {
    JobEntry& e = *run.entry;
    for (std::size_t i = 1; i < e.Lines; ++i) {
        unsigned char* record = e.Record(i);
        const char type = static_cast<char>(record[0]);
        if (type == zq::CMD_END) break;
        if (type == zq::CMD_ENV) {
            SemLock lock(run.q.QueueLock());
            const std::int32_t rc = ProcessFileControl(record, CurrentLocal().second);
            run.ErrorCode = static_cast<std::uint32_t>(rc);
            // A 'W' line's file is this run's to delete only once its name was made here.
            if (rc == 0 && record[3] == static_cast<unsigned char>(zq::FILECTL_UNIQUE_DELETE))
                run.UniqueMade.push_back(i);
            AddToEnvTable(run.env.data(), run.env.size(), zq::ReadCommandText(record));
        } else if (type == zq::CMD_INPUT) {
            run.InputParam = true;
            run.JobInp = zq::ReadCommandText(record);
        } else if (type == zq::CMD_PROGRAM) {
            const char commandFlag = static_cast<char>(record[2]);
            if (run.ErrorCode == 0 && run.Status() != zq::JOB_CANCELLED &&
                (!run.ErrorOccurred || commandFlag == run.CurErrorFlag))
                StartProgram(run, record);
        }
        const bool nextIsEnd = i + 1 >= e.Lines || e.Record(i + 1)[0] == static_cast<unsigned char>(zq::CMD_END);
        if (nextIsEnd || run.ErrorCode != 0 || run.Status() == zq::JOB_CANCELLED) break;
    }
}

}  // namespace

void AddToEnvTable(char* block, std::size_t size, std::string_view text) {
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return;
    // The name with its '=' must match exactly: PATH= never touches PATHEXT=.
    const std::string_view name = text.substr(0, eq + 1);
    std::size_t p = 0;
    while (p < size && block[p] != '\0') {
        const std::size_t len = strnlen(block + p, size - p);
        if (len >= name.size() && std::memcmp(block + p, name.data(), name.size()) == 0) {
            if (len == text.size()) {
                std::memcpy(block + p, text.data(), text.size());
                return;
            }
            std::memset(block + p, ' ', eq);  // the old value stays under a blank name
        }
        p += len + 1;
    }
    AppendEnv(block, size, EnvEnd(block, size), text);
}

std::string FileControlPath(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    return std::string(text.substr(colon - 1));
}

int VerifyFileExist(const std::string& FilePath) {
    std::string host;
    if (FilePath.empty() || os2::MapPath(FilePath, host) != NO_ERROR) return 0;
    struct stat st {};
    // Any entry counts as taken, so a unique name never lands on something that was there.
    return lstat(host.c_str(), &st) == 0 ? 1 : 0;
}

std::int32_t ProcessFileControl(unsigned char* record, int second) {
    const std::string text = zq::ReadCommandText(record);
    std::size_t sep = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (IsSeparator(text[i])) sep = i;
    const std::size_t dot = text.rfind('.');
    if (sep == std::string::npos || dot == std::string::npos || dot < sep) return zq::ERR_NO_FILE_NAME;

    const char letter = static_cast<char>(record[3]);
    if (letter != zq::FILECTL_UNIQUE && letter != zq::FILECTL_UNIQUE_DELETE) return 0;

    const std::string head = text.substr(0, sep + 1);
    const std::string oldName = text.substr(sep + 1);
    const std::string suffix = text.substr(dot);
    std::string prefix;
    if (dot == sep + 1) {
        prefix = "ZQFILE";
    } else {
        long prefixLength = static_cast<long>(oldName.size()) - 4;
        if (prefixLength > 6 || prefixLength < 0) prefixLength = 6;
        const std::size_t base = dot - sep - 1;  // characters before the last '.'
        prefix = oldName.substr(0, std::min<std::size_t>(static_cast<std::size_t>(prefixLength), base));
    }
    const auto write = [record](const std::string& text) {
        zq::WriteCommandRecord(record, static_cast<char>(record[0]), text, static_cast<char>(record[1]),
                               static_cast<char>(record[2]), static_cast<char>(record[3]));
    };
    std::string lastTried;
    for (int counter = second; counter <= MAX_UNIQUE_COUNTER; ++counter) {
        std::string candidate = head + prefix + std::to_string(counter) + suffix;
        // A longer counter never fits better: the names tried end here.
        if (candidate.size() > zq::CMD_TEXT_SIZE) break;
        if (!VerifyFileExist(FileControlPath(candidate))) {
            write(candidate);
            return 0;
        }
        lastTried = std::move(candidate);
    }
    // No free name: the last one tried stays in the text, or the text stays as
    // it was when no name fitted. Either names a file that was already there,
    // which the job's end leaves alone (see ProcessJobTermination).
    if (!lastTried.empty()) write(lastTried);
    TraceErrorDetails("ProcessFileControl", nullptr, zq::ERR_CANNOT_MAKE);
    return zq::ERR_CANNOT_MAKE;
}

void ProcessJobTermination(const JobEntry& e, const std::vector<std::size_t>& UniqueMade) {
    for (std::size_t i = 1; i < e.Lines; ++i) {
        const unsigned char* r = e.Records.get() + i * zq::RECORD_SIZE;
        if (r[0] == static_cast<unsigned char>(zq::CMD_END)) break;
        if (r[0] != static_cast<unsigned char>(zq::CMD_ENV)) continue;
        const bool deleteIt =
            r[3] == static_cast<unsigned char>(zq::FILECTL_DELETE) ||
            (r[3] == static_cast<unsigned char>(zq::FILECTL_UNIQUE_DELETE) &&
             std::find(UniqueMade.begin(), UniqueMade.end(), i) != UniqueMade.end());
        if (!deleteIt) continue;
        const std::string path = FileControlPath(zq::ReadCommandText(r));
        if (!path.empty()) DosDelete(path.c_str());
    }
}

// The run after its start lines; throws std::bad_alloc when memory runs out.
static void RunJobBody(JobEntry* entry, JobQueue& q, const std::string& routine) {
    Run run(entry, q);
    // The service's own environment first, each string only where it fits.
    for (char** v = environ; v && *v; ++v)
        AppendEnv(run.env.data(), run.env.size(), EnvEnd(run.env.data(), run.env.size()), *v);

    TraceJob("JOB DETAILS BEFORE ENVIRONMENT PROCESSED - ", *entry, q);
    WalkRecords(run);
    if (run.ErrorCode != 0) TraceErrorDetails(routine, &entry->Job(), static_cast<std::int32_t>(run.ErrorCode));
    TraceJob("JOB DETAILS AFTER  ENVIRONMENT PROCESSED - ", *entry, q);

    if (run.ProgramRan) ProcessJobTermination(*entry, run.UniqueMade);
    if (run.ErrorOccurred && run.ErrorCode == 0) run.ErrorCode = zq::ERR_JOB_FAILED;

    zq::S_COMMANDS endCopy;
    {
        SemLock lock(q.QueueLock());
        std::memcpy(&endCopy, &entry->Job(), sizeof endCopy);
    }
    QueueJobCompMsg(endCopy, run.ReturnCodes, run.ErrorCode);
}

void RunJob(JobEntry* entry, JobQueue& q) {
    const std::string routine = "RunJob" + std::to_string(q.Number());
    zq::S_COMMANDS startCopy;
    {
        // Its ExecuteTime was set as the run was noted (see BeginRun).
        SemLock lock(q.QueueLock());
        std::memcpy(&startCopy, &entry->Job(), sizeof startCopy);
    }
    AppendJobLogStart(startCopy);
    try {
        RunJobBody(entry, q, routine);
    } catch (const std::bad_alloc&) {
        // Out of memory: the run ends here, without end lines or job-end entry.
        TraceErrorDetails(routine, &startCopy, zq::ERR_NOT_ENOUGH_MEMORY);
    }
}

}  // namespace zqs
