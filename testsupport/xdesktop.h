// Desktop programs end to end on a real X display: Xvfb, the program under
// test in a process group of its own, key presses through xdotool, and
// pictures of a window cut from Xvfb's frame buffer.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"
#include "world.h"


namespace zqtest::x {

namespace fs = std::filesystem;

// Runs a program with arguments in `dir`, its standard error with its output.
inline ProgramRun Execute(std::vector<std::string> args, const fs::path& dir = {}) {
    RunOptions options;
    options.dir = dir;
    options.errors = ErrorOutput::captured;
    return RunProgram(std::move(args), options);
}

// A program's standard output, "" when it failed.
inline std::string Output(const std::vector<std::string>& args) {
    RunOptions options;
    options.errors = ErrorOutput::discarded;
    const ProgramRun r = RunProgram(args, options);
    return r.status == 0 ? r.out : "";
}

// Runs a program as on a machine without a desktop: no Wayland, DISPLAY and
// the toolkit's platform as given ("" leaves each unset), standard error
// with the output.
inline ProgramRun ExecuteWithoutDesktop(const std::vector<std::string>& args, const std::string& platform,
                                        const std::string& display, const fs::path& dir = {}) {
    std::vector<std::string> all{"env", "-u", "WAYLAND_DISPLAY", "-u", "DISPLAY", "-u", "QT_QPA_PLATFORM"};
    if (!platform.empty()) all.push_back("QT_QPA_PLATFORM=" + platform);
    if (!display.empty()) all.push_back("DISPLAY=" + display);
    all.insert(all.end(), args.begin(), args.end());
    return Execute(all, dir);
}

// The ways a machine has no display for the desktop programs.
struct NoDesktop {
    const char* name;
    std::string platform, display, reason;
};
inline std::vector<NoDesktop> NoDesktops() {
    return {{"no DISPLAY, the default platform", "", "", "DISPLAY is not set"},
            {"no DISPLAY, X asked for", "xcb", "", "DISPLAY is not set"},
            {"a DISPLAY no server answers", "", ":1987", "cannot connect to :1987"}};
}

// The first visible window whose title matches `title` (a regular
// expression), "" when there is none yet.
inline std::string FindWindow(const std::string& title) {
    const std::string found = Output({"xdotool", "search", "--onlyvisible", "--name", title});
    return found.substr(0, found.find('\n'));
}

// Gives the window the focus and presses the keys, in one xdotool run.
inline void Keys(const std::string& wid, const std::vector<std::string>& keys) {
    std::vector<std::string> args{"xdotool", "windowfocus", "--sync", wid, "key", "--clearmodifiers"};
    args.insert(args.end(), keys.begin(), keys.end());
    Output(args);
}

// Types text into the window, one character after another.
inline void Type(const std::string& wid, const std::string& text) {
    Output({"xdotool", "windowfocus", "--sync", wid, "type", "--delay", "20", text});
}

// Presses keys as the user would, to whichever window has the keyboard
// (a window manager's own keys too, such as alt+Tab).
inline void PressKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"xdotool", "key", "--clearmodifiers"};
    args.insert(args.end(), keys.begin(), keys.end());
    Output(args);
}

