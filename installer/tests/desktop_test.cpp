// End to end on a real X display: the medium as scripts/dist lays it out,
// QD4019 run from it and driven by key presses (xdotool), the product
// unpacked by OBJECT.CMD and started by ZQSTART.CMD, a job run and logged,
// the service stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <QImage>
#include <QSet>
#include <map>
#include <sstream>

#include "service_process.h"

namespace {

using namespace zqtest;

struct Ran {
    int status = -1;  // exit code, -1 when it did not end normally
    std::string out;  // standard output and error
};

// Runs a program with arguments in `dir`; waits for it (30 s at most).
Ran Execute(std::vector<std::string> args, const fs::path& dir = fs::current_path()) {
    int fds[2];
    Ran ran;
    if (pipe(fds) != 0) return ran;
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[512];
    pollfd p{fds[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end && poll(&p, 1, 1000) >= 0) {
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        ran.out.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

std::string Output(const std::vector<std::string>& args) {
    const Ran r = Execute(args);
    return r.status == 0 ? r.out : "";
}

// The service's process id, through a connect request (0 when none answers).
pid_t ServicePid() {
    unsigned char in[14] = {1, 0}, out[14] = {};
    ULONG got = 0;
    if (DosCallNPipe("\\PIPE\\ZQPIPE", in, sizeof in, out, sizeof out, &got, 5000) != NO_ERROR || got != 14)
        return 0;
    std::uint32_t pid = 0;
    std::memcpy(&pid, out + 10, sizeof pid);
    return static_cast<pid_t>(pid);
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

TEST(InstallerDesktop, DrivenByKeysOnX) {
    if (Output({"sh", "-c", "command -v Xvfb && command -v xdotool && command -v zip"}).empty())
        GTEST_SKIP() << "Xvfb, xdotool or zip is missing (scripts/deps installs them)";
    TempWorld world;
    const fs::path medium = world.Root() / "medium", c = world.Drive(), fb = world.Root() / "fb";
    fs::create_directories(fb);

    // The medium, from the programs of this build.
    setenv("ZQ_BUILD_DIR", fs::path(ZQ_BIN_DIR).parent_path().c_str(), 1);
    const Ran dist = Execute({ZQ_SOURCE_DIR "/scripts/dist", "--no-build", medium.string()});
    ASSERT_EQ(dist.status, 0) << dist.out;
    for (const char* f : {"README.DOC", "UNZIP.EXE", "ZQFILES.ZIP", "QD4019", "CMD", "libos2.so"})
        EXPECT_TRUE(fs::exists(medium / f)) << f;
    EXPECT_EQ(access((medium / "UNZIP.EXE").c_str(), X_OK), 0);

    // Drive A is the medium; C holds a CONFIG.SYS to update.
    TempWorld::UseDrives("A=" + medium.string() + ",C=" + c.string() + ",Z=/");
    std::ofstream(c / "CONFIG.SYS", std::ios::binary) << "SET PATH=C:\\OS2;\r\nLIBPATH=.;C:\\OS2\\DLL;\r\n";

    // The display.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t xvfb = fork();
    if (xvfb == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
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
    while (!display.empty() && display.back() == '\n') display.pop_back();
    struct Cleanup {
        pid_t xvfb;
        int ready;
        pid_t installer = -1;
        ~Cleanup() {
            close(ready);
            if (installer > 0) {
                kill(-installer, SIGKILL);
                waitpid(installer, nullptr, 0);
            }
            // A service this test started and could not stop.
            if (const pid_t service = ServicePid(); service > 0) kill(service, SIGKILL);
            kill(xvfb, SIGKILL);
            waitpid(xvfb, nullptr, 0);
        }
    } cleanup{xvfb, ready[0]};
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + display).c_str(), 1);

    // QD4019 from the medium, in a directory on no drive but Z; the layer
    // logs each dialog as it opens and closes.
    const fs::path events = world.Root() / "events.log", log = world.Root() / "installer.log";
    cleanup.installer = fork();
    if (cleanup.installer == 0) {
        setpgid(0, 0);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        if (chdir(world.Root().c_str()) != 0) _exit(126);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("PM_EVENT_LOG", events.c_str(), 1);
        execl((medium / "QD4019").c_str(), "QD4019", static_cast<char*>(nullptr));
        _exit(127);
    }
    auto logged = [&](const std::string& line) { return ReadFile(events).find(line + "\n") != std::string::npos; };
    auto window = [&] {
        const std::string found = Output({"xdotool", "search", "--onlyvisible", "--name", "^QOR \"ZORQUEL\" Installation$"});
        return found.substr(0, found.find('\n'));
    };
    // Presses keys in the dialog until the layer logs `done`; keys pressed
    // before the dialog takes input are lost, so they are pressed again.
    auto until = [&](const std::vector<std::string>& keys, const std::string& done) {
        return WaitFor([&] {
            const std::string wid = window();
            if (wid.empty()) return logged(done);
            std::vector<std::string> args{"xdotool", "windowfocus", "--sync", wid, "key", "--clearmodifiers"};
            args.insert(args.end(), keys.begin(), keys.end());
            Output(args);
            return WaitFor([&] { return logged(done); }, std::chrono::seconds(2));
        }, std::chrono::seconds(90));
    };

    ASSERT_TRUE(WaitFor([&] { return logged("dialog 1001 open"); }, std::chrono::seconds(120))) << ReadFile(log);
    ASSERT_TRUE(until({"Return"}, "dialog 1001 dismiss 0")) << ReadFile(events);
    ASSERT_TRUE(WaitFor([&] { return logged("dialog 1002 open"); }));

    // Dialog 1002: the focus starts in the source drive; Tab moves on and
    // selects the next field's text, which typing replaces. The directory
    // name becomes ZQHOME.
    std::vector<std::string> keys{"ctrl+a", "a", "Tab", "ctrl+a", "c", "Tab", "ctrl+a", "Z", "Q", "H", "O", "M", "E"};
    ASSERT_TRUE(WaitFor([&] {
        const std::string wid = window();
        if (wid.empty()) return false;
        std::vector<std::string> args{"xdotool", "windowfocus", "--sync", wid, "key", "--clearmodifiers"};
        args.insert(args.end(), keys.begin(), keys.end());
        Output(args);
        return true;
    }));

    // A picture of dialog 1002 as filled in (the pointer moved off it first).
    Output({"xdotool", "mousemove", "0", "0"});
    std::map<std::string, int> geometry;
    std::istringstream shell(Output({"xdotool", "getwindowgeometry", "--shell", window()}));
    for (std::string line; std::getline(shell, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) geometry[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    }
    const QImage shot = Screen(fb / "Xvfb_screen0", geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]);
    ASSERT_FALSE(shot.isNull());
    const char* target = std::getenv("ZQ_INSTALLER_SCREENSHOT");
    const std::string png = target ? target : (fs::path(ZQ_BIN_DIR).parent_path() / "installer-screenshot.png").string();
    EXPECT_TRUE(shot.save(QString::fromStdString(png), "PNG"));
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) colours.insert(shot.pixel(x, y));
    EXPECT_GE(colours.size(), 3) << "a blank picture";

    // Enter presses Ok; 1003 keeps its box ticked; 1004 ends the program.
    ASSERT_TRUE(until({"Return"}, "dialog 1002 dismiss 0")) << ReadFile(events);
    ASSERT_TRUE(WaitFor([&] { return logged("dialog 1003 open"); }));
    ASSERT_TRUE(until({"Return"}, "dialog 1003 dismiss 0")) << ReadFile(events);
    ASSERT_TRUE(WaitFor([&] { return logged("dialog 1004 open"); })) << ReadFile(events);
    ASSERT_TRUE(until({"Return"}, "dialog 1004 dismiss 0")) << ReadFile(events);
    int status = -1;
    ASSERT_TRUE(WaitFor([&] { return waitpid(cleanup.installer, &status, WNOHANG) == cleanup.installer; }));
    cleanup.installer = -1;
    EXPECT_TRUE(WIFEXITED(status)) << ReadFile(log);
    EXPECT_EQ(ReadFile(events).find("msgbox"), std::string::npos) << ReadFile(events);

    // What the installer wrote, with the name as typed and the drives in lower case.
    const fs::path product = c / "ZQHOME";
    EXPECT_EQ(ReadFile(product / "README.DOC"), ReadFile(medium / "README.DOC"));
    EXPECT_EQ(access((product / "UNZIP.EXE").c_str(), X_OK), 0);
    EXPECT_EQ(ReadFile(medium / "OBJECT.CMD"), "c:\r\nCD c:\\ZQHOME\r\nUNZIP -o     a:\\ZQFILES.ZIP\r\nEXIT\r\n");
    EXPECT_EQ(ReadFile(c / "CONFIG.SYS"), "SET PATH=c:\\ZQHOME;C:\\OS2;\r\nLIBPATH=.;c:\\ZQHOME;C:\\OS2\\DLL;\r\n");
    EXPECT_NE(ReadFile(c / "STARTUP.CMD").find("START \"Zorquel\" /I  c:\\ZQHOME\\ZQSTART2.CMD c:\\ZQHOME\r\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(product / "KELVANTO.INI").substr(1, 2), "YY");

    // Unpacking: every file of the archive, byte for byte.
    const Ran unpack = Execute({(medium / "CMD").string(), "/C", "A:OBJECT.CMD"}, world.Root());
    ASSERT_EQ(unpack.status, 0) << unpack.out;
    for (const char* f : {"ZQSched", "ZQSUBMIT", "ZQLIST32", "ZQCHST32", "ZQJOB32", "ZQGETQ32", "ZQCHQ32", "ZQTERM",
                          "ZAPPROC", "CMD", "QD4006", "libos2.so", "libW57931.so", "QD4006.HLP"}) {
        EXPECT_TRUE(ReadFile(product / f) == ReadFile(fs::path(ZQ_BIN_DIR) / f)) << f << " differs from the build's";
        if (f[0] != 'l' && std::string(f).find('.') == std::string::npos) {
            EXPECT_EQ(access((product / f).c_str(), X_OK), 0) << f;
        }
    }
    for (const char* f : {"ZQSTART.CMD", "ZQSTART2.CMD"}) {
        const std::string text = ReadFile(product / f);
        EXPECT_NE(text.find("\r\n"), std::string::npos) << f;
        EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1) << f;
    }

    // ZQSTART.CMD from the product directory's drive starts the service there.
    const Ran start = Execute({(product / "CMD").string(), "/C", "C:\\ZQHOME\\ZQSTART.CMD", "C:\\ZQHOME"}, c);
    ASSERT_EQ(start.status, 0) << start.out;
    ASSERT_TRUE(WaitFor([] { return ServiceProcess::Answers(); })) << start.out;

    // A job submitted with the unpacked ZQSUBMIT runs and is logged.
    std::ofstream(c / "E2E.CMD", std::ios::binary) << "ECHO ran > C:\\E2E.OUT\r\n";
    const Ran submit = Execute({(product / "ZQSUBMIT").string(), "C:\\E2E.CMD", "E2EJOB"}, c);
    EXPECT_NE(submit.out.find("JobID = "), std::string::npos) << submit.out;
    EXPECT_TRUE(WaitFor([&] { return ReadFile(c / "E2E.OUT").rfind("ran", 0) == 0; })) << ReadFile(product / "ZQJOB.LOG");
    EXPECT_TRUE(WaitFor([&] {
        const std::string jobLog = ReadFile(product / "ZQJOB.LOG");
        return jobLog.find("E2E.CMD") != std::string::npos && jobLog.find("... ended with no errors.") != std::string::npos;
    })) << ReadFile(product / "ZQJOB.LOG");

    // ZQTERM stops it.
    const Ran term = Execute({(product / "ZQTERM").string()}, c);
    EXPECT_NE(term.out.find("Terminated Successfully"), std::string::npos) << term.out;
    EXPECT_TRUE(WaitFor([] { return !ServiceProcess::Answers(); }));
}

}  // namespace
