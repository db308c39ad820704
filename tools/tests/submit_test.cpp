// ZQSUBMIT and ZQCHST32 against a real service: what the submitted job record
// holds for each kind of argument, that a submitted command file runs, and
// that a change keeps the job's number and all its records.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <optional>

#include "tool_service.h"

namespace {

using tooltest::RunTool;
using tooltest::Tool;
using tooltest::ToolService;

constexpr const char* PATH = "C:\\JOBS\\NIGHTLY.CMD";

class Submit : public ToolService {
protected:
    void SetUp() override {
        ToolService::SetUp();
        HoldAllQueues();  // nothing runs, so every record stays as submitted
    }
};

// What the job record must hold after ZQSUBMIT with the arguments; fields
// left empty are not looked at.
struct OptionCase {
    std::vector<std::string> args;  // after the command file path
    char status = 'P';
    int queue = 1;
    std::int16_t priority = 2;
    char recur = 'S';
    std::uint16_t period = 1;
    std::optional<std::string> date{};
    std::optional<std::string> time{};
    std::optional<std::string> name{};
    std::optional<std::string> input{};  // the 'I' record's text
    std::string path = PATH;
};

TEST_F(Submit, EachOptionKindReachesTheJobRecord) {
    const std::string defaultInput = std::string("/C ") + PATH + " ";
    const OptionCase cases[] = {
        {.args = {}, .name = "NIGHTLY.CMD", .input = defaultInput},
        {.args = {"/TD", "20991231", "2359"}, .status = 'D', .date = "20991231", .time = "2359"},
        {.args = {"/th"}, .status = 'H'},
        {.args = {"/TX"}, .status = 'P'},
        {.args = {"/T"}, .status = 'P'},
        {.args = {"/TR", "20991231", "2359"}, .status = 'D'},  // the service decides by the start
        {.args = {"/5"}, .period = 5},
        {.args = {"/0"}, .period = 0},
        {.args = {"/99"}, .period = 99},
        {.args = {"/R", "/5"}, .recur = 'R', .period = 5},
        {.args = {"/R", "/S"}, .recur = 'S'},
        {.args = {"/Recurring"}, .recur = 'R'},
        {.args = {"/Q2"}, .queue = 2},
        {.args = {"/q3"}, .queue = 3},
        {.args = {"/Q2", "/Qx"}, .queue = 2},  // /Qx reads 0 and changes nothing
        {.args = {"/Q4"}, .queue = 1},
        {.args = {"/Q65538"}, .queue = 1},  // read at full width, not cut to 16 bits
        {.args = {"/J3x"}, .priority = 3},
        {.args = {"/j4"}, .priority = 4},
        {.args = {"/J9"}, .priority = 2},
        {.args = {"/J0"}, .priority = 2},
        {.args = {"/Z", "/"}},
        {.args = {"/TD", "20991231"}, .status = 'D', .date = "20991231"},  // date last: no time
        {.args = {"/TD", "20991231", "NOW"}, .status = 'D', .date = "20991231", .time = "NOW"},  // as typed
        {.args = {"+20991231"}, .input = std::string("/C ") + PATH + " 20991231"},
        {.args = {"+-v --all"}, .input = defaultInput + "-v --all"},
        {.args = {"+first", "+second"}, .input = defaultInput + "second"},
        {.args = {"Nightly backup job"}, .name = "Nightly backup job"},
        {.args = {"first", "second"}, .name = "second"},
        {.args = {""}, .name = "NIGHTLY.CMD"},
        {.args = {"Thirty-one characters and more!"}, .name = "Thirty-one characters and more"},
        {.args = {}, .name = "backup.cmd", .path = "/home/ann/jobs/backup.cmd"},
        {.args = {}, .name = "RUN.CMD", .path = "D:RUN.CMD"},
        {.args = {}, .name = "\\RUN.CMD", .path = "\\RUN.CMD"},
        {.args = {}, .name = "", .path = "C:\\JOBS\\"},
        {.args = {}, .name = std::string(30, 'n'), .path = std::string(40, 'n')},
    };
    for (const OptionCase& c : cases) {
        std::string label = c.path;
        for (const auto& a : c.args) label += " [" + a + "]";
        SCOPED_TRACE(label);
        std::vector<std::string> args{c.path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string out = RunTool("ZQSUBMIT", args).out;
        const auto id = SubmittedId(out);
        ASSERT_TRUE(id) << out;
        EXPECT_EQ(out, "ZQOpen ErrorCode=0, ResultCode=1\nJob Submitted Successfully,  JobID = " +
                           std::to_string(*id) + "\n");

        const zq::S_COMMANDS s = Record(*id);
        ASSERT_EQ(s.CommandType, 'S');
        EXPECT_EQ(s.JobStatus, c.status);
        EXPECT_EQ(zq::QueueNumberOf(s.QueueName), c.queue);
        EXPECT_EQ(zq::FieldText(s.QueueName), "QUEUE-" + std::to_string(c.queue));
        EXPECT_EQ(s.JobPriority, c.priority);
        EXPECT_EQ(s.SingleRecurFlag, c.recur);
        EXPECT_EQ(s.RecurPeriod, c.period);
        EXPECT_EQ(s.CmdFileType, 'C');
        EXPECT_EQ(s.NumberOfLines, 5);
        if (c.date) { EXPECT_EQ(zq::FieldText(s.StartDate), *c.date); }
        if (c.time) { EXPECT_EQ(zq::FieldText(s.StartTime), *c.time); }
        if (c.name) { EXPECT_EQ(zq::FieldText(s.JobName), *c.name); }

        const auto job = Records(*id);
        ASSERT_EQ(job.size(), 5u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&job[1]), 4), "C   ");
        EXPECT_EQ(zq::ReadCommandText(&job[1]), c.path);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&job[2]), 4), "I   ");
        if (c.input) { EXPECT_EQ(zq::ReadCommandText(&job[2]), *c.input); }
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&job[3]), 11), std::string("P   CMD.EXE"));
        const zq::EIP_COMMANDS zero{};
        zq::EIP_COMMANDS endRecord = zero;
        endRecord.CommandType = 'T';
        EXPECT_EQ(std::memcmp(&job[4], &endRecord, sizeof endRecord), 0) << "'T' and zeros, no blanks";
    }
}

