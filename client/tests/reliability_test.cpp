// Reliability of the service as its clients meet it: kills at random moments,
// a storm of client processes, programs that leave processes behind, and
// processes of another user. Clients are real processes using the library.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "other_user.h"
#include "proc_walk.h"
#include "service_fixture.h"

namespace {

using namespace zqtest;
using namespace std::chrono_literals;

// ---- client processes ----------------------------------------------------------

// Runs fn in a child process that dies with the test; fn's result is its exit code.
pid_t Fork(const std::function<int()>& fn) {
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::fflush(nullptr);
        _exit(fn());
    }
    return pid;
}

// Waits for `done()` while things get on: false once `progress()` (how far
// the work got) has not changed for kEventWait. Long work on a loaded machine
// may take as long as it needs, a stuck one fails no later than any other wait.
bool WaitWhileGettingOn(const std::function<bool()>& done, const std::function<std::uintmax_t()>& progress) {
    std::uintmax_t seen = progress();
    auto deadline = std::chrono::steady_clock::now() + kEventWait;
    while (!done()) {
        const std::uintmax_t now = progress();
        if (now != seen) {
            seen = now;
            deadline = std::chrono::steady_clock::now() + kEventWait;
        } else if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The child's exit code; -1 (and the child killed) when it has gone kEventWait
// without progress. `progress`, when given, tells how far the child got (a
// report file's size, say).
int Reap(pid_t pid, const std::function<std::uintmax_t()>& progress = {}) {
    int status = 0;
    const bool ended = WaitWhileGettingOn([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                          progress ? progress : [] { return std::uintmax_t{0}; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// True once the child has ended, leaving it to be reaped.
bool Ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Size of a file written as it goes; 0 while it is missing.
std::uintmax_t SizeOf(const fs::path& file) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

// Number of lines in the files.
std::size_t LinesIn(const std::vector<fs::path>& files) {
    std::size_t n = 0;
    for (const fs::path& f : files) {
        const std::string text = ReadFile(f);
        n += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    return n;
}

// A pipe whose write end's closing lets every waiting child go at once.
class Gate {
public:
    Gate() { EXPECT_EQ(pipe(fds_), 0); }
    ~Gate() { Open(); close(fds_[0]); }
    void Wait() {  // in a child
        close(fds_[1]);
        char c;
        while (read(fds_[0], &c, 1) < 0 && errno == EINTR) {
        }
    }
    void Open() {
        if (fds_[1] >= 0) close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2] = {-1, -1};
};

// ---- jobs -------------------------------------------------------------------------

// A job of `comments` comment records around "/bin/sh -c script".
std::vector<unsigned char> Job(const std::string& name, int queue, char status, int comments,
                               const std::string& script = "true") {
    const std::size_t count = 4 + static_cast<std::size_t>(comments);
    std::vector<unsigned char> job(count * zq::RECORD_SIZE, 0);
    auto& s = JobRecordOf(job);
    s.CommandType = zq::CMD_JOB;
    zq::SetField(s.JobName, name);
    zq::CopyQueueName(queue, s.QueueName);
    s.JobStatus = status;
    s.CmdFileType = zq::FILETYPE_CMD;
    s.SingleRecurFlag = zq::SINGLE_JOB;
    s.NumberOfLines = static_cast<std::uint16_t>(count);
    s.JobPriority = zq::PRIORITY_REGULAR;
    unsigned char* r = job.data() + zq::RECORD_SIZE;
    for (int i = 0; i < comments; ++i, r += zq::RECORD_SIZE)
        zq::WriteCommandRecord(r, zq::CMD_COMMENT, name + " comment " + std::to_string(i));
    zq::WriteCommandRecord(r, zq::CMD_INPUT, "-c \"" + script + "\"");
    zq::WriteCommandRecord(r + zq::RECORD_SIZE, zq::CMD_PROGRAM, "/bin/sh");
    zq::WriteCommandRecord(r + 2 * zq::RECORD_SIZE, zq::CMD_END, "", 0, 0, 0);
    return job;
}

// The records with the fields the service owns cleared (the start date and
// time too: every job here is sent without them).
std::vector<unsigned char> ClientFields(std::vector<unsigned char> job) {
    auto& s = JobRecordOf(job);
    s.JobID = 0;
    s.JobStatus = s.PrevJobStatus = 0;
    s.JobPID = 0;
    s.ExecuteTime = 0;
    std::memset(s.StartDate, 0, sizeof s.StartDate);
    std::memset(s.StartTime, 0, sizeof s.StartTime);
    return job;
}

constexpr std::uint16_t kLargestList = (zq::SHARED_BLOCK_SIZE - sizeof(zq::GET_LIST_CMD)) / sizeof(zq::D_LIST);
static_assert(kLargestList == 862);

struct Listing {
    std::uint32_t code = 0;
    std::uint16_t jobs = 0;
    std::vector<zq::D_LIST> lines;
};

Listing List(std::uint16_t room = kLargestList) {
    Listing l;
    l.lines.resize(room);
    ZQGetList(l.lines.data(), &room, &l.jobs, &l.code);
    return l;
}

// Every job in the queues by name, with its records as request 5 gives them.
std::map<std::string, std::vector<unsigned char>> JobsByName() {
    std::map<std::string, std::vector<unsigned char>> out;
    const Listing l = List();
    EXPECT_TRUE(l.code == 0 || l.code == CodeOf(zq::ZQE_QUEUE_EMPTY)) << l.code;
    for (const zq::D_LIST& line : l.lines) {
        if (line.JobID == 0) continue;
        zq::S_COMMANDS s{};
        std::uint32_t code = 0;
        if (!ZQGetSCmd(line.JobID, &s, &code)) continue;  // ran meanwhile
        std::vector<unsigned char> records(std::size_t{s.NumberOfLines} * zq::RECORD_SIZE);
        if (!ZQGetJob(line.JobID, s.NumberOfLines, records.data(), &code)) continue;
        out[zq::FieldText(s.JobName)] = std::move(records);
    }
    return out;
}

// Names of the jobs whose run the job log shows: the line before "... started".
std::set<std::string> StartedNames(const std::string& log) {
    std::set<std::string> names;
    std::istringstream in(log);
    std::string prev, line;
    while (std::getline(in, line)) {
        if (line.find("... started") != std::string::npos) {
            std::istringstream words(prev);
            std::string w, last;
            while (words >> w) last = w;
            names.insert(last);
        }
        prev = line;
    }
    return names;
}

// A queue file is its status byte and whole jobs, 'S' first and 'T' last.
void ExpectSoundQueueFile(const fs::path& file, const std::string& when) {
    if (!fs::exists(file)) return;
    const std::string data = ReadFile(file);
    ASSERT_GE(data.size(), 1u) << file << " " << when;
    std::size_t at = 1;
    while (at < data.size()) {
        ASSERT_LE(at + zq::RECORD_SIZE, data.size()) << file << " short " << when;
        zq::S_COMMANDS s;
        std::memcpy(&s, data.data() + at, sizeof s);
        ASSERT_EQ(s.CommandType, zq::CMD_JOB) << file << " " << when;
        ASSERT_GE(s.NumberOfLines, zq::MIN_JOB_LINES) << file << " " << when;
        const std::size_t end = at + std::size_t{s.NumberOfLines} * zq::RECORD_SIZE;
        ASSERT_LE(end, data.size()) << file << " short " << when;
        ASSERT_EQ(data[end - zq::RECORD_SIZE], zq::CMD_END) << file << " " << when;
        at = end;
    }
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> out;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
    for (const pid_t task : zqtest::NumberedEntries(tasks)) {
        std::istringstream in(ReadFile(tasks + std::to_string(task) + "/children"));
        pid_t c;
        while (in >> c) out.push_back(c);
    }
    return out;
}

// The state letter and process group of a process; '-' when it is gone.
std::pair<char, pid_t> StateOf(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return {'-', 0};
    std::istringstream rest(stat.substr(close + 2));
    char state = '-';
    pid_t ppid = 0, pgid = 0;
    rest >> state >> ppid >> pgid;
    return {state, pgid};
}

std::vector<pid_t> ZombiesOf(pid_t pid) {
    std::vector<pid_t> out;
    for (pid_t c : ChildrenOf(pid))
        if (StateOf(c).first == 'Z') out.push_back(c);
    return out;
}

std::vector<pid_t> GroupMembers(pid_t pgid) {
    std::vector<pid_t> out;
    for (const pid_t pid : zqtest::NumberedEntries("/proc")) {
        const auto [state, group] = StateOf(pid);
        if (state != '-' && group == pgid) out.push_back(pid);
    }
    return out;
}

// Connects the test process itself; false with a test failure otherwise.
bool Connect() {
    std::uint32_t code = 0;
    const int ok = ZQOpen(nullptr, &code);
    EXPECT_EQ(ok, 1) << "code " << static_cast<std::int32_t>(code);
    return ok == 1;
}

void SetQueues(char letter, std::initializer_list<const char*> names) {
    for (const char* q : names) {
        std::uint32_t code = 0;
        EXPECT_EQ(ZQChgQStatus(q, letter, &code), 1) << q;
    }
}

// Block files (8 hex digits) in a directory.
std::size_t FilesIn(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().size() == 8;
    return n;
}

// ---- 1. crash safety ----------------------------------------------------------------

// One client's turn between two kills: submits, holds, releases and cancels
// its own jobs until its budget is spent or the service is gone, writing one
// line per request as it is answered: "<op> <name> <code> <queue> <status> <comments>".
int CrashClient(int client, int round, unsigned seed, int budget, const fs::path& report) {
    std::FILE* out = std::fopen(report.c_str(), "w");
    if (!out) return 1;
    std::setvbuf(out, nullptr, _IOLBF, 0);  // the test counts the lines to time its kill
    std::uint32_t code = 0;
    if (!ZQOpen(nullptr, &code)) {
        std::fclose(out);
        return 0;  // killed already
    }
    std::mt19937 rng(seed);
    std::vector<std::pair<std::uint16_t, std::string>> mine;
    for (int i = 0; i < budget; ++i) {
        const unsigned pick = rng() % 100;
        char op = 'S';
        std::string name;
        int queue = 0, comments = 0;
        char status = '-';
        if (mine.empty() || pick < 55) {
            name = "c" + std::to_string(client) + "r" + std::to_string(round) + "n" + std::to_string(i);
            queue = 1 + static_cast<int>(rng() % 3);
            // Queues 1 and 2 are held; in queue 3 half the jobs run at once.
            status = queue == 3 && rng() % 2 ? zq::JOB_HELD : zq::JOB_PENDING;
            comments = static_cast<int>(rng() % 4);
            auto job = Job(name, queue, status, comments);
            std::uint16_t id = 0;
            ZQSubmit(job.data(), &id, &code);
            if (code == 0) mine.emplace_back(id, name);
        } else {
            const std::size_t k = rng() % mine.size();
            op = pick < 70 ? zq::JOB_HELD : pick < 82 ? zq::JOB_RELEASE : zq::JOB_CANCELLED;
            name = mine[k].second;
            ZQChangeStatus("QUEUE-1", mine[k].first, op, nullptr, nullptr, &code);
            if (op == zq::JOB_CANCELLED) mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(k));
        }
        std::fprintf(out, "%c %s %d %d %c %d\n", op, name.c_str(), static_cast<std::int32_t>(code), queue, status,
                     comments);
        if (code != 0 && code != zq::ERR_QUE_ELEMENT_NOT_EXIST) break;  // the service is gone
    }
    std::fclose(out);
    return 0;
}

// The job log's entries (name line and message line) of job `name`.
std::string LogLinesOf(const std::string& log, const std::string& name) {
    std::istringstream in(log);
    std::string line, out;
    bool take = false;
    while (std::getline(in, line)) {
        if (take) out += line + "\n";
        std::istringstream words(line);
        std::string w;
        take = false;
        while (words >> w) take = take || w == name;
        if (take) out += line + "\n";
    }
    return out;
}

using JobsByNameMap = std::map<std::string, std::vector<unsigned char>>;

// The jobs of the queue files by name, with their records.
JobsByNameMap JobsInQueueFiles(const fs::path& product) {
    JobsByNameMap out;
    for (int n = 1; n <= 3; ++n) {
        const std::string data = ReadFile(product / ("ZQQUEUE" + std::to_string(n) + ".DAT"));
        std::size_t at = 1;
        while (at + zq::RECORD_SIZE <= data.size()) {
            zq::S_COMMANDS s;
            std::memcpy(&s, data.data() + at, sizeof s);
            const std::size_t end = at + std::size_t{s.NumberOfLines} * zq::RECORD_SIZE;
            if (s.NumberOfLines == 0 || end > data.size()) break;  // ExpectSoundQueueFile tells
            out[zq::FieldText(s.JobName)].assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                                                 data.begin() + static_cast<std::ptrdiff_t>(end));
            at = end;
        }
    }
    return out;
}

// The names of the jobs the service lists (with no records).
JobsByNameMap JobsListed() {
    JobsByNameMap out;
    const Listing l = List();
    EXPECT_TRUE(l.code == 0 || l.code == CodeOf(zq::ZQE_QUEUE_EMPTY)) << l.code;
    for (const zq::D_LIST& line : l.lines)
        if (line.JobID != 0) out[zq::FieldText(line.JobName)];
    return out;
}

// Every job in `expected` is in `present`, with its records intact when
// `present` has records, or the job log shows its run (it is then dropped
// from `expected`). The log is read after `present`, as restored jobs may run
// meanwhile.
void ExpectAnsweredJobsKept(JobsByNameMap& expected, const JobsByNameMap& present, const ServiceProcess& svc,
                            const char* where) {
    const std::string log = svc.Log();
    const auto started = StartedNames(log);
    for (auto it = expected.begin(); it != expected.end();) {
        if (started.count(it->first)) {
            it = expected.erase(it);
            continue;
        }
        auto found = present.find(it->first);
        if (found == present.end()) {
            ADD_FAILURE() << "answered job " << it->first << " is lost " << where << "; the job log says:\n"
                          << LogLinesOf(log, it->first);
        } else if (!found->second.empty()) {
            EXPECT_EQ(ClientFields(found->second), ClientFields(it->second)) << it->first << " " << where;
        }
        ++it;
    }
}

TEST(CrashSafety, AnsweredJobsSurviveKillsAmidFourClients) {
    constexpr unsigned kSeed = 20240607;
    constexpr int kClients = 4, kOperations = 1000;
    std::mt19937 rng(kSeed);
    TempWorld world;
    const fs::path product = world.Drive() / "ZQ";
    JobsByNameMap expected;  // answered 0, and no answered cancel since
    int done = 0, rounds = 0, interrupted = 0;
    for (int round = 0; done < kOperations && round < 200; ++round, ++rounds) {
        SCOPED_TRACE("seed " + std::to_string(kSeed) + " round " + std::to_string(round));
        ServiceProcess svc(world);
        ASSERT_TRUE(svc.Start());  // over whatever the killed one left
        ASSERT_TRUE(Connect());
        if (round == 0) SetQueues('H', {"QUEUE-1", "QUEUE-2"});
        // Blocks of killed services do not pile up (the last one's lock may
        // outlive it for a moment, so it can still be there).
        EXPECT_LE(FilesIn(world.Objects() / "SHAREMEM"), 2u);
        // Their records were compared in the files; a request per job each
        // round would make the rounds slow on a loaded machine.
        ExpectAnsweredJobsKept(expected, JobsListed(), svc, "after a start");

        const int budget = (kOperations - done + kClients - 1) / kClients;
        std::vector<pid_t> clients;
        std::vector<fs::path> reports;
        for (int c = 0; c < kClients; ++c) {
            const unsigned seed = rng();
            const fs::path report = world.Root() / ("client" + std::to_string(c));
            fs::remove(report);
            reports.push_back(report);
            clients.push_back(Fork([=] { return CrashClient(c, round, seed, budget, report); }));
        }
        // The kill comes after a random number of answers rather than a random
        // time, so every round gets work done however slow the machine is; the
        // other clients are then in the middle of their requests.
        const std::size_t answers = 1 + rng() % 100;
        WaitFor([&] {
            return LinesIn(reports) >= answers ||
                   std::all_of(clients.begin(), clients.end(), [](pid_t p) { return Ended(p); });
        }, kEventWait);
        svc.Kill(SIGKILL);
        for (pid_t p : clients) ASSERT_EQ(Reap(p), 0);

        ASSERT_TRUE(fs::exists(world.Objects() / "PIPE" / "ZQPIPE")) << "the killed service left no socket";
        ASSERT_TRUE(fs::exists(world.Objects() / "SEM32" / "LOCK1")) << "the killed service left no semaphores";
        for (int n = 1; n <= 3; ++n)
            ExpectSoundQueueFile(product / ("ZQQUEUE" + std::to_string(n) + ".DAT"), "after a kill");
        for (int c = 0; c < kClients; ++c) {
            std::ifstream in(world.Root() / ("client" + std::to_string(c)));
            char op, status;
            std::string name;
            std::int32_t code;
            int queue, comments;
            while (in >> op >> name >> code >> queue >> status >> comments) {
                ++done;
                interrupted += code != 0 && code != zq::ERR_QUE_ELEMENT_NOT_EXIST;
                if (op == 'S' && code == 0) expected[name] = Job(name, queue, status, comments);
                // Unanswered, a cancel may still have been made before the kill.
                if (op == zq::JOB_CANCELLED && code != zq::ERR_QUE_ELEMENT_NOT_EXIST) expected.erase(name);
            }
        }
        // An answer means the job was on disk.
        ExpectAnsweredJobsKept(expected, JobsInQueueFiles(product), svc, "in the queue files after a kill");
    }
    EXPECT_GE(done, kOperations);
    EXPECT_GE(rounds, 3);
    EXPECT_GE(interrupted, 2) << "the kills never met a client's request";
    ServiceProcess last(world);
    ASSERT_TRUE(last.Start());
    ASSERT_TRUE(Connect());
    ExpectAnsweredJobsKept(expected, JobsByName(), last, "at the last start");
    std::printf("crash safety: %d operations in %d rounds, %zu jobs kept\n", done, rounds, expected.size());
}

// ---- 2. load ------------------------------------------------------------------------

// Submits `count` jobs into the held queues 1 and 2, writing "<id> <code>"
// per submission.
int StormClient(int client, int count, Gate& gate, const fs::path& report) {
    gate.Wait();
    std::FILE* out = std::fopen(report.c_str(), "w");
    std::uint32_t code = 0;
    if (!out || !ZQOpen(nullptr, &code)) return 1;
    std::setvbuf(out, nullptr, _IOLBF, 0);  // its growth shows the test it is getting on
    for (int i = 0; i < count; ++i) {
        auto job = Job("L" + std::to_string(client) + "-" + std::to_string(i), 1 + i % 2, zq::JOB_PENDING, 0);
        std::uint16_t id = 0;
        ZQSubmit(job.data(), &id, &code);
        std::fprintf(out, "%u %d\n", id, static_cast<std::int32_t>(code));
    }
    std::fclose(out);
    return 0;
}

// The token of the running service's block, from a request 1.
ULONG ServiceToken() {
    zq::PIPE_MSG in{zq::PIPE_CMD_OPEN, 0, 0, static_cast<std::uint32_t>(getpid())};
    zq::PIPE_MSG out{};
    ULONG got = 0;
    const ULONG wait = static_cast<ULONG>(std::chrono::milliseconds(kEventWait).count());
    if (DosCallNPipe(zq::PIPE_NAME, &in, sizeof in, &out, sizeof out, &got, wait) != NO_ERROR) return 0;
    return out.PipeMemPtr;
}

// Holds `bytes` of the shared block in bodies it never frees, then waits to be killed.
int HoardingClient(int bytes, int readyFd) {
    std::uint32_t code = 0;
    if (!ZQOpen(nullptr, &code)) return 1;
    PVOID base = nullptr;
    if (DosGetSharedMem(ServiceToken(), &base, PAG_READ | PAG_WRITE) != NO_ERROR) return 2;
    for (int held = 0; held < bytes; held += 2000) {
        PVOID body = nullptr;
        if (DosSubAllocMem(base, &body, 2000) != NO_ERROR) break;
    }
    const char c = 1;
    if (write(readyFd, &c, 1) != 1) return 3;
    pause();
    return 0;
}

class Load : public ServiceFixture {
protected:
    // True when a list with room for the largest body the block can take is served.
    static bool LargestListFits() {
        const Listing l = List();
        return l.code != ERROR_DOSSUB_NOMEM;
    }
};

TEST_F(Load, SixteenClientsAtOnceGetDistinctNumbersAndLeakNothing) {
    constexpr int kClients = 16, kEach = 25;
    // More jobs than the largest list shows, most of them restored from queue
    // 3's file at the start: a submission costs the service a whole rewrite
    // of its queue file and the clients many turns on a loaded machine.
    constexpr int kRestored = 900;
    static_assert(kRestored > kLargestList);
    service.Kill();
    {
        std::ofstream queue(service.ProductHost() / "ZQQUEUE3.DAT", std::ios::binary);
        queue.put(zq::QUEUE_HELD);
        for (int i = 0; i < kRestored; ++i) {
            const auto job = Job("R" + std::to_string(i), 3, zq::JOB_PENDING, 0);
            queue.write(reinterpret_cast<const char*>(job.data()), static_cast<std::streamsize>(job.size()));
        }
    }
    ASSERT_TRUE(service.Start());
    Open();
    SetQueues('H', {"QUEUE-1", "QUEUE-2"});
    std::vector<pid_t> clients;
    {
        Gate gate;
        for (int c = 0; c < kClients; ++c) {
            const fs::path report = world.Root() / ("storm" + std::to_string(c));
            clients.push_back(Fork([&gate, c, report] { return StormClient(c, kEach, gate, report); }));
        }
    }  // all go at once
    // On a loaded machine a client is given up only when it stops getting on.
    for (int c = 0; c < kClients; ++c) {
        const fs::path report = world.Root() / ("storm" + std::to_string(c));
        ASSERT_EQ(Reap(clients[static_cast<std::size_t>(c)], [&] { return SizeOf(report); }), 0) << "client " << c;
    }

    std::set<std::uint16_t> ids;
    int answered = 0;
    for (int c = 0; c < kClients; ++c) {
        std::ifstream in(world.Root() / ("storm" + std::to_string(c)));
        unsigned id;
        std::int32_t code;
        for (int i = 0; in >> id >> code; ++i) {
            EXPECT_EQ(code, 0) << "client " << c << " job " << i;
            if (code != 0) continue;
            ++answered;
            EXPECT_TRUE(ids.insert(static_cast<std::uint16_t>(id)).second) << "number " << id << " given twice";
            // The number names this job, not a restored one nor another client's.
            zq::S_COMMANDS s{};
            std::uint32_t found = 0;
            ASSERT_EQ(ZQGetSCmd(static_cast<std::uint16_t>(id), &s, &found), 1) << id;
            EXPECT_EQ(zq::FieldText(s.JobName), "L" + std::to_string(c) + "-" + std::to_string(i));
        }
    }
    EXPECT_EQ(answered, kClients * kEach);
    // More jobs than any list can show: the count is whole, and so is the room.
    const Listing l = List();
    EXPECT_EQ(l.code, zq::ERR_BUFFER_OVERFLOW);
    EXPECT_EQ(l.jobs, kRestored + answered);
    for (const zq::D_LIST& line : l.lines)
        if (line.JobID != 0) {
            const bool restored = zq::FieldText(line.JobName).rfind("R", 0) == 0;
            EXPECT_TRUE(restored || ids.count(line.JobID)) << line.JobID;
        }
}

TEST_F(Load, ClientsKilledHoldingBodiesLeakNothing) {
    Open();
    EXPECT_TRUE(LargestListFits()) << "an empty block cannot take the largest list";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::vector<pid_t> hoarders;
    for (int c = 0; c < 4; ++c) hoarders.push_back(Fork([&] { return HoardingClient(20000, ready[1]); }));
    for (std::size_t i = 0; i < hoarders.size(); ++i) {
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
    }
    close(ready[0]);
    close(ready[1]);
    EXPECT_FALSE(LargestListFits()) << "the hoarders hold nothing";
    for (pid_t p : hoarders) kill(p, SIGKILL);
    // Dead but not yet reaped by their parent: their bodies are free already.
    EXPECT_TRUE(WaitFor([] { return LargestListFits(); }, kEventWait)) << "bodies of killed clients leaked";
    for (pid_t p : hoarders) Reap(p);
    EXPECT_TRUE(LargestListFits());
}

// ---- 3. processes -----------------------------------------------------------------

class Processes : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        Open();
    }
    std::uint16_t SubmitScript(const std::string& name, const std::string& script, int queue = 1) {
        auto job = Job(name, queue, zq::JOB_PENDING, 0, script);
        std::uint16_t id = 0;
        std::uint32_t code = 0;
        EXPECT_EQ(ZQSubmit(job.data(), &id, &code), 1) << name;
        return id;
    }
    // True once no queue holds job `id` any more (its run is over).
    static bool Gone(std::uint16_t id) {
        zq::S_COMMANDS s{};
        std::uint32_t code = 0;
        return !ZQGetSCmd(id, &s, &code) && code == zq::ERR_QUE_ELEMENT_NOT_EXIST;
    }
    bool NoZombies() {
        return WaitFor([&] { return ZombiesOf(service.Pid()).empty(); }, kEventWait);
    }
};

// Programs that leave processes behind: what stays in the job's group is waited
// for; what leaves it (a new session) is not, and never stays a zombie here.
// The process left behind runs until the test releases it.
TEST_F(Processes, LeftBehindProcessesAreWaitedForOrReaped) {
    // Writes its process id to <tag>.pid, then waits for <tag>.release (or
    // for the test's directory to go, should the test stop early).
    const fs::path linger = world.Root() / "linger";
    std::ofstream(linger) << "cd \"$(dirname \"$0\")\"\n"
                             "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1.pid\"\n"
                             "while [ ! -e \"$1.release\" ] && [ -e \"$1.pid\" ]; do sleep 0.05; done\n";
    const std::string run = "sh " + linger.string() + " ";
    struct Case {
        const char* name;
        std::string script;
        bool waited;  // the job ends only with the left process
    } cases[] = {
        {"BACKGROUND", run + "BACKGROUND & exit 0", true},
        {"NEWSESSION", "setsid " + run + "NEWSESSION & exit 0", false},
        {"DOUBLEFORK", "(setsid " + run + "DOUBLEFORK &) ; exit 0", false},
        {"DAEMON", "setsid sh -c '" + run + "DAEMON & exit 0' & exit 0", false},
    };
    auto alive = [](pid_t pid) { return StateOf(pid).first != '-' && StateOf(pid).first != 'Z'; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path pidFile = world.Root() / (std::string(c.name) + ".pid");
        const std::uint16_t id = SubmitScript(c.name, c.script);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(pidFile); }, kEventWait)) << "nothing was left behind";
        const pid_t left = std::stoi(ReadFile(pidFile));
        if (c.waited) {
            // Once the program itself has ended, its job must not end while
            // what it left runs. Allowed to end wrongly, a job ends at once:
            // a couple of seconds show it.
            zq::S_COMMANDS s{};
            std::uint32_t code = 0;
            if (ZQGetSCmd(id, &s, &code) && s.JobPID != 0) {
                const pid_t program = static_cast<pid_t>(s.JobPID);
                EXPECT_TRUE(WaitFor([&] { return !alive(program); }, kEventWait)) << "the program did not end";
            }
            EXPECT_FALSE(WaitFor([&] { return Gone(id); }, 2s)) << "the job ended before what it left";
        } else {
            EXPECT_TRUE(WaitFor([&] { return Gone(id); }, kEventWait)) << "the job waited for a process that left its group";
        }
        EXPECT_TRUE(alive(left)) << "the left process was ended";
        std::ofstream(world.Root() / (std::string(c.name) + ".release")).put('x');
        EXPECT_TRUE(WaitFor([&] { return Gone(id) && !alive(left); }, kEventWait));
        EXPECT_TRUE(NoZombies());
    }
}

