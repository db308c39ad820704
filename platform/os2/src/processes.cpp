// Starting programs, waiting for them, signalling and ending processes.
//
// Children started asynchronously lead a process group of their own. A job's
// waiter reaps only its own group (waitid by group id), so several threads
// can each wait for their own job at the same time without taking each
// other's exit statuses. Because this process is a child subreaper, whatever
// a program leaves behind comes back here when its parent ends, still in the
// group, and the group's waiter reaps it too. What nobody will wait for (a
// detached program, a group whose waiter is done, a result-discarded start)
// is reaped by a small background sweeper. Children of this process's own
// group (synchronous starts, other code's children) are left to their owners.
#include "os2/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "os2/drives.h"
#include "os2/errors.h"
#include "os2/links.h"
#include "drives_internal.h"
#include "fd.h"
#include "priority.h"
#include "procfs.h"
#include "trust.h"

extern char** environ;

namespace {

// ---- blocks -----------------------------------------------------------------

// The NUL-ended strings of a block, up to the empty string that ends it.
std::vector<std::string> BlockStrings(PCSZ block, std::size_t maxStrings = SIZE_MAX) {
    std::vector<std::string> out;
    for (PCSZ p = block; p != nullptr && *p != '\0' && out.size() < maxStrings;) {
        out.emplace_back(p);
        p += out.back().size() + 1;
    }
    return out;
}

// argv from an argument block: the program text, then the argument text split
// into words by SplitArguments. An all-zero block gives the program name alone.
std::vector<std::string> ArgvOf(PCSZ pArg, std::string_view name) {
    const std::vector<std::string> parts = BlockStrings(pArg, 2);
    std::vector<std::string> argv{parts.empty() ? std::string(name) : parts[0]};
    if (parts.size() > 1) {
        for (std::string& word : os2::SplitArguments(parts[1])) argv.push_back(std::move(word));
    }
    return argv;
}

void SetObjName(PCHAR buf, LONG cb, std::string_view text) {
    if (buf == nullptr || cb <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(cb) - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

// ---- program lookup ----------------------------------------------------------

bool EndsWithExe(std::string_view name) {
    return name.size() > 4 && strncasecmp(name.data() + name.size() - 4, ".EXE", 4) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ExecutableDirectory() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

std::vector<std::string> SearchDirectories() {
    std::vector<std::string> dirs;
    if (std::string exeDir = ExecutableDirectory(); !exeDir.empty()) dirs.push_back(exeDir);
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        dirs.emplace_back(dir.empty() ? "." : dir);  // an empty entry is the current directory
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return dirs;
}

// Whether a program file may run as this user, and the real path to start
// it by: the file and its directory owned by this user or root, and neither
// group nor others may write either (they could swap the program, or plant
// one such as CMD.EXE beside the programs, to be run as this user). Every
// link on the way to it is judged too (os2/links.h): another user's link to
// a sound program is still their choice of what runs. Started by its real
// path, so a link cannot be turned elsewhere after the check.
bool TrustedProgram(const std::string& path, std::string& real) {
    if (const os2::detail::Fd judged(os2::OpenJudgedPath(path)); !judged) return false;
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return false;
    real = resolved.get();
    struct stat file{}, dir{};
    const std::string parent = real.substr(0, std::max<std::size_t>(real.find_last_of('/'), 1));
    return stat(real.c_str(), &file) == 0 && S_ISREG(file.st_mode) && os2::detail::TrustedOwner(file.st_uid) &&
           (file.st_mode & (S_IWGRP | S_IWOTH)) == 0 && stat(parent.c_str(), &dir) == 0 &&
           os2::detail::DirectoryDistrust(dir) == nullptr;
}

// The host file that a program name names, by the lookup rules above. A
// file that may not be trusted (TrustedProgram) is passed over, as one that
// may not be run is, and the lookup goes on: so "CMD.EXE" planted by someone
// else beside the programs gives way to "CMD". When only such files are
// found, the start is refused with 5.
APIRET FindProgram(std::string_view name, std::string& found) {
    if (name.empty()) return ERROR_FILE_NOT_FOUND;
    std::vector<std::string_view> spellings{name};
    if (EndsWithExe(name)) spellings.push_back(name.substr(0, name.size() - 4));

    bool denied = false;  // a match that may not be run: keep looking, as a shell does
    const auto take = [&](const std::string& host) {
        std::string real;
        if (!TrustedProgram(host, real)) {
            denied = true;
            return false;
        }
        found = std::move(real);
        return true;
    };
    if (name.find_first_of("\\/:") != std::string_view::npos) {
        for (std::string_view spelling : spellings) {
            std::string host;
            if (APIRET rc = os2::MapPath(spelling, host); rc != NO_ERROR) return rc;
            if (IsRegularFile(host) && take(host)) return NO_ERROR;
        }
        return denied ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
    for (const std::string& dir : SearchDirectories()) {
        for (std::string_view spelling : spellings) {
            std::string host = dir + "/" + std::string(spelling);
            if (!IsRegularFile(host)) continue;
            if (access(host.c_str(), X_OK) != 0) {
                denied = true;
                continue;
            }
            if (take(host)) return NO_ERROR;
        }
    }
    return denied ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
}

// ---- result codes ------------------------------------------------------------

RESULTCODES ResultOf(const siginfo_t& info) {
    const ULONG status = static_cast<ULONG>(info.si_status);
    if (info.si_code == CLD_EXITED) return {TC_EXIT, status};
    switch (info.si_status) {
        case SIGSEGV:
        case SIGBUS:
        case SIGILL:
        case SIGFPE: return {TC_TRAP, status};
        case SIGABRT: return {TC_EXCEPTION, status};
        default: return {TC_KILLPROCESS, status};
    }
}

bool IsProcessId(PID pid) { return pid != 0 && pid <= static_cast<PID>(INT_MAX); }

// ---- /proc --------------------------------------------------------------------

struct ProcStat {
    pid_t pid = 0;
    char state = '?';
    pid_t ppid = 0;
    pid_t pgid = 0;
    unsigned long long started = 0;  // clock ticks after boot: tells a reused pid apart
};

std::optional<ProcStat> ReadStat(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    const std::size_t close = line.rfind(')');  // the command name may hold anything
    if (close == std::string::npos || close + 2 > line.size()) return std::nullopt;
    std::istringstream rest(line.substr(close + 2));
    ProcStat st;
    st.pid = pid;
    if (!(rest >> st.state >> st.ppid >> st.pgid)) return std::nullopt;
    // Fields 6 to 21 lie between the group and the start time.
    std::string skip;
    for (int field = 6; field <= 21 && rest >> skip; ++field) {
    }
    if (!(rest >> st.started)) st.started = 0;
    return st;
}

// A zombie or an exiting entry: it will never run, read or hold anything again.
bool IsDead(const ProcStat& p) { return p.state == 'Z' || p.state == 'X'; }

// Every process of the host; `whole` says whether the host gave a whole walk
// (a process that ended meanwhile is missing either way).
std::vector<ProcStat> AllProcesses(bool* whole = nullptr) {
    std::vector<pid_t> pids;
    const bool complete = os2::detail::NumberedEntries("/proc", pids);
    if (whole != nullptr) *whole = complete;
    std::vector<ProcStat> out;
    for (const pid_t pid : pids)
        if (auto st = ReadStat(pid)) out.push_back(*st);
    return out;
}

// What an end of root reaches, parents before their children: root alone, or
// for the tree form root, every member of the group it leads (a member whose
// parent ended came back to a subreaper, out of reach of a walk by parents)
// and every descendant of these. Root leads the list, also when it is gone.
std::vector<ProcStat> TreeOf(pid_t root, bool tree) {
    std::vector<ProcStat> order{ProcStat{root}};
    if (auto st = ReadStat(root)) order[0] = *st;
    if (!tree) return order;
    const std::vector<ProcStat> all = AllProcesses();
    std::multimap<pid_t, const ProcStat*> children;
    std::set<pid_t> seen{root};
    for (const ProcStat& p : all) children.emplace(p.ppid, &p);
    for (const ProcStat& p : all)
        if (p.pgid == root && seen.insert(p.pid).second) order.push_back(p);
    for (std::size_t i = 0; i < order.size(); ++i) {
        auto [first, last] = children.equal_range(order[i].pid);
        for (auto it = first; it != last; ++it)
            if (seen.insert(it->second->pid).second) order.push_back(*it->second);
    }
    return order;
}

// This boot's id: ticks after boot name a moment of one boot only.
std::string BootId() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id;
}

// ---- started groups ----------------------------------------------------------

// A group whose leader was started with its result kept; keyed by the
// leader's pid, which is also the group id.
struct Job {
    bool ended = false;
    RESULTCODES result{};
};

std::mutex g_jobsMutex;
std::map<pid_t, Job> g_jobs;

bool IsTracked(pid_t leader) {
    std::lock_guard lock(g_jobsMutex);
    return g_jobs.count(leader) != 0;
}

void Untrack(pid_t leader) {
    std::lock_guard lock(g_jobsMutex);
    g_jobs.erase(leader);
}

void RecordEnd(pid_t leader, const siginfo_t& info) {
    std::lock_guard lock(g_jobsMutex);
    auto it = g_jobs.find(leader);
    if (it == g_jobs.end()) return;
    it->second.ended = true;
    it->second.result = ResultOf(info);
}

bool LeaderEnded(pid_t leader) {
    std::lock_guard lock(g_jobsMutex);
    auto it = g_jobs.find(leader);
    return it != g_jobs.end() && it->second.ended;
}

// Hands out the leader's result once and forgets the group.
bool TakeResult(pid_t leader, RESULTCODES& result) {
    std::lock_guard lock(g_jobsMutex);
    auto it = g_jobs.find(leader);
    if (it == g_jobs.end() || !it->second.ended) return false;
    result = it->second.result;
    g_jobs.erase(it);
    return true;
}

void ReapNow(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Reaps this process's ended children that no waiter will ask for. True when
// `watched` was among them.
bool SweepOrphans(pid_t watched) {
    const pid_t self = getpid();
    const pid_t ownGroup = getpgrp();
    bool reapedWatched = false;
    for (const ProcStat& p : AllProcesses()) {
        if (p.ppid != self || p.state != 'Z' || p.pgid == ownGroup) continue;
        std::lock_guard lock(g_jobsMutex);  // no waiter starts on this group meanwhile
        if (g_jobs.count(p.pgid) != 0) continue;
        if (waitpid(p.pid, nullptr, WNOHANG) == p.pid && p.pid == watched) reapedWatched = true;
    }
    return reapedWatched;
}

[[noreturn]] void SweeperMain() {
    using namespace std::chrono_literals;
    for (;;) {
        siginfo_t info{};
        // Sleeps until some child has ended, without reaping it.
        if (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0) {
            if (errno != EINTR) std::this_thread::sleep_for(1s);  // no children at all
            continue;
        }
        // A child that is not ours to reap stays until its waiter takes it.
        if (!SweepOrphans(info.si_pid)) std::this_thread::sleep_for(200ms);
    }
}

void StartReaping(bool asSubreaper) {
    static std::once_flag subreaperOnce;
    static std::once_flag sweeperOnce;
    if (asSubreaper) {
        std::call_once(subreaperOnce, [] { (void)prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); });
    }
    std::call_once(sweeperOnce, [] { std::thread(SweeperMain).detach(); });
}

// ---- starting ----------------------------------------------------------------

enum class Mode {
    Foreground,  // this process's group; the caller waits at once
    OwnGroup,    // a group of its own, tracked for DosWaitChild
    Detached,    // a session of its own and null standard handles; the system reaps it
};

struct Launch {
    std::string path;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    bool inheritEnv = true;
    bool setNice = false;
    int nice = 0;
    Mode mode = Mode::Foreground;
    std::string workDir;
    // A group's program held at its start until this admits it (see
    // os2::ExecPgmAdmitted); none: it runs at once.
    const std::function<bool(PID)>* admit = nullptr;
    // Host path of the file the admitted child makes before it runs ("": none).
    std::string releaseMark;
};

// What a child writes to the start pipe: the detached start's intermediate
// process tells the program's pid; a failed exec tells its errno. Nothing at
// all (the pipe closes on exec) means the program runs.
struct StartReport {
    pid_t pid;
    int err;
};

// Pointer arrays for execve, built before fork: the child may not allocate.
std::vector<char*> PointersOf(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

void Report(int fd, StartReport report) {
    const ssize_t n = write(fd, &report, sizeof report);
    (void)n;
}

// The byte that lets a held program run.
constexpr char kAdmitted = 'G';

// Runs in a held child between fork and exec: waits for the byte that admits
// it. Should its starter end first, the child is killed (the parent-death
// signal) and the program never runs; the check of the parent after setting
// it covers a starter that ended before. Once admitted, and only while its
// starter still runs, the child makes the release mark (when one is asked
// for): so the mark is there exactly when the program was let go, whenever
// the starter ends. Async-signal-safe calls only.
void AwaitAdmission(pid_t starter, int gate, const std::string& releaseMark, int reportFd) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != starter) _exit(127);
    char c = 0;
    ssize_t n;
    while ((n = read(gate, &c, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1 || c != kAdmitted) _exit(127);
    // The program itself outlives its starter, as any job does; a starter
    // gone before this point never learns of the program, so it must not run.
    (void)prctl(PR_SET_PDEATHSIG, 0);
    if (getppid() != starter) _exit(127);
    if (!releaseMark.empty()) {
        // Only its existence counts. Not synced: a crash of the machine takes
        // the run with it, and a run of an earlier boot runs again anyway.
        const int fd = open(releaseMark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd < 0) {
            Report(reportFd, {0, errno});
            _exit(127);
        }
        close(fd);
    }
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void ExecChild(const Launch& l, char* const* argv, char* const* envp, int fd) {
    // Ignored signals and the forking thread's mask would survive exec; a
    // program must see Ctrl+C and the end signal as a freshly started one.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) (void)sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    (void)sigprocmask(SIG_SETMASK, &none, nullptr);
    // The class its starter asked for (see DosSetPriority); lowering always works.
    if (l.setNice) (void)setpriority(PRIO_PROCESS, 0, l.nice);
    if (!l.workDir.empty() && chdir(l.workDir.c_str()) != 0) {
        Report(fd, {0, errno});
        _exit(127);
    }
    execve(l.path.c_str(), argv, envp);
    Report(fd, {0, errno});
    _exit(127);
}

// A detached program has no terminal or console of its starter: its standard
// handles are the null device, so nothing it (or what it starts) writes
// reaches whoever started it, and no write fails once that terminal or pipe
// has gone. The report descriptor is moved above them first should it be one
// of them (a starter with a closed standard handle). The report descriptor
// to use, or -1 with errno set. Runs between fork and exec: async-signal-safe
// calls only, in a child of one thread.
int NullStandardHandles(int report) {
    if (report <= STDERR_FILENO && (report = fcntl(report, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)) < 0) return -1;
    // Not close-on-exec: should it land on a standard handle, dup2 onto
    // itself would leave the flag, and exec would close it.
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) return -1;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (dup2(null, fd) < 0) return -1;
    if (null > STDERR_FILENO) close(null);
    return report;
}

APIRET Spawn(const Launch& l, pid_t& started) {
    std::vector<char*> argv = PointersOf(l.argv);
    std::vector<char*> envp = PointersOf(l.env);
    char* const* env = l.inheritEnv ? environ : envp.data();

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return os2::FromErrno(errno, ERROR_NOT_ENOUGH_MEMORY);
    int gate[2] = {-1, -1};
    if (l.admit && pipe2(gate, O_CLOEXEC) != 0) {
        const int err = errno;
        close(fds[0]);
        close(fds[1]);
        return os2::FromErrno(err, ERROR_NOT_ENOUGH_MEMORY);
    }
    const pid_t starter = getpid();
    // A tracked child is in the table before it can end, so the sweeper
    // never takes it for an orphan.
    std::unique_lock jobsLock(g_jobsMutex, std::defer_lock);
    if (l.mode == Mode::OwnGroup) jobsLock.lock();
    const pid_t child = fork();
    if (child < 0) {
        const int err = errno;
        close(fds[0]);
        close(fds[1]);
        if (l.admit) {
            close(gate[0]);
            close(gate[1]);
        }
        return os2::FromErrno(err, ERROR_NOT_ENOUGH_MEMORY);
    }
    if (child == 0) {
        close(fds[0]);
        if (l.mode == Mode::OwnGroup) (void)setpgid(0, 0);
        if (l.admit) {
            close(gate[1]);
            AwaitAdmission(starter, gate[0], l.releaseMark, fds[1]);
        }
        if (l.mode == Mode::Detached) {
            // Double fork: the program is nobody's child here, so it can never
            // stay a zombie of the starter.
            const pid_t program = fork();
            if (program < 0) {
                Report(fds[1], {0, errno});
                _exit(127);
            }
            if (program > 0) {
                Report(fds[1], {program, 0});
                _exit(0);
            }
            (void)setsid();
            const int report = NullStandardHandles(fds[1]);
            if (report < 0) {
                Report(fds[1], {0, errno});
                _exit(127);
            }
            ExecChild(l, argv.data(), env, report);
        }
        ExecChild(l, argv.data(), env, fds[1]);
    }
    if (l.mode == Mode::OwnGroup) {
        (void)setpgid(child, child);  // also here: signals may follow at once
        g_jobs[child] = Job{};
        jobsLock.unlock();
    }
    close(fds[1]);
    if (l.admit) {
        close(gate[0]);
        const bool admitted = (*l.admit)(static_cast<PID>(child));
        const bool told = admitted && write(gate[1], &kAdmitted, 1) == 1;
        close(gate[1]);
        if (!told) {
            // Never admitted: the program must not run, whoever else still
            // holds the gate open.
            (void)kill(child, SIGKILL);
            close(fds[0]);
            ReapNow(child);
            Untrack(child);
            return ERROR_INTERRUPT;
        }
    }

    pid_t program = child;
    int err = 0;
    for (;;) {
        StartReport report{};
        const ssize_t n = read(fds[0], &report, sizeof report);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof report)) break;
        if (report.err != 0) err = report.err;
        else program = report.pid;
    }
    close(fds[0]);
    if (l.mode == Mode::Detached) ReapNow(child);  // the intermediate ends at once
    if (err != 0) {
        if (l.mode != Mode::Detached) {
            ReapNow(child);
            if (l.mode == Mode::OwnGroup) Untrack(child);
        }
        return os2::FromErrno(err, ERROR_ACCESS_DENIED);
    }
    started = program;
    return NO_ERROR;
}

RESULTCODES WaitForeground(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, pid, &info, WEXITED) != 0 && errno == EINTR) {
    }
    return ResultOf(info);
}

APIRET Start(ULONG execFlag, PCSZ pArg, PCSZ pEnv, PCSZ pName, PCSZ workDir,
             RESULTCODES& result, const std::function<bool(PID)>* admit = nullptr, PCSZ releaseMark = nullptr) {
    if (pName == nullptr) return ERROR_INVALID_PARAMETER;
    Launch l;
    switch (execFlag) {
        case EXEC_SYNC: l.mode = Mode::Foreground; break;
        case EXEC_ASYNC:
        case EXEC_ASYNCRESULT: l.mode = Mode::OwnGroup; break;
        case EXEC_BACKGROUND: l.mode = Mode::Detached; break;
        default: return ERROR_INVALID_PARAMETER;
    }
    if (APIRET rc = FindProgram(pName, l.path); rc != NO_ERROR) return rc;
    if (workDir != nullptr && *workDir != '\0') {
        if (APIRET rc = os2::MapPath(workDir, l.workDir); rc != NO_ERROR) return rc;
    }
    l.argv = ArgvOf(pArg, pName);
    l.inheritEnv = pEnv == nullptr;
    if (!l.inheritEnv) l.env = BlockStrings(pEnv);
    l.setNice = os2::detail::RequestedNice(l.nice);
    if (l.mode == Mode::OwnGroup) l.admit = admit;
    if (l.admit && releaseMark != nullptr && *releaseMark != '\0') {
        // The child makes the mark before exec, while it still holds every
        // descriptor of this process: through a pinned directory's, so the
        // mark lands in the directory that was checked, whatever its name
        // now names.
        if (APIRET rc = os2::detail::MapPinned(releaseMark, l.releaseMark); rc != NO_ERROR) return rc;
    }
    if (l.mode != Mode::Foreground) StartReaping(l.mode == Mode::OwnGroup);

    pid_t pid = 0;
    if (APIRET rc = Spawn(l, pid); rc != NO_ERROR) return rc;
    if (execFlag == EXEC_SYNC) {
        result = WaitForeground(pid);
        return NO_ERROR;
    }
    if (execFlag == EXEC_ASYNC) Untrack(pid);  // its result is not kept
    result = {static_cast<ULONG>(pid), 0};
    return NO_ERROR;
}

// ---- ending --------------------------------------------------------------------

using EndClock = std::chrono::steady_clock;
// How long a process has to end on SIGTERM (to clean up) before SIGKILL, and
// how long SIGKILL may take to show: a process in an uninterruptible wait
// ends only once that wait is over.
constexpr auto kEndGrace = std::chrono::seconds(2);
constexpr auto kKillBound = std::chrono::seconds(10);

// Whether the process listed as `p` has ended: gone, a zombie, or its id now
// names a process started later.
bool HasEnded(const ProcStat& p) {
    const auto now = ReadStat(p.pid);
    return !now || IsDead(*now) || now->started != p.started;
}

// Waits until every listed process has ended or the deadline passes; the
// ones still running.
std::vector<ProcStat> Survivors(std::vector<ProcStat> procs, EndClock::time_point deadline) {
    using namespace std::chrono_literals;
    for (auto pause = 2ms;; pause = std::min(pause * 2, 50ms)) {
        std::erase_if(procs, HasEnded);
        if (procs.empty() || EndClock::now() >= deadline) return procs;
        std::this_thread::sleep_for(pause);
    }
}

// Ends root (and for the tree form all it reaches, see TreeOf): SIGTERM
// first, parents before their children, so a parent does not see its
// children end and exit on its own with a result that hides the kill; then
// SIGKILL to whatever has not ended after the grace, so a program that
// ignores or traps SIGTERM ends all the same. Returns once all have ended:
// 0, the code of a root that cannot be signalled, or ERROR_TIMEOUT when
// some process outlived even SIGKILL. This process, should it be in the
// tree, is told last and not waited for.
APIRET EndProcesses(pid_t root, bool tree) {
    const pid_t self = getpid();
    // The tree is read before anything is signalled: once a parent ends, its
    // children move to another parent and could no longer be found.
    std::vector<ProcStat> procs = TreeOf(root, tree);
    const bool selfInTree = std::erase_if(procs, [self](const ProcStat& p) { return p.pid == self; }) != 0;
    int rootErr = 0;
    for (const ProcStat& p : procs)
        if (kill(p.pid, SIGTERM) != 0 && p.pid == root) rootErr = errno;
    // A group whose leader is gone still ends; a lone missing root does not.
    if (rootErr != 0 && (rootErr != ESRCH || procs.size() == 1)) return os2::FromErrno(rootErr, ERROR_INVALID_PROCID);
    if (rootErr == ESRCH) procs.erase(procs.begin());

    std::vector<ProcStat> left = Survivors(std::move(procs), EndClock::now() + kEndGrace);
    if (!left.empty() && tree) {
        // What they started meanwhile ends with them.
        for (const ProcStat& p : TreeOf(root, true))
            if (p.pid != self && std::none_of(left.begin(), left.end(), [&](const ProcStat& q) { return q.pid == p.pid; }))
                left.push_back(p);
    }
    for (const ProcStat& p : left)
        if (p.started != 0 && !HasEnded(p)) (void)kill(p.pid, SIGKILL);
    left = Survivors(std::move(left), EndClock::now() + kKillBound);
    if (selfInTree) (void)kill(self, SIGTERM);
    return left.empty() ? NO_ERROR : ERROR_TIMEOUT;
}

}  // namespace