// The job list's count of jobs at the service.
std::uint16_t JobsAtTheService() {
    zq::D_LIST lines[4];
    std::uint16_t room = 4, jobs = 0;
    std::uint32_t code = 0;
    ZQGetList(lines, &room, &jobs, &code);
    return jobs;
}

// Texts that do not fit their records refuse the job before anything is sent:
// the usage text alone, and no job reaches the service. The limits themselves
// are accepted, and kept whole.
TEST_F(Submit, OverlongPathOrArgumentsAreRefusedWithTheUsageText) {
    const std::string usage = tooltest::Golden("ZQSUBMIT.usage");
    auto path = [](std::size_t n) { return "C:\\" + std::string(n - 3, 'P'); };
    struct Case {
        std::size_t pathChars, argChars;
        bool accepted;
    } const cases[] = {
        {122, 0, true},  {123, 0, false},  // the path's own field
        {4, 119, true},  {4, 120, false},  // the argument text's own field
        {19, 120, false},
        {100, 23, true}, {100, 24, false},  // "/C ", path, blank, text and NUL in 128 bytes
        {122, 1, true},  {122, 2, false},
    };
    int accepted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("path " + std::to_string(c.pathChars) + ", arguments " + std::to_string(c.argChars));
        const std::string file = path(c.pathChars), text(c.argChars, 'a');
        std::vector<std::string> args{file};
        if (c.argChars) args.push_back("+" + text);
        const std::string out = RunTool("ZQSUBMIT", args).out;
        if (c.accepted) {
            const auto id = SubmittedId(out);
            ASSERT_TRUE(id) << out;
            ++accepted;
            const auto job = Records(*id);
            ASSERT_EQ(job.size(), 5u);
            EXPECT_EQ(zq::ReadCommandText(&job[1]), file);
            EXPECT_EQ(zq::ReadCommandText(&job[2]), "/C " + file + " " + text);
        } else {
            EXPECT_EQ(out, usage);
        }
        EXPECT_EQ(JobsAtTheService(), accepted);
    }
}