// Many jobs run one after another in each queue, released at once: every
// process is reaped. The jobs are restored from the queue files at the start
// (held, and so without a request each); each run still costs the service a
// start, a wait and a rewrite of its queue file, so the count is what a
// loaded two-core machine runs well within the time a test may take.
TEST_F(Processes, ManyJobsLeaveNoZombies) {
    constexpr int kJobs = 300;
    std::uint32_t code = 0;
    ZQClose(&code);
    service.Kill();
    for (int n = 1; n <= 3; ++n) {
        std::ofstream queue(service.ProductHost() / ("ZQQUEUE" + std::to_string(n) + ".DAT"), std::ios::binary);
        queue.put(zq::QUEUE_HELD);
        for (int i = n - 1; i < kJobs; i += 3) {
            const auto job = Job("T" + std::to_string(i), n, zq::JOB_PENDING, 0);
            queue.write(reinterpret_cast<const char*>(job.data()), static_cast<std::streamsize>(job.size()));
        }
    }
    ASSERT_TRUE(service.Start());
    Open();
    ASSERT_EQ(List().jobs, kJobs);
    SetQueues(zq::QUEUE_ACTIVE, {"QUEUE-1", "QUEUE-2", "QUEUE-3"});
    ASSERT_TRUE(WaitWhileGettingOn([] { return List(4).code == CodeOf(zq::ZQE_QUEUE_EMPTY); },
                                   [] { return std::uintmax_t{List(4).jobs}; }))
        << List(4).jobs << " jobs still waiting";
    EXPECT_TRUE(NoZombies()) << ZombiesOf(service.Pid()).size() << " zombies";
    EXPECT_TRUE(WaitFor([&] { return ChildrenOf(service.Pid()).empty(); }, kEventWait));
}

