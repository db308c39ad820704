// End to end on a real X display: Xvfb, the monitor as scripts/run starts it,
// driven by real key presses (xdotool), checked through the service.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <QImage>
#include <QSet>
#include <cstdio>
#include <map>
#include <sstream>

#include "service_fixture.h"
#include "tool_run.h"

namespace {

using namespace zqtest;

// Runs a program with arguments; its standard output ("" when it failed).
std::string Output(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "";
}

// Gives the window the focus and presses the keys, in one xdotool run.
void Keys(const std::string& wid, const std::vector<std::string>& keys) {
    std::vector<std::string> args{"xdotool", "windowfocus", "--sync", wid, "key", "--clearmodifiers"};
    args.insert(args.end(), keys.begin(), keys.end());
    Output(args);
}

std::string QueueLine(int n) {
    const std::string out = tooltest::RunTool("ZQGETQ32", {}).out;
    const std::string mark = "Current QUEUE-" + std::to_string(n) + " Status = ";
    const auto at = out.find(mark);
    return at == std::string::npos ? "" : out.substr(at + mark.size(), 1);
}

// The screen of Xvfb's frame-buffer file (XWD), cut to a rectangle.
QImage Screen(const fs::path& file, int x, int y, int w, int h) {
    const std::string data = ReadFile(file);
    if (data.size() < 100) return {};
    auto field = [&](int i) {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + 4 * i;
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    };
    const std::uint32_t headerSize = field(0), width = field(4), height = field(5), bpp = field(11),
                        bytesPerLine = field(12), ncolors = field(19);
    const std::size_t pixels = headerSize + 12u * ncolors;
    if (bpp != 32 || pixels + std::size_t{bytesPerLine} * height > data.size()) return {};
    QImage all(reinterpret_cast<const uchar*>(data.data()) + pixels, static_cast<int>(width),
               static_cast<int>(height), static_cast<qsizetype>(bytesPerLine), QImage::Format_RGB32);
    return all.copy(x, y, w, h);
}

TEST(MonitorDesktop, DrivenByKeysOnX) {
    if (Output({"sh", "-c", "command -v Xvfb && command -v xdotool"}).empty())
        GTEST_SKIP() << "Xvfb or xdotool is missing (scripts/deps installs them)";
    TempWorld world;
    DetachedServiceReaper reaper;
    const fs::path fb = world.Root() / "fb";
    fs::create_directories(fb);

    // The display.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t xvfb = fork();
    if (xvfb == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
        // No reset when the last client leaves: a reset writes the display
        // number again, and xdotool's short connections come and go.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-fbdir", fb.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    std::string display;
    pollfd p{ready[0], POLLIN, 0};
    char buf[16];
    if (poll(&p, 1, 30000) > 0) {
        const ssize_t n = read(ready[0], buf, sizeof buf);
        if (n > 0) display.assign(buf, static_cast<std::size_t>(n));
    }
    while (!display.empty() && (display.back() == '\n')) display.pop_back();
    struct Cleanup {
        pid_t xvfb;
        int ready;
        pid_t monitor = -1;
        ~Cleanup() {
            close(ready);
            if (monitor > 0) {
                kill(-monitor, SIGKILL);
                waitpid(monitor, nullptr, 0);
            }
            kill(xvfb, SIGKILL);
            waitpid(xvfb, nullptr, 0);
        }
    } cleanup{xvfb, ready[0]};
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + display).c_str(), 1);

