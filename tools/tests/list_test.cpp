// ZQLIST32, ZQJOB32, ZQGETQ32, ZQCHQ32 and ZQTERM against a real service:
// their lines compared with what the service holds.
#include <gtest/gtest.h>

#include "tool_service.h"

namespace {

using tooltest::Golden;
using tooltest::Lines;
using tooltest::Tool;
using tooltest::ToolService;

// The job numbers of a listing's job lines, in their order.
std::vector<unsigned> ListedIds(const std::string& listing) {
    std::vector<unsigned> ids;
    const auto lines = Lines(listing);
    for (std::size_t i = 4; i < lines.size(); ++i) ids.push_back(static_cast<unsigned>(std::stoul(lines[i].substr(0, 3))));
    return ids;
}

// The job numbers the service lists, in its order (room for every line).
std::vector<unsigned> ServiceIds() {
    std::vector<zq::D_LIST> area(200);
    std::uint16_t room = static_cast<std::uint16_t>(area.size()), jobs = 0;
    std::uint32_t code = 0;
    std::vector<unsigned> ids;
    if (!ZQGetList(area.data(), &room, &jobs, &code)) return ids;
    for (const auto& line : area)
        if (line.JobID != 0) ids.push_back(line.JobID);
    return ids;
}

TEST_F(ToolService, ListOfEmptyQueues) { EXPECT_EQ(Tool("ZQLIST32", {"ignored"}), "No jobs in queue. \n\n"); }

TEST_F(ToolService, ListShowsTheJobsOfOneQueueLineByLine) {
    ASSERT_EQ(Tool("ZQCHQ32", {"2", "H"}), "");
    SubmitTool({"C:\\JOBS\\A.CMD", "alpha", "/TH", "/Q2", "20991231", "2359"});
    SubmitTool({"C:\\JOBS\\B.CMD", "Twenty chars name!!!", "/TD", "/Q2", "/J4", "/12", "20991231", "0100"});
    // In queue order: a delayed job goes before every held one.
    EXPECT_EQ(Tool("ZQLIST32"), Golden("list-headings") +
                                    "  2  Twenty chars na  D  20991231  0100   C  S  12   0    QUEUE-2  Server \n"
                                    "  1  alpha            H  20991231  2359   C  S   1   0    QUEUE-2 Regular \n");
}

// Names are cut to their field and to the listing's column in bytes, but
// never inside a character: "€" is three bytes in UTF-8.
TEST_F(ToolService, LongUtf8NamesAreCutBetweenCharacters) {
    ASSERT_EQ(Tool("ZQCHQ32", {"1", "H"}), "");
    const auto euros = [](int n) {
        std::string text = "x";
        for (int i = 0; i < n; ++i) text += "\xE2\x82\xAC";
        return text;
    };
    SubmitTool({"C:\\JOBS\\A.CMD", euros(20), "/TH", "20991231", "2359"});
    // The name's 30 bytes end inside the 10th €, the column's 15 inside the 5th.
    EXPECT_EQ(zq::FieldText(Record(1).JobName), euros(9));
    EXPECT_EQ(Tool("ZQLIST32"), Golden("list-headings") + "  1  " + euros(4) +
                                    "    H  20991231  2359   C  S   1   0    QUEUE-1 Regular \n");
}

// 60 jobs do not fit the first area of 50 lines: the list is asked again.
TEST_F(ToolService, ListOfSixtyJobsAsksAgainWithRoomForAll) {
    ASSERT_EQ(Tool("ZQCHQ32", {"1", "H"}), "");
    ASSERT_EQ(Tool("ZQCHQ32", {"3", "H"}), "");
    for (int i = 0; i < 59; ++i) SubmitTool({"C:\\JOBS\\MANY.CMD"});
    SubmitTool({"C:\\JOBS\\LAST.CMD", "/Q3"});
    // A first job of queue 3 placed behind later ones of queue 1 shows the service's order.
    SubmitTool({"C:\\JOBS\\MANY.CMD"});
    const std::string listing = Tool("ZQLIST32");
    const auto ids = ListedIds(listing);
    ASSERT_EQ(ids.size(), 61u) << listing;
    EXPECT_EQ(ids, ServiceIds());
    EXPECT_EQ(ids.back(), 60u) << "queue 3's job comes after every job of queue 1";
    EXPECT_EQ(listing.substr(0, Golden("list-headings").size()), Golden("list-headings"));
}

TEST_F(ToolService, JobShowsItsLineAndItsRecords) {
    ASSERT_EQ(Tool("ZQCHQ32", {"1", "H"}), "");
    SubmitTool({"C:\\JOBS\\RUN.CMD", "/TH", "/J1", "/R", "/40", "+abc def"});
    const zq::S_COMMANDS s = Record(1);
    // A recurring job's start is computed by the library; the line shows what the service holds.
    const std::string line = "  1  RUN.CMD          H  " + zq::FieldText(s.StartDate) + "  " + zq::FieldText(s.StartTime) +
                             "   C  R  40   0    QUEUE-1    Idle \n";
    EXPECT_EQ(Tool("ZQJOB32", {"1"}), Golden("list-headings") + line +
                                          "C   C:\\JOBS\\RUN.CMD\n"
                                          "I   /C C:\\JOBS\\RUN.CMD abc def\n"
                                          "P   CMD.EXE\n"
                                          "T\n");
    // Numbers no queue holds, including those that only a 16-bit cut would turn into 1.
    for (const char* id : {"2", "0", "abc", "65537", "-65535"})
        EXPECT_EQ(Tool("ZQJOB32", {id}), "OS/2  Error Code:  333 \n\n") << id;
}

TEST_F(ToolService, QueueStatusFollowsHoldAndRelease) {
    const std::string allActive =
        "Current QUEUE-1 Status = A\nCurrent QUEUE-2 Status = A\nCurrent QUEUE-3 Status = A\n";
    EXPECT_EQ(Tool("ZQGETQ32"), allActive);
    EXPECT_EQ(Tool("ZQCHQ32", {"2", "H"}), "");
    EXPECT_EQ(Tool("ZQGETQ32"), "Current QUEUE-1 Status = A\nCurrent QUEUE-2 Status = H\nCurrent QUEUE-3 Status = A\n");
    char status = 0;
    std::uint32_t code = 0;
    ASSERT_EQ(ZQGetQStatus("QUEUE-2", &status, &code), 1);
    EXPECT_EQ(status, 'H');
    EXPECT_EQ(Tool("ZQCHQ32", {"2", "A"}), "");
    EXPECT_EQ(Tool("ZQGETQ32"), allActive);
    EXPECT_EQ(Tool("ZQCHQ32", {"3x", "hold"}), "");
    EXPECT_EQ(Tool("ZQGETQ32"), "Current QUEUE-1 Status = A\nCurrent QUEUE-2 Status = A\nCurrent QUEUE-3 Status = H\n");
}

// The service refuses to stop while a queue's first job runs, and stops once it ended.
TEST_F(ToolService, TerminateIsRefusedWhileAJobRunsAndAcceptedAfter) {
    const auto started = world.Root() / "started";
    const auto release = world.Root() / "release";
    const std::string file = CommandFile(
        "WAIT.CMD", "echo started > '" + started.string() + "'\n" + "i=0; while [ ! -f '" + release.string() +
                        "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n");
    SubmitTool({file});
    ASSERT_TRUE(zqtest::WaitFor([&] { return zqtest::fs::exists(started); })) << "the job did not start";

    EXPECT_EQ(Tool("ZQTERM"), " ZQ Error Code ZQE1 \n\n");
    EXPECT_TRUE(service.Running());
    // A running job's line carries its start time right after the period.
    const zq::S_COMMANDS s = Record(1);
    ASSERT_EQ(s.JobStatus, 'A');
    const std::string lines = Tool("ZQLIST32");
    EXPECT_NE(lines.find("   C  S   1" + std::to_string(static_cast<std::uint32_t>(s.ExecuteTime)) + "    QUEUE-1"),
              std::string::npos)
        << lines;

    std::ofstream(release).put('x');
    ASSERT_TRUE(zqtest::WaitFor([] { return Tool("ZQLIST32") == "No jobs in queue. \n\n"; }));
    EXPECT_EQ(Tool("ZQTERM", {"ignored"}), "\n\nZorquel Terminated Successfully\n\n");
    EXPECT_EQ(service.WaitExit(), 0);
}

}  // namespace