// A cancel ends every process of the job's group, whose processes would
// otherwise outlive any wait here.
TEST_F(Processes, ACancelledJobsWholeGroupIsGone) {
    struct Case {
        const char* name;
        const char* script;
    } cases[] = {
        {"FOREGROUND", "sleep 600"},
        {"BACKGROUND", "sleep 600 & sleep 600 & wait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t id = SubmitScript(c.name, c.script);
        zq::S_COMMANDS s{};
        std::uint32_t code = 0;
        ASSERT_TRUE(WaitFor([&] { return ZQGetSCmd(id, &s, &code) && s.JobPID != 0; }, kEventWait));
        const pid_t group = static_cast<pid_t>(s.JobPID);
        ASSERT_TRUE(WaitFor([&] { return GroupMembers(group).size() >= 2; }, kEventWait));
        ASSERT_EQ(ZQChangeStatus("QUEUE-1", id, zq::JOB_CANCELLED, nullptr, nullptr, &code), 1);
        EXPECT_TRUE(WaitFor([&] { return GroupMembers(group).empty(); }, kEventWait))
            << GroupMembers(group).size() << " processes of the group still there";
        EXPECT_TRUE(WaitFor([&] { return Gone(id); }, kEventWait));
        if (!GroupMembers(group).empty()) kill(-group, SIGKILL);
    }
}

// ---- 4. other users ----------------------------------------------------------------

// What became of a request sent straight to the pipe's socket.
enum Reach { kNoConnect = 0, kDropped = 1, kAnswered = 2, kNoWord = 3 };

// Connects to the pipe's socket and sends a request 7.
int TryThePipe(const fs::path& socketPath) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    int reached = kNoConnect;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const zq::PIPE_MSG in{7, 0, 0, 0};
        timeval tv{kEventWait.count(), 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        zq::PIPE_MSG out{};
        if (send(fd, &in, sizeof in, MSG_NOSIGNAL) != sizeof in) {
            reached = kDropped;
        } else {
            const ssize_t got = recv(fd, &out, sizeof out, 0);
            if (got == sizeof out)
                reached = kAnswered;
            else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                reached = kNoWord;
            else
                reached = kDropped;  // closed or reset
        }
    }
    close(fd);
    return reached;
}