// A window's place and size on the screen.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool Holds(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};
inline Geometry GeometryOf(const std::string& wid) {
    std::map<std::string, int> g;
    std::istringstream shell(Output({"xdotool", "getwindowgeometry", "--shell", wid}));
    for (std::string line; std::getline(shell, line);)
        if (const auto eq = line.find('='); eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    return Geometry{g["X"], g["Y"], g["WIDTH"], g["HEIGHT"]};
}

// Clicks the left button at a point of the window, as the user would.
inline void ClickAt(const std::string& wid, int x, int y) {
    Output({"xdotool", "mousemove", "--window", wid, std::to_string(x), std::to_string(y), "click", "1"});
}

// The window the window manager made active, "" when none.
inline std::string ActiveWindow() {
    const std::string found = Output({"xdotool", "getactivewindow"});
    return found.substr(0, found.find('\n'));
}

// The window that has the keyboard (the X input focus), "" when none.
inline std::string FocusedWindow() {
    const std::string found = Output({"xdotool", "getwindowfocus"});
    return found.substr(0, found.find('\n'));
}

// Asks the window manager to minimise a window, as its title bar's button does.
inline void Minimise(const std::string& wid) { Output({"xdotool", "windowminimize", wid}); }

// A property of a window as xprop prints it ("" when it cannot be read).
inline std::string Property(const std::string& wid, const std::string& name) {
    return Output({"xprop", "-id", wid, name});
}

// The numbers of a property of 32-bit values (CARDINAL, _MOTIF_WM_HINTS).
inline std::vector<long> Numbers(const std::string& wid, const std::string& name) {
    std::string text = Property(wid, name);
    const auto eq = text.find('=');
    std::vector<long> out;
    if (eq == std::string::npos) return out;
    std::istringstream in(text.substr(eq + 1));
    for (std::string item; std::getline(in, item, ',');) out.push_back(std::strtol(item.c_str(), nullptr, 0));
    return out;
}

#ifdef ZQ_HAVE_X11
// Asks a window to close as a window manager's close button does (the
// WM_DELETE_WINDOW protocol); false when the display cannot be opened
// (xclose.cpp).
bool CloseWindow(const std::string& wid);
#endif

// Every core of the machine kept busy while the object lives (or none, for
// the same test on a quiet machine): processes that loop without end, so
// that the program under test meets the timing of a loaded machine.
class BusyCores {
public:
    explicit BusyCores(bool busy) {
        const long cores = busy ? sysconf(_SC_NPROCESSORS_ONLN) : 0;
        for (long i = 0; i < cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                // Never returns: the loop's work is not optimised away.
                for (;;) asm volatile("" ::: "memory");
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyCores() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::vector<pid_t> pids_;
};

// An Xvfb display of its own, made the DISPLAY of this process and of the
// programs it starts; it ends with the object (and with the test process).
class Display {
public:
    explicit Display(fs::path fbdir) : fb_(std::move(fbdir)) {
        fs::create_directories(fb_);
        int ready[2];
        if (pipe(ready) != 0) return;
        xvfb_ = fork();
        if (xvfb_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            // No reset when the last client leaves: a reset writes the display
            // number again, and xdotool's short connections come and go.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-fbdir", fb_.c_str(),
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        ready_ = ready[0];
        pollfd p{ready_, POLLIN, 0};
        char buf[16];
        if (poll(&p, 1, 30000) > 0) {
            const ssize_t n = read(ready_, buf, sizeof buf);
            if (n > 0) display_.assign(buf, static_cast<std::size_t>(n));
        }
        while (!display_.empty() && display_.back() == '\n') display_.pop_back();
        if (!display_.empty()) setenv("DISPLAY", (":" + display_).c_str(), 1);
    }
    ~Display() {
        if (ready_ >= 0) close(ready_);
        if (xvfb_ > 0) {
            kill(xvfb_, SIGKILL);
            waitpid(xvfb_, nullptr, 0);
        }
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool Started() const { return !display_.empty(); }

    // The window as the screen shows it, with the pointer moved off it first;
    // a null image when it cannot be read.
    QImage Shot(const std::string& wid) const {
        Output({"xdotool", "mousemove", "0", "0"});
        std::map<std::string, int> g;
        std::istringstream shell(Output({"xdotool", "getwindowgeometry", "--shell", wid}));
        for (std::string line; std::getline(shell, line);) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        }
        return Screen(g["X"], g["Y"], g["WIDTH"], g["HEIGHT"]);
    }

    // The window once drawn: a window just shown may not be painted yet, so
    // this waits for two pictures alike and not of one colour; a null image
    // when none comes within `limit`.
    QImage SettledShot(const std::string& wid, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        QImage last, settled;
        WaitFor([&] {
            const QImage now = Shot(wid);
            const bool drawn = !now.isNull() && now == last && !OneColour(now);
            last = now;
            if (drawn) settled = now;
            return drawn;
        }, limit);
        return settled;
    }

    // The whole screen.
    QImage Screen() const { return Screen(0, 0, 1024, 768); }

private:
    static bool OneColour(const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != image.pixel(0, 0)) return false;
        return true;
    }

    // The screen of the frame-buffer file (XWD), cut to a rectangle.
    QImage Screen(int x, int y, int w, int h) const {
        const std::string data = ReadFile(fb_ / "Xvfb_screen0");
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

    fs::path fb_;
    pid_t xvfb_ = -1;
    int ready_ = -1;
    std::string display_;
};

// A window manager (openbox) on the display of this process: the focus,
// stacking, modality and title bars a user meets. Ready() once it manages
// windows; it ends with the object.
class WindowManager {
public:
    explicit WindowManager(const fs::path& home) {
        fs::create_directories(home);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Its configuration and cache in the test's own directory, its
            // settings the installed defaults.
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~WindowManager() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    static bool Installed() { return !Output({"sh", "-c", "command -v openbox && command -v xprop"}).empty(); }

    // True once the manager has announced itself on the root window.
    bool Ready(std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
        return pid_ > 0 && WaitFor([] {
            return Output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
        }, limit);
    }

private:
    pid_t pid_ = -1;
};

// A desktop program on the display, in a process group of its own, its
// output in `log`; the group is killed when the object ends unless the
// program has ended and been reaped.
class Program {
public:
    Program(std::vector<std::string> argv, const fs::path& log, const fs::path& dir,
            const std::vector<std::pair<std::string, std::string>>& env = {}) {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // True once the program has ended; its wait status in `status`.
    bool Ended(int& status) {
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace zqtest::x
