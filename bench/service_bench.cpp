// Service benchmarks, each figure beside its baseline measured in the same run:
//   - submissions per second into a held queue holding 0, 200 and 800 jobs,
//     from 1 client and from 8 concurrent clients (each submission rewrites
//     and syncs the whole queue file), beside the physical floor of such a
//     durable submission: the same bytes written to a temporary file, synced,
//     renamed over the file and the directory synced, on the same disk;
//   - one list of 800 jobs (request 6);
//   - start latency of a pending job: submission answered -> first command of
//     its command file running;
//   - whole-process time of ZQSUBMIT and of ZQLIST32 with 800 jobs, beside
//     /bin/true, and beside tsp and at when they are installed.
// The figures with goals are taken in five runs and shown as min/median/max.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../service/tests/raw_client.h"
#include "zqclient.h"

namespace {

using Clock = std::chrono::steady_clock;
using zqtest::fs::path;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

constexpr int kRuns = 5;

// Ends tsp's server and the job it is running (a blocker of its one slot),
// which outlives the server otherwise.
#define STOP_TSP                                                                                      \
    "[ \"$(tsp -s 0 2>/dev/null)\" = running ] && p=$(tsp -p 0 2>/dev/null); tsp -K >/dev/null 2>&1; " \
    "[ -n \"$p\" ] && kill \"$p\" 2>/dev/null; true"

// One figure over the runs.
struct Figure {
    std::vector<double> v;
    void Add(double x) { v.push_back(x); }
    std::string Text(const char* fmt = "%.2f") const {
        if (v.empty()) return "-";
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        char a[32], b[32], c[32];
        std::snprintf(a, sizeof a, fmt, s.front());
        std::snprintf(b, sizeof b, fmt, s[s.size() / 2]);
        std::snprintf(c, sizeof c, fmt, s.back());
        return std::string(a) + "/" + b + "/" + c;
    }
};
std::map<std::string, Figure> Figures;

std::vector<unsigned char> Job(const std::string& file, int queue) {
    return zqtest::MakeJob("BENCH", queue, {{'C', file}, {'I', "/C " + file}, {'P', "CMD.EXE"}});
}

bool Submit(std::vector<unsigned char> job) {
    std::uint16_t id = 0;
    std::uint32_t code = 0;
    return ZQSubmit(job.data(), &id, &code) == 1;
}

void ClearAll() {
    std::uint32_t code = 0;
    ZQChangeStatus("QUEUE-1", 0, 'C', nullptr, nullptr, &code);
}

// The physical floor of a durable submission, in ms each: for each size, that
// many bytes written to a temporary file in dir, synced, renamed over one
// file and the directory synced, as the service replaces a queue file.
double FloorMs(const path& dir, const std::vector<std::size_t>& sizes) {
    const std::string target = (dir / "FLOOR.DAT").string();
    const std::string temp = (dir / ".FLOOR.DAT.tmp").string();
    std::vector<char> bytes(sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end()), 'F');
    const auto t0 = Clock::now();
    for (std::size_t size : sizes) {
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, bytes.data(), size) != static_cast<ssize_t>(size) || fsync(fd) != 0) std::abort();
        close(fd);
        if (rename(temp.c_str(), target.c_str()) != 0) std::abort();
        const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fsync(d);
        close(d);
    }
    const double ms = Ms(Clock::now() - t0) / static_cast<double>(sizes.size());
    unlink(target.c_str());
    return ms;
}

// The queue file sizes that `count` submissions of 5-record jobs into a
// queue of `waiting` jobs leave one after the other.
std::vector<std::size_t> QueueFileSizes(int waiting, int count) {
    std::vector<std::size_t> sizes;
    for (int i = 1; i <= count; ++i) sizes.push_back(1 + std::size_t(waiting + i) * 5 * zq::RECORD_SIZE);
    return sizes;
}

