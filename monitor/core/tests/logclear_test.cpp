// Clearing the job log against a real service that keeps appending to it.
#include <gtest/gtest.h>

#include <ctime>

#include "logcheck.h"
#include "logclear.h"
#include "logtext.h"
#include "service_start.h"

namespace {

using namespace qd;

class JobLogClear : public montest::ServiceTest {
protected:
    void SetUp() override {
        montest::ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        LogFilename = "C:\\ZQ\\ZQJOB.LOG";
        Open();
    }
    zqtest::fs::path LogHost() const { return service.ProductHost() / "ZQJOB.LOG"; }
};

TEST_F(JobLogClear, LeavesExactlyItsOwnLine) {
    ASSERT_NE(service.Log(), "") << "the service's start line";
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(ClearLogFile());
    const std::time_t after = std::time(nullptr);
    const std::string log = service.Log();
    bool timeFits = false;
    for (std::time_t t = before; t <= after && !timeFits; ++t)
        timeFits = log == zq::LocalTimeText(t) + "                ZORQUEL log cleared.\r\n";
    EXPECT_TRUE(timeFits) << log;

    // A log that cannot be opened is not made and gives false.
    LogFilename = "C:\\NO\\SUCH\\ZQJOB.LOG";
    EXPECT_FALSE(ClearLogFile());
    EXPECT_FALSE(zqtest::fs::exists(world.Drive() / "NO"));
}

// Jobs in all three queues keep being added, started and ended while the log
// is cleared again and again: after every clear the log is the cleared line
// and whole pairs of lines, none cut or overwritten by the clear.
TEST_F(JobLogClear, NoEventIsSplitWhileJobsKeepEnding) {
    std::vector<std::uint16_t> ids;
    for (int n = 0; n < 60; ++n) {
        zqtest::JobSpec spec;
        spec.name = "LOGJOB" + std::to_string(n);
        spec.queue = "QUEUE-" + std::to_string(n % 3 + 1);
        spec.status = zq::JOB_PENDING;
        ids.push_back(Submit(spec));
        ASSERT_TRUE(ClearLogFile());
        const std::string fault = montest::LogShapeFault(montest::ReadLogLocked(LogHost()));
        ASSERT_EQ(fault, "") << "after clear " << n;
    }
    ASSERT_TRUE(zqtest::WaitFor([&] {
        for (std::uint16_t id : ids)
            if (montest::JobStatus(id) != '-') return false;
        return true;
    }, zqtest::kEventWait)) << "the jobs did not all end";
    const std::string log = montest::ReadLogLocked(LogHost());
    EXPECT_EQ(montest::LogShapeFault(log), "");
    EXPECT_NE(log.find("LOGJOB59\r\n                                  ... ended with no errors."), std::string::npos)
        << "appends go on after the clears: " << log;
}

}  // namespace