namespace os2 {

std::vector<std::string> SplitArguments(std::string_view text, Quotes quotes) {
    std::vector<std::string> words;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && blank(text[i])) ++i;
        if (i >= text.size()) break;
        std::string word;
        bool quoted = false;
        for (; i < text.size() && (quoted || !blank(text[i])); ++i) {
            // A backslash is an ordinary character: OS/2 paths end in one.
            if (text[i] == '"') quoted = !quoted;
            if (text[i] != '"' || quotes == Quotes::kept) word += text[i];
        }
        words.push_back(std::move(word));
    }
    return words;
}

APIRET StartDetached(PCSZ program, PCSZ args, PCSZ workDir) {
    if (program == nullptr) return ERROR_INVALID_PARAMETER;
    std::string block = program;
    block += '\0';
    block += args != nullptr ? args : "";
    block += '\0';
    block += '\0';
    RESULTCODES ignored{};
    return Start(EXEC_BACKGROUND, block.c_str(), nullptr, program, workDir, ignored);
}

bool MarkGroup(PID leader, GroupMark& mark) {
    if (!IsProcessId(leader)) return false;
    const auto st = ReadStat(static_cast<pid_t>(leader));
    if (!st || st->started == 0) return false;
    mark = GroupMark{leader, st->started, BootId()};
    return true;
}