class OtherUsers : public ServiceFixture {
protected:
    void SetUp() override {
        if (const std::string why = CannotActAsAnotherUser(); !why.empty()) GTEST_SKIP() << why;
        ServiceFixture::SetUp();
    }
    fs::path Socket() const { return world.Objects() / "PIPE" / "ZQPIPE"; }
};

TEST_F(OtherUsers, ReachNeitherPipeNorSemaphoresNorBlock) {
    const ULONG token = ServiceToken();
    ASSERT_NE(token, 0u);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(token));
    const fs::path block = world.Objects() / "SHAREMEM" / hex;
    ASSERT_TRUE(fs::exists(block));
    const fs::path objects = world.Objects();
    const fs::path socketPath = Socket();
    const int reached = AsNobody([&] {
        int bits = 0;
        if (TryThePipe(socketPath) != kNoConnect) bits |= 1;
        for (const char* sem : {"SEM32/LOCK1", "SEM32/QUEUE1", "SEM32/LOG"}) {
            const int fd = open((objects / sem).c_str(), O_RDWR | O_CLOEXEC);
            if (fd >= 0 || errno != EACCES) bits |= 2;
            if (fd >= 0) close(fd);
        }
        const int fd = open(block.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0 || errno != EACCES) bits |= 4;
        // Through the layer's own calls, as another user's program would try.
        HEV ev = 0;
        HMTX mx = 0;
        PVOID base = nullptr;
        ULONG got = 0;
        zq::PIPE_MSG in{zq::PIPE_CMD_OPEN, 0, 0, 0}, out{};
        if (DosCallNPipe(zq::PIPE_NAME, &in, sizeof in, &out, sizeof out, &got, 2000) == NO_ERROR) bits |= 8;
        if (DosOpenEventSem("\\SEM32\\QUEUE1", &ev) == NO_ERROR) bits |= 16;
        if (DosOpenMutexSem("\\SEM32\\LOCK1", &mx) == NO_ERROR) bits |= 16;
        if (DosGetSharedMem(token, &base, PAG_READ | PAG_WRITE) == NO_ERROR) bits |= 32;
        return bits;
    });
    EXPECT_EQ(reached, 0) << "bits: 1 pipe, 2 semaphore files, 4 block file, 8/16/32 through the layer";
    EXPECT_TRUE(ServiceProcess::Answers()) << "the service stopped serving its own user";
}

