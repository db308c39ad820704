// The monitor's job log display (dialog 104) on a large generated ZQJOB.LOG:
// the time from asking for the dialog to its first full drawing, and the
// process's peak memory growth meanwhile. The baseline, in the same run, is
// reading the same file into memory in one piece: its time, and the log's
// own size for memory. Each measurement runs in a child process of its own,
// so one's peak memory cannot hide another's.
//
// Usage: logview_bench [megabytes ...]   (default: 10 200)
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "infodlgs.h"
#include "logclear.h"
#include "monglobals.h"
#include "pm/pmqt.h"
#include "resources.h"
#include "world.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
    double seconds = -1;
    double peakBytes = 0;  // growth of the resident set during the work
};

// A kilobyte figure of /proc/self/status ("VmRSS", "VmHWM").
double StatusBytes(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + std::strlen(key) + 1, nullptr) * 1024;
    return 0;
}

// Job log lines as the service writes them, CR LF, two lines to an event.
void WriteLog(const std::string& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    std::size_t written = 0;
    for (unsigned i = 0; written < bytes; ++i) {
        char line[200];
        const int n = std::snprintf(line, sizeof line,
                                    "12-%02u-2026 %02u:%02u.%02u                QUEUE-%u %5u NIGHTLY-BACKUP-%u\r\n"
                                    "                                     ZQ ERROR 14 Job ended, OS/2 Job Return %u\r\n",
                                    1 + i % 28, i % 24, i % 60, (i / 60) % 60, 1 + i % 3, i % 65536, i % 1000, i % 7);
        chunk.append(line, static_cast<std::size_t>(n));
        if (chunk.size() >= (1u << 20)) {
            out << chunk;
            written += chunk.size();
            chunk.clear();
        }
    }
}

// Runs fn in a child process and hands its result back through a pipe.
template <typename Fn>
Result InChild(Fn fn) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const Result r = fn();
        if (::write(fds[1], &r, sizeof r) != sizeof r) ::_exit(1);
        ::_exit(0);
    }
    ::close(fds[1]);
    Result r;
    if (::read(fds[0], &r, sizeof r) != sizeof r) r = Result{};
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return r;
}

Result ReadWhole(const std::string& path) {
    const double before = StatusBytes("VmRSS:");
    const auto start = Clock::now();
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (text.empty()) return {};
    return Result{seconds, StatusBytes("VmHWM:") - before};
}

// Opens dialog 104 as the Display log command does; once it runs its loop
// it is drawn whole, measured and closed.
Result ShowLog(const std::string& path) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    PmSetResources(0, qd::MonitorResources());
    qd::LogFilename = path;
    Result r;
    const double before = StatusBytes("VmRSS:");
    const auto start = Clock::now();
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const HWND h = PmHwndFromWidget(w);
            if (!w->isVisible() || !h || WinQueryWindowID(h) != qd::DLG_DISPLAY_LOG) continue;
            w->grab();
            r = Result{std::chrono::duration<double>(Clock::now() - start).count(), StatusBytes("VmHWM:") - before};
            WinPostMsg(h, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        }
    });
    WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, qd::KV53154MsgProc, 0, qd::DLG_DISPLAY_LOG, nullptr);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {10, 200};
    const zqtest::TempWorld world(zqtest::Drives{"C", true});
    std::printf("job log display (dialog 104), baseline: the file read into memory in one piece\n");
    std::printf("%8s %10s %10s %8s %12s %12s %8s\n", "log MiB", "shown s", "read s", "time x", "peak MiB", "log MiB",
                "memory x");
    for (std::size_t mb : sizes) {
        const std::string path = (world.Drive('C') / "ZQJOB.LOG").string();
        WriteLog(path, mb << 20);
        const double size = static_cast<double>(std::filesystem::file_size(path));
        const Result base = InChild([&] { return ReadWhole(path); });
        const Result shown = InChild([&] { return ShowLog(path); });
        if (base.seconds < 0 || shown.seconds < 0) {
            std::fprintf(stderr, "%zu MB: a measurement failed\n", mb);
            return 1;
        }
        std::printf("%8.0f %10.2f %10.3f %8.1f %12.0f %12.0f %8.2f\n", size / 1048576, shown.seconds, base.seconds,
                    shown.seconds / base.seconds, shown.peakBytes / 1048576, size / 1048576, shown.peakBytes / size);
    }
    return 0;
}