bool GroupRunning(const GroupMark& mark) {
    if (!IsProcessId(mark.group) || mark.boot != BootId()) return false;
    const pid_t group = static_cast<pid_t>(mark.group);
    if (const auto leader = ReadStat(group)) {
        // The id names a later process only once the whole group has gone:
        // an id stays taken while a group of that id has a member.
        if (leader->started != mark.started) return false;
        if (!IsDead(*leader)) return true;
    }
    // The leader has ended: what it left in its group still counts. Without
    // a whole walk the group counts as running; the caller looks again.
    bool whole = false;
    const std::vector<ProcStat> all = AllProcesses(&whole);
    return !whole ||
           std::any_of(all.begin(), all.end(), [&](const ProcStat& p) { return p.pgid == group && !IsDead(p); });
}

std::string BootId() { return ::BootId(); }

APIRET ExecPgmAdmitted(PCHAR pObjname, LONG cbObjname, PCSZ pArg, PCSZ pEnv, PRESULTCODES pRes, PCSZ pName,
                       const std::function<bool(PID)>& admit, PCSZ releaseMark) {
    RESULTCODES result{};
    const APIRET rc = Start(EXEC_ASYNCRESULT, pArg, pEnv, pName, nullptr, result, &admit, releaseMark);
    SetObjName(pObjname, cbObjname, rc != NO_ERROR && pName != nullptr ? pName : "");
    if (rc == NO_ERROR && pRes != nullptr) *pRes = result;
    return rc;
}

