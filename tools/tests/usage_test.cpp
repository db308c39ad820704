// What the tools print before, or without, a service: usage texts, argument
// checks and the prints for a service that does not run. Each case has a
// world of its own, so no real service can answer.
#include <gtest/gtest.h>

#include "service_process.h"
#include "tool_run.h"

namespace {

using tooltest::Golden;
using tooltest::Tool;

class NoService : public ::testing::Test {
protected:
    zqtest::TempWorld world;
};

TEST_F(NoService, UsageTextsMatchWholeAndLineByLine) {
    EXPECT_EQ(Tool("ZQSUBMIT"), Golden("ZQSUBMIT.usage"));
    EXPECT_EQ(Tool("ZQCHST32"), Golden("ZQCHST32.usage"));
    EXPECT_EQ(Tool("ZQCHST32", {"12"}), Golden("ZQCHST32.usage")) << "a job number alone changes nothing";
    EXPECT_EQ(Tool("ZAPPROC"), Golden("ZAPPROC.usage"));
    EXPECT_EQ(Tool("ZQJOB32"), "Syntax: zqjob JobID \n");
    EXPECT_EQ(Tool("ZQCHQ32"), "Syntax: zqchq QueueNumber NewQStatus\n");
    EXPECT_EQ(Tool("ZQCHQ32", {"1"}), "Syntax: zqchq QueueNumber NewQStatus\n");
}

// Queue checks come before the service is contacted, so without a service
// they still print their own lines.
TEST_F(NoService, QueueArgumentsAreCheckedByTheirFirstCharacter) {
    struct Case {
        std::string queue, status, out;
    } cases[] = {
        {"4", "H", "Queue Number must be 1, 2 or 3\n"},
        {"0", "A", "Queue Number must be 1, 2 or 3\n"},
        {"x2", "A", "Queue Number must be 1, 2 or 3\n"},
        {"1", "X", "Queue Status must be A or H\n"},
        {"1", "", "Queue Status must be A or H\n"},
        {"2x", "hold", "ZQ Error Code ZQE5 \n\n"},  // taken as 2 and H: it reaches the (missing) service
        {"3", "active", "ZQ Error Code ZQE5 \n\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Tool("ZQCHQ32", {c.queue, c.status}), c.out) << c.queue << " " << c.status;
}

TEST_F(NoService, EveryToolReportsTheMissingService) {
    EXPECT_EQ(Tool("ZQSUBMIT", {"C:\\JOBS\\NIGHTLY.CMD"}),
              "ZQOpen ErrorCode=-5, ResultCode=0\n"
              "JOB NOT SUBMITTED  - ZQ Error Code ZQE5 \n\n");
    // An unreachable service is never shown as empty queues.
    EXPECT_EQ(Tool("ZQLIST32"), "ZQ Error Code ZQE5 \n\n");
    EXPECT_EQ(Tool("ZQJOB32", {"1"}), "ZQ Error Code ZQE5 \n\n");
    EXPECT_EQ(Tool("ZQGETQ32"), "ZQ Error Code ZQE5 \n\n");
    EXPECT_EQ(Tool("ZQCHQ32", {"1", "H"}), "ZQ Error Code ZQE5 \n\n");
    EXPECT_EQ(Tool("ZQTERM"), " ZQ Error Code ZQE5 \n\n");
    EXPECT_EQ(Tool("ZQCHST32", {"1", "/TH"}), "Job not found!\n\n");
}

TEST_F(NoService, ZapprocWithoutTargetRefusesIdZero) {
    // Text that is not a decimal number reads as 0, which names no process.
    EXPECT_EQ(Tool("ZAPPROC", {"0"}), "** ERROR terminating process 0, error code 303");
    EXPECT_EQ(Tool("ZAPPROC", {"0x1F"}), "** ERROR terminating process 0, error code 303");
    EXPECT_EQ(Tool("ZAPPROC", {"abc", "C"}), "** ERROR terminating process 0, error code 303");
}

}  // namespace
