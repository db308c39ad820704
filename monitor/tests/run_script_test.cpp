// scripts/start, the part of scripts/run after the build, run as a user runs
// it: what it says when the service cannot start, and what it does without a
// display.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "other_user.h"
#include "run_program.h"
#include "service_process.h"

namespace {

using namespace zqtest;

// The command line of scripts/start with the test's build and no display at
// all, unless `settings` (NAME=value) name one.
std::vector<std::string> StartCommand(std::vector<std::string> args, std::vector<std::string> settings = {}) {
    std::vector<std::string> command{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                     "ZQ_BUILD_DIR=" + fs::path(ZQ_BIN_DIR).parent_path().string()};
    command.insert(command.end(), settings.begin(), settings.end());
    command.push_back(ZQ_SOURCE_DIR "/scripts/start");
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

ProgramRun StartScript(std::vector<std::string> args, std::vector<std::string> settings = {}) {
    RunOptions options;
    options.limit = std::chrono::seconds(120);
    options.errors = ErrorOutput::captured;
    return RunProgram(StartCommand(std::move(args), std::move(settings)), options);
}

// The lines of a program's output that start with `head`.
std::vector<std::string> LinesStartingWith(const std::string& out, const std::string& head) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(head, 0) == 0) lines.push_back(line);
    return lines;
}

// Nothing of a product directory was laid out: it is not there at all.
void ExpectNothingLaidOut(const fs::path& dir) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir))) << dir << " was made";
}

// A service that ends at once is reported with its exit code and what it
// means: here a service on other OS2_OBJECTS already holds the directory.
TEST(RunScript, AServiceThatEndsAtOnceIsReportedWithItsExitCode) {
    TempWorld world;
    DetachedServiceReaper reaper;
    const fs::path otherObjects = world.Root() / "other-objects";
    fs::create_directories(otherObjects);
    fs::permissions(otherObjects, fs::perms::owner_all, fs::perm_options::replace);
    setenv("OS2_OBJECTS", otherObjects.c_str(), 1);
    ServiceProcess holder(world);
    const bool held = holder.Start();
    setenv("OS2_OBJECTS", world.Objects().c_str(), 1);
    ASSERT_TRUE(held);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--headless", "C:\\ZQ"}, {"C:\\ZQ"}}) {
        SCOPED_TRACE(args.front());
        const ProgramRun run = StartScript(args);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("ended at once with exit code 3: another service already serves C:\\ZQ"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("is running"), std::string::npos) << run.out;
        EXPECT_FALSE(ServiceProcess::Answers());
    }
}

// What the service would refuse is refused before anything is laid out: no
// directory is made and no program is copied, with or without the monitor.
TEST(RunScript, ADirectoryTheServiceWouldRefuseIsNotLaidOut) {
    TempWorld world;
    DetachedServiceReaper reaper;
    const fs::path twelve = world.Drive('C') / "ZQ_TWELVE", host = world.Root() / "host" / "zqhome";
    fs::create_directories(host.parent_path());
    // A host path is taken in its OS/2 form, here on drive Z (the host's root).
    std::string hostAsOs2 = "Z:" + host.string();
    std::replace(hostAsOs2.begin(), hostAsOs2.end(), '/', '\\');
    const struct {
        std::string dir;
        fs::path host;
        std::string said;
    } cases[] = {
        {"C:\\ZQ_TWELVE", twelve,
         "start: C:\\ZQ_TWELVE (" + twelve.string() +
             ") is not used: it has 12 characters; ZQSched and the monitor take a product directory of at most 11.\n"},
        {host.string(), host,
         "start: " + host.string() + " (" + host.string() + ") is not used: ZQSched and the monitor take it as " +
             hostAsOs2 + ", " + std::to_string(hostAsOs2.size()) +
             " characters; they take a product directory of at most 11.\n"},
    };
    for (const auto& c : cases) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"--headless", c.dir}, {c.dir}}) {
            SCOPED_TRACE(args.front());
            const ProgramRun run = StartScript(args, {"QT_QPA_PLATFORM=offscreen"});
            EXPECT_EQ(run.status, 1) << run.out;
            EXPECT_EQ(run.out, c.said);
            ExpectNothingLaidOut(c.host);
            EXPECT_FALSE(ServiceProcess::Answers());
        }
    }
}

