// scripts/start, the part of scripts/run after the build, run as a user runs
// it: what it says when the service cannot start, and what it does without a
// display.
#include <gtest/gtest.h>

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

}  // namespace