// Even with the directories opened to everyone, the pipe serves no other user.
TEST_F(OtherUsers, PipeDropsAnotherUsersPeer) {
    // Named first: the layer makes its objects directory private again on use.
    const fs::path socketPath = Socket();
    fs::permissions(world.Objects(), fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    fs::permissions(world.Objects() / "PIPE", fs::perms::owner_all | fs::perms::others_exec,
                    fs::perm_options::replace);
    fs::permissions(socketPath, fs::perms::all, fs::perm_options::replace);
    // Dropped at once: another user is not even kept waiting.
    EXPECT_EQ(AsNobody([&] { return TryThePipe(socketPath); }), kDropped) << "2: answered, 3: kept waiting";
    EXPECT_TRUE(ServiceProcess::Answers()) << "the dropped peer stopped the service";
    fs::permissions(world.Objects(), fs::perms::owner_all, fs::perm_options::replace);
}

TEST_F(OtherUsers, ObjectsAreOwnerOnly) {
    // A client with a semaphore of its own, so every kind of object exists.
    HEV sem = 0;
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\ZQRELTST", &sem, DC_SEM_SHARED, FALSE), NO_ERROR);
    std::uint32_t code = 0;
    ASSERT_EQ(ZQOpen("\\SEM32\\ZQRELTST", &code), 1);
    int seen = 0;
    auto check = [&](const fs::path& p) {
        struct stat st {};
        ASSERT_EQ(lstat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_mode & 077, 0u) << p << " mode " << std::oct << (st.st_mode & 07777);
        EXPECT_EQ(st.st_uid, geteuid()) << p;
        ++seen;
    };
    check(world.Objects());
    for (const auto& e : fs::recursive_directory_iterator(world.Objects())) check(e.path());
    EXPECT_GE(seen, 1 + 3 + 13 + 1);  // the directory, PIPE SEM32 SHAREMEM, the semaphores, the block
    DosCloseEventSem(sem);
}

// The service refuses an objects directory that others could plant objects in:
// a failed start (exit code 2), which the job log shows by its start and stop
// lines, and no pipe.
TEST(UnsafeObjects, ServiceRefusesToServe) {
    struct Case {
        const char* name;
        const char* dir;  // "" for the objects directory itself
        fs::perms mode;
        bool othersOwn;   // owned by another user (needs root)
    } cases[] = {
        {"world-writable", "", fs::perms::all, false},
        {"group-writable", "", fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec, false},
        {"another owner's", "", fs::perms::owner_all, true},
        {"world-writable PIPE", "PIPE", fs::perms::all, false},
        {"world-writable SEM32", "SEM32", fs::perms::all, false},
    };
    for (const Case& c : cases) {
        if (c.othersOwn && geteuid() != 0) continue;
        SCOPED_TRACE(c.name);
        TempWorld world;
        const fs::path dir = world.Objects() / c.dir;
        fs::create_directories(dir);
        fs::permissions(dir, c.mode, fs::perm_options::replace);
        if (c.othersOwn) {
            ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
        }
        ServiceProcess svc(world);
        ASSERT_TRUE(svc.Start(false));
        EXPECT_EQ(svc.WaitExit(kEventWait), 2);
        const std::string log = svc.Log();
        const std::size_t started = log.find("ZORQUEL Started.");
        EXPECT_NE(started, std::string::npos) << log;
        EXPECT_NE(log.find("ZORQUEL Stopped.", started), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(world.Objects() / "PIPE" / "ZQPIPE")) << "it served";
        std::error_code ec;
        fs::permissions(world.Objects(), fs::perms::owner_all, fs::perm_options::replace, ec);
    }
}

}  // namespace