// Input that would make a wrong job is refused before anything is sent, with
// the usage text: a start in another form than YYYYMMDD HHMM or NOW (read by
// its leading digits it would be some other start, mostly long past, and run
// at once), wherever it stands, also before a later well-formed one; a
// command file path that names nothing (the job would run nothing and end
// "with no errors"), and a name or argument text with a control character (it
// would forge lines of the job log and the list).
TEST_F(Submit, MalformedStartEmptyPathOrControlCharactersAreRefused) {
    const std::string usage = tooltest::Golden("ZQSUBMIT.usage");
    const std::vector<std::string> cases[] = {
        {PATH, "/TD", "2099-12-31", "23:59"},
        {PATH, "/TD", "2099/12/31", "2359"},
        {PATH, "/TD", "20991231", "23:59"},
        {PATH, "209912310", "2359"},
        {PATH, "20991231", "23591"},
        {PATH, "20991231", "now"},  // capitals only
        {PATH, "20991231", "NOW1"},
        {PATH, "/TD", "20991231", ""},  // an empty time is not "no time"
        {PATH, "20991231", "", "/R", "/1"},
        // A job name read as a date takes the option after it as its time;
        // the well-formed pair after it must not hide that.
        {PATH, "B2 backup", "/TD", "20991231", "2359", "/Q2"},
        {PATH, "X0130", "/TH", "20991231", "2359"},
        {PATH, "2099-12-31", "2359", "20991231", "2359"},
        {PATH, "20991301", "2359"},  // no month 13
        {PATH, "20990229", "2359"},  // no 29 February in 2099
        {PATH, "20991231", "2400"},
        {PATH, "20991231", "2360"},
        {PATH, "2099123"},
        {""},
        {"", "NAME"},
        {"   "},
        {PATH, "NAME\r\n12-18-2026 02:30.00 QUEUE-1     7 FORGED"},
        {PATH, "NAME\n"},
        {PATH, "+-v\r\n                                  ... ended with no errors."},
        {PATH, "+a\tb"},
        {PATH, std::string("+a\x7f")},
    };
    for (const auto& args : cases) {
        std::string label;
        for (const auto& a : args) label += " [" + a + "]";
        SCOPED_TRACE(label);
        EXPECT_EQ(RunTool("ZQSUBMIT", args).out, usage);
    }
    EXPECT_EQ(JobsAtTheService(), 0);
    // The forms themselves pass.
    EXPECT_TRUE(SubmittedId(RunTool("ZQSUBMIT", {PATH, "NAME", "20960229", "0000", "+a b"}).out));
    EXPECT_TRUE(SubmittedId(RunTool("ZQSUBMIT", {PATH, "20991231", "2359"}).out));
    EXPECT_EQ(JobsAtTheService(), 2);
}

// Local "YYYYMMDDHHMM" now.
std::string LocalMinute() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d%H%M", &tm);
    return text;
}

// NOW as the start time is the current minute: a daily job submitted with it
// is due today, at once, whatever date was typed.
TEST_F(Submit, NowStartsADailyJobTodayAtTheCurrentMinute) {
    const std::string before = LocalMinute();
    const auto id = SubmitTool({PATH, "CAL", "/TD", "20270101", "NOW", "/R", "/1"});
    const std::string after = LocalMinute();
    ASSERT_NE(id, 0);
    const zq::S_COMMANDS s = Record(id);
    const std::string start = zq::FieldText(s.StartDate) + zq::FieldText(s.StartTime);
    EXPECT_TRUE(start >= before && start <= after) << start << " not between " << before << " and " << after;
    EXPECT_EQ(s.SingleRecurFlag, 'R');
    EXPECT_EQ(s.JobStatus, 'D');
}

