// Service benchmarks, each figure beside its baseline measured in the same run:
//   - submissions per second into a held queue holding 0, 200 and 800 jobs,
//     from 1 client and from 8 concurrent clients (each submission rewrites
//     and syncs the whole queue file);
//   - one list of 800 jobs (request 6);
//   - start latency of a pending job: submission answered -> first command of
//     its command file running;
//   - whole-process time of ZQSUBMIT and of ZQLIST32 with 800 jobs, beside
//     /bin/true, and beside tsp and at when they are installed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

    std::printf("submissions per second into a held queue (each rewrites and syncs the queue file):\n");
    for (int waiting : {0, 200, 800}) {
        const double one = SubmitRate(file, waiting, 1, 200);
        const double eight = SubmitRate(file, waiting, 8, 25);
        std::printf("  %3d waiting: 1 client %7.0f/s (%.2f ms each), 8 clients %7.0f/s\n", waiting, one,
                    1000.0 / one, eight);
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

    // Whole-process times of the tools, with the 800 jobs still waiting.
    const std::string bin = ZQ_BIN_DIR;
    const double t_true = CommandMs("/bin/true");
    const double t_list = CommandMs(bin + "/ZQLIST32");
    const double t_submit = CommandMs(bin + "/ZQSUBMIT '" + file + "' /Q2 /TH");
    std::printf("whole process: /bin/true %.2f ms, ZQLIST32 (800 jobs) %.2f ms = %.2fx (goal <= 3x),\n"
                "               ZQSUBMIT %.2f ms\n",
                t_true, t_list, t_list / t_true, t_submit);
    if (Have("tsp")) {
        std::system("tsp -K >/dev/null 2>&1; tsp -S 1 >/dev/null 2>&1; tsp -u >/dev/null 2>&1");
        const double t_tsp = CommandMs("tsp sleep 1000", 30);
        for (int i = 0; i < 770; ++i) std::system("tsp true >/dev/null 2>&1");
        const double t_tspl = CommandMs("tsp -l", 30);
        std::printf("  tsp one job %.2f ms: ZQSUBMIT / tsp = %.2fx (goal <= 1.2x)\n", t_tsp, t_submit / t_tsp);
        std::printf("  tsp -l with 800 queued %.2f ms: ZQLIST32 / tsp -l = %.2fx (goal <= 1x)\n", t_tspl,
                    t_list / t_tspl);
        std::system("tsp -K >/dev/null 2>&1");
    } else {
        std::printf("  tsp not installed (bench/run installs task-spooler)\n");
    }
    if (Have("at")) {
        const double t_at = CommandMs("echo true | at now", 10);
        std::printf("  at now one job %.2f ms: ZQSUBMIT / at = %.2fx (goal <= 0.5x)\n", t_at, t_submit / t_at);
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
        std::system("tsp -K >/dev/null 2>&1; tsp -S 1 >/dev/null 2>&1");
        for (int i = 0; i < 50; ++i) {
            zqtest::fs::remove(marker);
            const auto t1 = Clock::now();
            std::system(("tsp sh -c ': > " + marker.string() + "' >/dev/null").c_str());
            while (!zqtest::fs::exists(marker) && Clock::now() - t1 < std::chrono::seconds(5)) usleep(50);
            tspLatency.push_back(Ms(Clock::now() - t1));
        }
        std::system("tsp -K >/dev/null 2>&1");
        std::printf("  tsp submit-to-running median %.2f ms (includes tsp's own process start)\n",
                    Median(tspLatency));
    }

    ZQTerminate(&code);
    svc.WaitExit();
    return 0;
}