// Submissions per second into held queue 2 already holding `waiting` jobs.
double SubmitRate(const std::string& file, int waiting, int clients, int perClient) {
    ClearAll();
    std::uint32_t code = 0;
    ZQChgQStatus("QUEUE-2", 'H', &code);
    for (int i = 0; i < waiting; ++i) Submit(Job(file, 2));
    const auto t0 = Clock::now();
    std::vector<pid_t> kids;
    for (int c = 0; c < clients; ++c) {
        pid_t pid = fork();
        if (pid == 0) {
            std::uint32_t rc = 0;
            if (ZQOpen(nullptr, &rc) != 1) _exit(1);
            for (int i = 0; i < perClient; ++i) Submit(Job(file, 2));
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t k : kids) waitpid(k, nullptr, 0);
    const double seconds = Ms(Clock::now() - t0) / 1000.0;
    return clients * perClient / seconds;
}

// Whole-process time of a command, median of n runs, in ms.
double CommandMs(const std::string& command, int n = 30) {
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
        const auto t0 = Clock::now();
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0 && i == 0) return -1;
        t.push_back(Ms(Clock::now() - t0));
    }
    return Median(t);
}

bool Have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

int main() {
    zqtest::TempWorld world;
    zqtest::ServiceProcess svc(world);
    if (!svc.Start()) {
        std::fprintf(stderr, "ZQSched did not start\n");
        return 1;
    }
    std::uint32_t code = 0;
    if (ZQOpen(nullptr, &code) != 1) return 1;
    const path jobs = world.Drive() / "JOBS";
    zqtest::fs::create_directories(jobs);
    std::ofstream(jobs / "NOP.CMD") << "#!/bin/sh\n:\n";
    const std::string file = "C:\\JOBS\\NOP.CMD";

    const path product = svc.ProductHost();
    const std::string bin = ZQ_BIN_DIR;
    const bool tsp = Have("tsp");
    for (int run = 0; run < kRuns; ++run) {
        std::fprintf(stderr, "run %d of %d\n", run + 1, kRuns);
        // Each submission figure beside the floor of the same file sizes,
        // measured right after it on the same disk.
        for (int waiting : {0, 200, 800}) {
            const std::string w = std::to_string(waiting);
            const double one = 1000.0 / SubmitRate(file, waiting, 1, 200);
            const double floorOne = FloorMs(product, QueueFileSizes(waiting, 200));
            const double eight = 1000.0 / SubmitRate(file, waiting, 8, 25);
            const double floorEight = FloorMs(product, QueueFileSizes(waiting, 200));
            Figures["submit " + w + " 1 ms"].Add(one);
            Figures["submit " + w + " 1 floor"].Add(floorOne);
            Figures["submit " + w + " 1 ratio"].Add(one / floorOne);
            Figures["submit " + w + " 8 ms"].Add(eight);
            Figures["submit " + w + " 8 floor"].Add(floorEight);
            Figures["submit " + w + " 8 ratio"].Add(eight / floorEight);
        }

        // Whole-process times of the tools with 800 jobs waiting.
        ClearAll();
        for (int i = 0; i < 800; ++i) Submit(Job(file, 2));
        const double t_true = CommandMs("/bin/true");
        const double t_list = CommandMs(bin + "/ZQLIST32");
        // ZQSUBMIT adds a job each run: the floor is taken at the size of the last.
        const double t_submit = CommandMs(bin + "/ZQSUBMIT '" + file + "' /Q2 /TH");
        const double floorSubmit = FloorMs(product, QueueFileSizes(800, 30));
        Figures["true"].Add(t_true);
        Figures["list"].Add(t_list);
        Figures["list ratio"].Add(t_list / t_true);
        Figures["zqsubmit"].Add(t_submit);
        Figures["zqsubmit floor"].Add(floorSubmit);
        if (tsp) {
            std::system(STOP_TSP "; tsp -S 1 >/dev/null 2>&1; tsp -u >/dev/null 2>&1");
            const double t_tsp = CommandMs("tsp sleep 1000", 30);
            std::system(STOP_TSP);
            Figures["tsp"].Add(t_tsp);
            Figures["zqsubmit ratio"].Add((t_submit - floorSubmit) / t_tsp);
        }
    }

    std::printf("durable submission (rewrite and sync of the queue file), ms each, min/median/max of %d runs;\n"
                "the floor is the same bytes to a temporary file, synced, renamed, directory synced:\n",
                kRuns);
    for (int waiting : {0, 200, 800}) {
        const std::string w = std::to_string(waiting);
        for (const char* clients : {"1", "8"}) {
            const std::string k = "submit " + w + " " + clients;
            std::printf("  %3d waiting, %s client%s: %s ms, floor %s ms, ratio %s (goal <= 1.3x)\n", waiting, clients,
                        clients[0] == '1' ? " " : "s", Figures[k + " ms"].Text().c_str(),
                        Figures[k + " floor"].Text().c_str(), Figures[k + " ratio"].Text().c_str());
        }
    }

    // List of 800 jobs.
    ClearAll();
    for (int i = 0; i < 800; ++i) Submit(Job(file, 2));
    std::vector<zq::D_LIST> lines(850);  // 4 + 850 * 76 bytes fit the 64 KB block
    std::vector<double> listMs;
    for (int i = 0; i < 50; ++i) {
        std::uint16_t room = 850, jobsCount = 0;
        const auto t0 = Clock::now();
        ZQGetList(lines.data(), &room, &jobsCount, &code);
        listMs.push_back(Ms(Clock::now() - t0));
    }
    std::printf("list of 800 jobs (request 6): median %.3f ms (goal < 5 ms)\n", Median(listMs));

    std::printf("whole process, ms, min/median/max of %d runs (each a median of 30 calls):\n", kRuns);
    std::printf("  /bin/true %s, ZQLIST32 (800 jobs) %s = %s x /bin/true (goal <= 2x)\n",
                Figures["true"].Text().c_str(), Figures["list"].Text().c_str(), Figures["list ratio"].Text().c_str());
    std::printf("  ZQSUBMIT %s, of which the floor of its queue file %s\n", Figures["zqsubmit"].Text().c_str(),
                Figures["zqsubmit floor"].Text().c_str());
    if (tsp) {
        std::printf("  tsp one job %s: (ZQSUBMIT - floor) / tsp = %s (goal <= 1.2x)\n", Figures["tsp"].Text().c_str(),
                    Figures["zqsubmit ratio"].Text().c_str());
        for (int i = 0; i < 800; ++i) std::system("tsp true >/dev/null 2>&1");
        const double t_tspl = CommandMs("tsp -l", 30);
        std::printf("  tsp -l with 800 queued %.2f ms: ZQLIST32 / tsp -l = %.2fx\n", t_tspl,
                    Median(Figures["list"].v) / t_tspl);
        std::system(STOP_TSP);
    } else {
        std::printf("  tsp not installed (bench/run installs task-spooler)\n");
    }
    if (Have("at")) {
        const double t_at = CommandMs("echo true | at now", 10);
        std::printf("  at now one job %.2f ms: ZQSUBMIT / at = %.2fx\n", t_at, Median(Figures["zqsubmit"].v) / t_at);
    } else {
        std::printf("  at not installed (bench/run installs at)\n");
    }

    // Start latency: queue 3 active; the command file's first command touches a marker.
    ClearAll();
    std::vector<double> latency;
    const path marker = world.Drive() / "started";
    std::ofstream(jobs / "MARK.CMD") << "#!/bin/sh\n: > " << marker.string() << "\n";
    for (int i = 0; i < 50; ++i) {
        zqtest::fs::remove(marker);
        auto job = Job("C:\\JOBS\\MARK.CMD", 3);
        const auto t0 = Clock::now();
        if (!Submit(job)) break;
        const auto t1 = Clock::now();
        while (!zqtest::fs::exists(marker) && Clock::now() - t1 < std::chrono::seconds(5)) usleep(50);
        latency.push_back(Ms(Clock::now() - t1));
        (void)t0;
        zqtest::WaitFor([] {
            std::uint16_t room = 10, n = 0;
            std::uint32_t rc = 0;
            std::vector<zq::D_LIST> l(10);
            ZQGetList(l.data(), &room, &n, &rc);
            return n == 0;
        });
    }
    std::printf("start latency of a pending job (answer -> first command running): median %.2f ms "
                "(goal < 5 ms)\n",
                Median(latency));
    if (Have("tsp")) {
        std::vector<double> tspLatency;
        std::system(STOP_TSP "; tsp -S 1 >/dev/null 2>&1");
        for (int i = 0; i < 50; ++i) {
            zqtest::fs::remove(marker);
            const auto t1 = Clock::now();
            std::system(("tsp sh -c ': > " + marker.string() + "' >/dev/null").c_str());
            while (!zqtest::fs::exists(marker) && Clock::now() - t1 < std::chrono::seconds(5)) usleep(50);
            tspLatency.push_back(Ms(Clock::now() - t1));
        }
        std::system(STOP_TSP);
        std::printf("  tsp submit-to-running median %.2f ms (includes tsp's own process start)\n",
                    Median(tspLatency));
    }

    ZQTerminate(&code);
    svc.WaitExit();
    return 0;
}