// The command file runs with its arguments: CMD runs it with /bin/sh.
TEST_F(ToolService, SubmittedCommandFileRuns) {
    const auto marker = world.Root() / "marker";
    const std::string file = CommandFile("MARK.CMD", "echo \"$1 $2\" > '" + marker.string() + "'\n");
    const std::string out = Tool("ZQSUBMIT", {file, "/Q3", "+hello world"});
    ASSERT_TRUE(SubmittedId(out)) << out;
    ASSERT_TRUE(zqtest::WaitFor([&] { return zqtest::ReadFile(marker) == "hello world\n"; }, zqtest::kEventWait))
        << "marker: " << zqtest::ReadFile(marker);
}

class Change : public Submit {
protected:
    std::uint16_t HeldJob(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{PATH, "/TH", "/R", "/7", "/J1", "Weekly report"};
        args.insert(args.end(), extra.begin(), extra.end());
        return SubmitTool(args);
    }
};

TEST_F(Change, ChangedJobKeepsItsNumberAndEverythingNotNamed) {
    const std::uint16_t other = HeldJob();
    const std::uint16_t id = HeldJob();
    const zq::S_COMMANDS before = Record(id);
    const auto recordsBefore = Records(id);

    EXPECT_EQ(Tool("ZQCHST32", {std::to_string(id), "/Q3", "/J4", "/S", "/12", "20991231", "2359", "+ignored",
                                "ignored name"}),
              "Job Re-Submitted Successfully, New JobID = " + std::to_string(id) + "\n");
    const zq::S_COMMANDS after = Record(id);
    ASSERT_EQ(after.CommandType, 'S');
    EXPECT_EQ(zq::FieldText(after.QueueName), "QUEUE-3");
    EXPECT_EQ(after.JobPriority, 4);
    EXPECT_EQ(after.SingleRecurFlag, 'S');
    EXPECT_EQ(after.RecurPeriod, 12);
    EXPECT_EQ(zq::FieldText(after.StartDate), "20991231");
    EXPECT_EQ(zq::FieldText(after.StartTime), "2359");
    EXPECT_EQ(after.JobStatus, 'H') << "a held job stays held";
    EXPECT_EQ(zq::FieldText(after.JobName), zq::FieldText(before.JobName));
    const auto recordsAfter = Records(id);
    ASSERT_EQ(recordsAfter.size(), recordsBefore.size());
    for (std::size_t i = 1; i < recordsAfter.size(); ++i)
        EXPECT_EQ(std::memcmp(&recordsAfter[i], &recordsBefore[i], zq::RECORD_SIZE), 0) << "record " << i;

    EXPECT_EQ(Tool("ZQCHST32", {std::to_string(id), "/tp"}),
              "Job Re-Submitted Successfully, New JobID = " + std::to_string(id) + "\n");
    EXPECT_EQ(Record(id).JobStatus, 'P');
    EXPECT_EQ(Record(other).CommandType, 'S') << "the other job is untouched";
}

// A date typed last leaves the time empty, so the service takes the time of
// the resubmission rather than the job's old one; NOW is kept as typed.
TEST_F(Change, DateLastLeavesTheTimeToTheService) {
    const std::uint16_t id = HeldJob({"20991231", "0539"});
    ASSERT_EQ(zq::FieldText(Record(id).StartTime), "0539");
    const std::string before = LocalMinute();
    EXPECT_EQ(Tool("ZQCHST32", {std::to_string(id), "/S", "20981130"}),
              "Job Re-Submitted Successfully, New JobID = " + std::to_string(id) + "\n");
    const std::string after = LocalMinute();
    zq::S_COMMANDS changed = Record(id);
    EXPECT_EQ(zq::FieldText(changed.StartDate), "20981130");
    const std::string time = zq::FieldText(changed.StartTime), from = before.substr(8), to = after.substr(8);
    // The minute of the change, also across midnight.
    EXPECT_TRUE(from <= to ? time >= from && time <= to : time >= from || time <= to)
        << time << " not between " << from << " and " << to;

    EXPECT_EQ(Tool("ZQCHST32", {std::to_string(id), "20981201", "NOW"}),
              "Job Re-Submitted Successfully, New JobID = " + std::to_string(id) + "\n");
    changed = Record(id);
    EXPECT_EQ(zq::FieldText(changed.StartDate), "20981201");
    EXPECT_EQ(zq::FieldText(changed.StartTime), "NOW");
}