bool ProcessEnded(std::uint32_t pid) {
    if (pid == 0) return false;
    if (pid > static_cast<std::uint32_t>(INT_MAX)) return true;
    if (kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/stat", static_cast<unsigned>(pid));
    std::FILE* f = std::fopen(path, "re");
    char line[256] = {};
    const bool read = f != nullptr && std::fgets(line, sizeof line, f) != nullptr;
    if (f != nullptr) std::fclose(f);
    // A zombie reaped between the two looks leaves nothing to read.
    if (!read) return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    const char* close = std::strrchr(line, ')');
    return close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

}  // namespace os2

APIRET DosExecPgm(PCHAR pObjname, LONG cbObjname, ULONG execFlag, PCSZ pArg, PCSZ pEnv,
                  PRESULTCODES pRes, PCSZ pName) {
    RESULTCODES result{};
    const APIRET rc = Start(execFlag, pArg, pEnv, pName, nullptr, result);
    SetObjName(pObjname, cbObjname, rc != NO_ERROR && pName != nullptr ? pName : "");
    if (rc == NO_ERROR && pRes != nullptr) *pRes = result;
    return rc;
}

APIRET DosWaitChild(ULONG action, ULONG option, PRESULTCODES pres, PPID ppid, PID pid) {
    if (action > DCWA_PROCESSTREE || option > DCWW_NOWAIT) return ERROR_INVALID_PARAMETER;
    if (!IsProcessId(pid)) return ERROR_INVALID_PROCID;
    const pid_t leader = static_cast<pid_t>(pid);
    if (!IsTracked(leader)) return ERROR_WAIT_NO_CHILDREN;
    const bool noWait = option == DCWW_NOWAIT;

    // Only this job's processes are reaped here, so other threads can wait
    // for their own jobs meanwhile. First the program itself.
    while (!LeaderEnded(leader)) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | (noWait ? WNOHANG : 0)) != 0) {
            if (errno == EINTR) continue;
            if (errno == ECHILD) break;
            return os2::FromErrno(errno, ERROR_WAIT_NO_CHILDREN);
        }
        if (info.si_pid == 0) return ERROR_CHILD_NOT_COMPLETE;
        RecordEnd(leader, info);
    }
    // Then the rest of its group: whatever outlives its parent comes back
    // here, so the group has ended when no child of this process is left in
    // it. A member may also leave the group (setsid) instead of ending, which
    // the kernel reports to no waiter, so this part polls.
    using namespace std::chrono_literals;
    for (auto pause = 2ms; action == DCWA_PROCESSTREE; pause = std::min(pause * 2, 100ms)) {
        siginfo_t info{};
        if (waitid(P_PGID, static_cast<id_t>(leader), &info, WEXITED | WNOHANG) != 0) {
            if (errno == EINTR) continue;
            if (errno == ECHILD) break;
            return os2::FromErrno(errno, ERROR_WAIT_NO_CHILDREN);
        }
        if (info.si_pid == leader) RecordEnd(leader, info);
        if (info.si_pid != 0) continue;
        if (noWait) return ERROR_CHILD_NOT_COMPLETE;
        std::this_thread::sleep_for(pause);
    }
    RESULTCODES result{};
    if (!TakeResult(leader, result)) return ERROR_WAIT_NO_CHILDREN;
    if (pres != nullptr) *pres = result;
    if (ppid != nullptr) *ppid = pid;
    return NO_ERROR;
}

