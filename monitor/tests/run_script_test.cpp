// scripts/start, the part of scripts/run after the build, run as a user runs
// it: what it says when the service cannot start, and what it does without a
// display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "other_user.h"
#include "run_program.h"
#include "service_process.h"

namespace {

using namespace zqtest;

// scripts/start with the test's build and no display at all.
ProgramRun StartScript(std::vector<std::string> args) {
    std::vector<std::string> command{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                     "ZQ_BUILD_DIR=" + fs::path(ZQ_BIN_DIR).parent_path().string(),
                                     ZQ_SOURCE_DIR "/scripts/start"};
    command.insert(command.end(), args.begin(), args.end());
    RunOptions options;
    options.limit = std::chrono::seconds(120);
    options.errors = ErrorOutput::captured;
    return RunProgram(command, options);
}

TEST(RunScript, AServiceThatEndsAtOnceIsReportedWithItsExitCode) {
    TempWorld world;
    DetachedServiceReaper reaper;
    // Twelve characters: ZQSched takes at most eleven and ends with 1.
    const std::vector<std::string> runs[] = {{"--headless", "C:\\ZQ_TWELVE"}, {"C:\\ZQ_TWELVE"}};
    for (const auto& args : runs) {
        SCOPED_TRACE(args.front());
        const ProgramRun run = StartScript(args);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("ended at once with exit code 1"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("longer than 11 characters"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("is running"), std::string::npos) << run.out;
        EXPECT_FALSE(ServiceProcess::Answers());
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

// A service for C:\ZQ answers on these objects: starting C:\OTHER says
// which directory that service serves and ends with 1, rather than naming
// C:\OTHER while its jobs would go to C:\ZQ.
TEST(RunScript, AServiceOfAnotherDirectoryIsNamedAndRefused) {
    TempWorld world;
    DetachedServiceReaper reaper;
    ServiceProcess service(world);
    ASSERT_TRUE(service.Start());
    const ProgramRun other = StartScript({"--headless", "C:\\OTHER"});
    EXPECT_EQ(other.status, 1) << other.out;
    EXPECT_NE(other.out.find("serves C:\\ZQ (" + service.ProductHost().string() + "), not C:\\OTHER"),
              std::string::npos)
        << other.out;
    EXPECT_EQ(other.out.find("Product directory: C:\\OTHER"), std::string::npos) << other.out;
    EXPECT_EQ(AnsweringServicePid(), service.Pid());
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