// A start in another form, wherever it stands, is refused with the usage text
// before the job is touched: it stays as it was, under its number.
TEST_F(Change, MalformedStartIsRefusedAndTheJobKept) {
    const std::uint16_t id = HeldJob({"20991231", "0539"});
    const auto before = Records(id);
    const std::string usage = tooltest::Golden("ZQCHST32.usage");
    const std::vector<std::string> cases[] = {
        {"2098-11-30", "05:39"}, {"20981130", "5:39"}, {"2098113", "0539"}, {"20981131", "0539"}, {"20981130", "0560"},
        {"20981130", ""},  // an empty time is not "no time"
        {"20981130", "now"},
        {"2098-11-30", "0539", "20981130", "0539"},  // a later well-formed pair does not hide it
        {"+2098", "/TD", "20981130", "0539"},
    };
    for (const auto& start : cases) {
        std::string label;
        for (const auto& a : start) label += " [" + a + "]";
        SCOPED_TRACE(label);
        std::vector<std::string> args{std::to_string(id)};
        args.insert(args.end(), start.begin(), start.end());
        EXPECT_EQ(RunTool("ZQCHST32", args).out, usage);
        const auto after = Records(id);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(std::memcmp(&after[i], &before[i], zq::RECORD_SIZE), 0) << "record " << i;
    }
}

TEST_F(Change, MissingOrImpossibleNumbersAreNotFound) {
    const std::uint16_t id = HeldJob();
    ASSERT_EQ(id, 1) << "65537 must be checked against a job 1";
    for (const char* arg : {"999", "abc", "0", "-1", "65537", "4294967297"})
        EXPECT_EQ(Tool("ZQCHST32", {arg, "/Q3"}), "Job not found!\n\n") << arg;
    EXPECT_EQ(zq::FieldText(Record(1).QueueName), "QUEUE-1") << "job 1 was not changed";
}

// A job built of its own records (more than the five ZQSUBMIT writes) comes
// back whole under its number.
TEST_F(Change, JobOfMoreThanFiveRecordsIsResubmittedWhole) {
    constexpr std::uint16_t lines = 8;
    std::vector<zq::EIP_COMMANDS> job(lines);
    auto* s = reinterpret_cast<zq::S_COMMANDS*>(job.data());
    s->CommandType = zq::CMD_JOB;
    zq::SetField(s->JobName, "LONGJOB");
    zq::CopyQueueName(2, s->QueueName);
    s->JobStatus = zq::JOB_HELD;
    s->CmdFileType = zq::FILETYPE_JCL;
    s->SingleRecurFlag = zq::SINGLE_JOB;
    s->NumberOfLines = lines;
    s->JobPriority = 2;
    for (std::uint16_t i = 1; i + 1 < lines; ++i)
        zq::WriteCommandRecord(&job[i], i % 2 ? zq::CMD_INPUT : zq::CMD_PROGRAM, "text " + std::to_string(i));
    job[lines - 1].CommandType = zq::CMD_END;
    std::uint16_t id = 0;
    std::uint32_t code = 1;
    ASSERT_EQ(ZQSubmit(job.data(), &id, &code), 1) << code;
    const auto before = Records(id);

    EXPECT_EQ(Tool("ZQCHST32", {std::to_string(id), "/Q1"}),
              "Job Re-Submitted Successfully, New JobID = " + std::to_string(id) + "\n");
    const auto after = Records(id);
    ASSERT_EQ(after.size(), lines);
    EXPECT_EQ(zq::FieldText(reinterpret_cast<const zq::S_COMMANDS*>(after.data())->QueueName), "QUEUE-1");
    for (std::size_t i = 1; i < lines; ++i)
        EXPECT_EQ(std::memcmp(&after[i], &before[i], zq::RECORD_SIZE), 0) << "record " << i;
}

}  // namespace