    // The monitor as scripts/run lays it out and starts it; it starts the service.
    const fs::path log = world.Root() / "run.log";
    cleanup.monitor = fork();
    if (cleanup.monitor == 0) {
        setpgid(0, 0);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("ZQ_BUILD_DIR", fs::path(ZQ_BIN_DIR).parent_path().c_str(), 1);
        execl(ZQ_SOURCE_DIR "/scripts/run", "run", "C:\\ZQ", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string wid;
    ASSERT_TRUE(WaitFor([&] {
        wid = Output({"xdotool", "search", "--name", "^Zorquel Monitor$"});
        return !wid.empty();
    }, std::chrono::seconds(240))) << ReadFile(log);
    wid = wid.substr(0, wid.find('\n'));
    ASSERT_TRUE(WaitFor([] { return ServiceProcess::Answers(); }, std::chrono::seconds(30)));

    // Hold and release queue 1 from the keyboard: F7 to the list, End and
    // Home to select its first line (QUEUE-1; Home alone leaves the line the
    // cursor is already on unselected), the Queue menu by its mnemonic. Keys pressed
    // before the window takes input are lost, so each step is pressed again
    // until the service shows its effect.
    auto until = [&](std::vector<std::string> keys, auto done) {
        return WaitFor([&] {
            Keys(wid, keys);
            return WaitFor(done, std::chrono::seconds(2));
        }, std::chrono::seconds(60));
    };
    EXPECT_TRUE(until({"F7", "End", "Home", "alt+q", "h"}, [] { return QueueLine(1) == "H"; }));
    EXPECT_TRUE(until({"F7", "End", "Home", "alt+q", "r"}, [] { return QueueLine(1) == "A"; }));

    // A job submitted from the console appears in the list: End on the last
    // line then selects it (in held queue 3), and Hold job holds that job.
    // Until its line is there, End finds the heading and the command says
    // "No job selected!", which Return dismisses.
    EXPECT_EQ(tooltest::RunTool("ZQCHQ32", {"3", "H"}).out, "");
    const std::string file = WriteCommandFile(world, "E2E.CMD", "exit 0\n");
    tooltest::RunTool("ZQSUBMIT", {file, "WAITING", "/TH", "20991231", "2359"});
    const std::string out = tooltest::RunTool("ZQSUBMIT", {file, "SUBMITTED", "/Q3"}).out;
    const auto at = out.find("JobID = ");
    ASSERT_NE(at, std::string::npos) << out;
    const auto id = static_cast<std::uint16_t>(std::stoul(out.substr(at + 8)));
    std::uint32_t code = 0;
    ASSERT_EQ(ZQOpen(nullptr, &code), 1);
    auto held = [&] {
        zq::S_COMMANDS s{};
        std::uint32_t c = 0;
        return ZQGetSCmd(id, &s, &c) && s.JobStatus == 'H';
    };
    EXPECT_TRUE(WaitFor([&] {
        Keys(wid, {"F7", "End", "alt+j", "h"});
        if (WaitFor(held, std::chrono::seconds(2))) return true;
        Keys(wid, {"Return"});
        return false;
    }, std::chrono::seconds(60)));

    // A picture of the window with its jobs, which must show something (the
    // pointer moved off it first).
    Output({"xdotool", "mousemove", "0", "0"});
    std::map<std::string, int> geometry;
    std::istringstream shell(Output({"xdotool", "getwindowgeometry", "--shell", wid}));
    for (std::string line; std::getline(shell, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) geometry[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    }
    const QImage shot = Screen(fb / "Xvfb_screen0", geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]);
    ASSERT_FALSE(shot.isNull());
    const char* target = std::getenv("ZQ_MONITOR_SCREENSHOT");
    const std::string png = target ? target : (fs::path(ZQ_BIN_DIR).parent_path() / "monitor-screenshot.png").string();
    EXPECT_TRUE(shot.save(QString::fromStdString(png), "PNG"));
    QSet<QRgb> colours;
    long ink = 0;
    const QRgb background = shot.pixel(shot.width() - 1, shot.height() - 1);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            colours.insert(shot.pixel(x, y));
            if (shot.pixel(x, y) != background) ++ink;
        }
    EXPECT_GE(colours.size(), 3) << "a blank picture";
    EXPECT_GT(ink, shot.width() * shot.height() / 100) << "a blank picture";

    // A job submitted through dialog 100 from the keyboard: the Job menu's
    // "Submit new job", a name, Tab to the command file, Enter for Ok. Queue 1
    // is held so the job waits there. Until the dialog shows, the keys are
    // pressed again.
    EXPECT_EQ(tooltest::RunTool("ZQCHQ32", {"1", "H"}).out, "");
    std::string dlg;
    ASSERT_TRUE(WaitFor([&] {
        Keys(wid, {"alt+j", "s"});
        return WaitFor([&] {
            dlg = Output({"xdotool", "search", "--name", "^Zorquel Job Submission/Update/Requeue$"});
            return !dlg.empty();
        }, std::chrono::seconds(2));
    }, std::chrono::seconds(60))) << ReadFile(log);
    dlg = dlg.substr(0, dlg.find('\n'));
    Output({"xdotool", "windowfocus", "--sync", dlg, "type", "--delay", "20", "KEYED"});
    Keys(dlg, {"Tab", "ctrl+a"});
    Output({"xdotool", "windowfocus", "--sync", dlg, "type", "--delay", "20", file});
    // The dialog as it is about to be confirmed, for the README.
    std::map<std::string, int> box;
    std::istringstream dlgShell(Output({"xdotool", "getwindowgeometry", "--shell", dlg}));
    for (std::string line; std::getline(dlgShell, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) box[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    }
    const char* submitTarget = std::getenv("ZQ_SUBMIT_SCREENSHOT");
    const std::string submitPng =
        submitTarget ? submitTarget : (fs::path(ZQ_BIN_DIR).parent_path() / "submit-screenshot.png").string();
    const QImage dialog = Screen(fb / "Xvfb_screen0", box["X"], box["Y"], box["WIDTH"], box["HEIGHT"]);
    EXPECT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog.save(QString::fromStdString(submitPng), "PNG"));
    Keys(dlg, {"Return"});
    auto listed = [] { return tooltest::RunTool("ZQLIST32", {}).out.find("KEYED") != std::string::npos; };
    EXPECT_TRUE(WaitFor(listed, std::chrono::seconds(30))) << tooltest::RunTool("ZQLIST32", {}).out;
    // In the monitor's list: its line (the first below the QUEUE-1 heading)
    // selected and held from the keyboard.
    std::uint16_t keyed = 0;
    {
        std::vector<zq::D_LIST> area(50);
        std::uint16_t room = 50, count = 0;
        std::uint32_t c = 0;
        ZQGetList(area.data(), &room, &count, &c);
        for (const auto& l : area)
            if (zq::FieldText(l.JobName) == "KEYED") keyed = l.JobID;
    }
    ASSERT_NE(keyed, 0);
    EXPECT_TRUE(WaitFor([&] {
        Keys(wid, {"F7", "End", "Home", "Down", "alt+j", "h"});
        zq::S_COMMANDS s{};
        std::uint32_t c = 0;
        if (WaitFor([&] { return ZQGetSCmd(keyed, &s, &c) && s.JobStatus == 'H'; }, std::chrono::seconds(2)))
            return true;
        Keys(wid, {"Return"});
        return false;
    }, std::chrono::seconds(60)));

    EXPECT_NE(tooltest::RunTool("ZQTERM", {}).out.find("Terminated Successfully"), std::string::npos);
    ZQClose(&code);
}

}  // namespace