TEST(RunScript, WithoutADisplayTheServiceRunsAloneAndTheMonitorIsNamedForLater) {
    TempWorld world;
    DetachedServiceReaper reaper;
    const ProgramRun run = StartScript({"C:\\ZQ"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              "No display (DISPLAY and WAYLAND_DISPLAY are unset): starting the service alone, as --headless does.");
    EXPECT_NE(run.out.find("ZQSched is running for C:\\ZQ"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("./QD4006 'C:\\ZQ'"), std::string::npos) << run.out;
    EXPECT_TRUE(ServiceProcess::Answers());
    EXPECT_TRUE(fs::exists(world.Drive('C') / "ZQ" / "QD4006"));

    // A second start finds it and starts no other.
    const pid_t first = AnsweringServicePid();
    const ProgramRun again = StartScript({"--headless", "C:\\ZQ"});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("already answers"), std::string::npos) << again.out;
    EXPECT_EQ(AnsweringServicePid(), first);
}

// A DISPLAY that names no running X server: the monitor could not show, so
// the service runs alone, with its pid and how to stop it and open the
// monitor later, as without any display.
TEST(RunScript, ADisplayThatDoesNotAnswerStartsTheServiceAlone) {
    TempWorld world;
    DetachedServiceReaper reaper;
    int number = 197;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
    const std::string display = ":" + std::to_string(number);
    const ProgramRun run = StartScript({"C:\\ZQ"}, {"DISPLAY=" + display});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "No display could be opened (cannot connect to " + display +
                                                          "): starting the service alone, as --headless does.");
    const pid_t pid = AnsweringServicePid();
    ASSERT_GT(pid, 0) << run.out;
    EXPECT_EQ(LinesStartingWith(run.out, "ZQSched is running"),
              std::vector<std::string>{"ZQSched is running for C:\\ZQ (" + (world.Drive('C') / "ZQ").string() +
                                       "), pid " + std::to_string(pid) + "."});
    EXPECT_NE(run.out.find("./ZQTERM\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("./QD4006 'C:\\ZQ'"), std::string::npos) << run.out;
}

// scripts/start with a display: the monitor starts the service, and the
// script still tells the service's pid once it answers.
TEST(RunScript, TheServiceTheMonitorStartsIsToldWithItsPid) {
    TempWorld world;
    DetachedServiceReaper reaper;
    const fs::path out = world.Root() / "start.out";
    const std::vector<std::string> command = StartCommand({"C:\\ZQ"}, {"QT_QPA_PLATFORM=offscreen"});
    const pid_t script = fork();
    if (script == 0) {
        setpgid(0, 0);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_GT(script, 0);
    // The script becomes the monitor, which runs until it is ended: its group
    // (the monitor and the script's helper) goes when the test ends.
    struct EndGroup {
        pid_t pid;
        ~EndGroup() {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } end{script};
    const std::string head = "ZQSched is running for C:\\ZQ (" + (world.Drive('C') / "ZQ").string() + "), pid ";
    ASSERT_TRUE(WaitFor([&] { return !LinesStartingWith(ReadFile(out), head).empty(); }, std::chrono::seconds(90)))
        << ReadFile(out);
    const pid_t pid = AnsweringServicePid();
    EXPECT_EQ(LinesStartingWith(ReadFile(out), head),
              std::vector<std::string>{head + std::to_string(pid) + "; closing the monitor stops it."});
}

// A service for C:\ZQ answers on these objects: starting C:\OTHER says
// which directory that service serves and ends with 1, rather than naming
// C:\OTHER while its jobs would go to C:\ZQ.
TEST(RunScript, AServiceOfAnotherDirectoryIsNamedAndRefused) {
    TempWorld world;
    DetachedServiceReaper reaper;
    ServiceProcess service(world);
    ASSERT_TRUE(service.Start());
    // Said before anything is laid out, with or without the monitor.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--headless", "C:\\OTHER"}, {"C:\\OTHER"}}) {
        SCOPED_TRACE(args.front());
        const ProgramRun other = StartScript(args, {"QT_QPA_PLATFORM=offscreen"});
        EXPECT_EQ(other.status, 1) << other.out;
        EXPECT_NE(other.out.find("serves C:\\ZQ (" + service.ProductHost().string() + "), not C:\\OTHER"),
                  std::string::npos)
            << other.out;
        EXPECT_EQ(other.out.find("Product directory: C:\\OTHER"), std::string::npos) << other.out;
        ExpectNothingLaidOut(world.Drive('C') / "OTHER");
        EXPECT_EQ(AnsweringServicePid(), service.Pid());
    }
    // Its own directory, in any case, is the running service's.
    const ProgramRun same = StartScript({"--headless", "c:\\zq"});
    EXPECT_EQ(same.status, 0) << same.out;
    EXPECT_NE(same.out.find("already answers"), std::string::npos) << same.out;
}

// scripts/run checks the product directory's drive before it installs or
// builds anything: a drive OS2_DRIVES lacks, or a folder outside the user's
// home that is missing, is named; a missing folder in the home is made.
TEST(RunScript, TheDrivesFolderIsSettledBeforeTheBuild) {
    TempWorld world;
    const fs::path home = world.Root() / "home", shims = world.Root() / "shims",
                   built = world.Root() / "built";
    fs::create_directories(home);
    fs::create_directories(shims);
    // The build's first step leaves a mark and fails; installing finds all.
    {
        std::ofstream(shims / "cmake") << "#!/bin/sh\ntouch '" << built.string() << "'\nexit 1\n";
        std::ofstream(shims / "dpkg") << "#!/bin/sh\nexit 0\n";
    }
    for (const char* shim : {"cmake", "dpkg"}) fs::permissions(shims / shim, fs::perms::owner_all);
    const fs::path outside = world.Root() / "srv" / "c", inHome = home / "os2" / "c";
    struct Case {
        const char* what;
        std::string drives;  // "" for none
        const char* dir;
        bool builds;
        std::string said;
    } const cases[] = {
        {"a folder outside the home", "C=" + outside.string() + ",Z=/", "C:\\ZQ", false,
         "drive C's folder " + outside.string() + " (from OS2_DRIVES) does not exist"},
        {"a drive OS2_DRIVES lacks", "C=" + inHome.string() + ",Z=/", "D:\\ZQ", false,
         "D:\\ZQ is on drive D, which OS2_DRIVES"},
        {"drive D without OS2_DRIVES", "", "D:\\ZQ", false, "without OS2_DRIVES the drives are C and Z"},
        {"a folder in the home", " c=" + inHome.string() + " ; Z=/", "C:\\ZQ", true,
         "Made drive C's folder " + inHome.string() + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(built);
        std::vector<std::string> command{"env", "HOME=" + home.string(),
                                         "PATH=" + shims.string() + ":" + std::getenv("PATH"),
                                         "ZQ_BUILD_DIR=" + (world.Root() / "build").string()};
        if (c.drives.empty()) {
            command.insert(command.begin() + 1, {"-u", "OS2_DRIVES", "-u", "XDG_DATA_HOME"});
        } else {
            command.push_back("OS2_DRIVES=" + c.drives);
        }
        command.push_back(ZQ_SOURCE_DIR "/scripts/run");
        command.push_back(c.dir);
        RunOptions options;
        options.errors = ErrorOutput::captured;
        const ProgramRun run = RunProgram(command, options);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        EXPECT_EQ(fs::exists(built), c.builds) << run.out;
        EXPECT_FALSE(fs::exists(outside));
    }
    EXPECT_TRUE(fs::is_directory(inHome));
}

// A product directory that is not the user's own alone, in a drive folder
// anyone may write (as /tmp is): scripts/start copies nothing into it and
// starts nothing from it, and says why in one line.
TEST(RunScript, AProductDirectoryOthersCouldChangeIsRefused) {
    if (const std::string why = CannotActAsAnotherUser(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        const char* name;
        std::function<int(const fs::path&)> make;  // 0 when the directory was made
        bool asNobody;
        const char* reason;
    };
    const auto makeDir = [](mode_t mode) {
        return [mode](const fs::path& dir) {
            return mkdir(dir.c_str(), mode) == 0 && chmod(dir.c_str(), mode) == 0 ? 0 : errno;
        };
    };
    const Case cases[] = {
        {"another user's, open to all", makeDir(0777), true, "it belongs to another user (uid 65534), not to you or root"},
        {"another user's, private", makeDir(0700), true, "it belongs to another user (uid 65534), not to you or root"},
        {"the user's own, group may write (a team's)", makeDir(02770), false, "group or others may write it (mode 2770)"},
        {"the user's own, anyone may write", makeDir(01777), false, "group or others may write it (mode 1777)"},
        {"a link another user made to a directory of theirs",
         [](const fs::path& dir) {
             const fs::path theirs = dir.parent_path() / "theirs";
             return mkdir(theirs.c_str(), 0777) == 0 && chmod(theirs.c_str(), 0777) == 0 &&
                            symlink(theirs.c_str(), dir.c_str()) == 0
                        ? 0
                        : errno;
         },
         true, "it is a link or was replaced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorld world;
        DetachedServiceReaper reaper;
        fs::permissions(world.Drive('C'), fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
        const fs::path dir = world.Drive('C') / "ZQ";
        ASSERT_EQ(c.asNobody ? AsNobody([&] { return c.make(dir); }) : c.make(dir), 0);

        const ProgramRun run = StartScript({"--headless", "C:\\ZQ"});
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_EQ(run.out, "start: C:\\ZQ (" + dir.string() + ") is not used: " + c.reason + "\n");
        EXPECT_TRUE(fs::is_empty(dir)) << "nothing is copied in";
        EXPECT_FALSE(ServiceProcess::Answers());
    }
}

}  // namespace