APIRET DosSendSignalException(PID pid, ULONG exception) {
    int sig = 0;
    switch (exception) {
        case XCPT_SIGNAL_INTR:
        case XCPT_SIGNAL_BREAK: sig = SIGINT; break;
        case XCPT_SIGNAL_KILLPROC: sig = SIGTERM; break;
        default: return ERROR_INVALID_PARAMETER;
    }
    if (!IsProcessId(pid)) return ERROR_INVALID_PROCID;
    const pid_t target = static_cast<pid_t>(pid);
    // A job started here leads its own group; the group outlives the leader
    // while a waiter is still collecting what the program left running.
    const pid_t group = IsTracked(target) ? target : getpgid(target);
    if (group < 0) return os2::FromErrno(errno, ERROR_INVALID_PROCID);
    // The whole group, as the keyboard signals a foreground command; never
    // this process's own group, which a program in it would share with us.
    const int rc = group > 1 && group != getpgrp() ? kill(-group, sig) : kill(target, sig);
    return rc == 0 ? NO_ERROR : os2::FromErrno(errno, ERROR_INVALID_PROCID);
}

APIRET DosKillProcess(ULONG action, PID pid) {
    if (action > DKP_PROCESS) return ERROR_INVALID_PARAMETER;
    if (!IsProcessId(pid)) return ERROR_INVALID_PROCID;
    return EndProcesses(static_cast<pid_t>(pid), action == DKP_PROCESSTREE);
}
