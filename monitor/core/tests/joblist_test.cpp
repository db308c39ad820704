// The job list's lines, the walk over an answer, and the selection that
// follows the chosen line across refreshes.
#include <gtest/gtest.h>

#include <cstring>

#include "joblist.h"
#include "service_start.h"

namespace {

using namespace qd;

zq::D_LIST Line(const char* queue, std::uint16_t id, char status = 'P', const char* name = "JOB",
                const char* date = "20241231", const char* time = "2330", char queueStatus = 'A') {
    zq::D_LIST l{};
    std::memcpy(l.QueueName, queue, std::min<std::size_t>(std::strlen(queue), 8));
    l.JobID = id;
    l.QueueStatus = queueStatus;
    if (id != 0) {
        l.JobStatus = status;
        zq::SetField(l.JobName, name);
        std::memcpy(l.StartDate, date, 8);
        std::memcpy(l.StartTime, time, 4);
        l.RecurFlag = 'S';
    }
    return l;
}

TEST(JobListLines, JobLineColumns) {
    const CountrySettings ymd;  // the defaults: year-month-day, '/', ':'
    struct Case {
        zq::D_LIST line;
        CountrySettings country;
        const char* text;
    } const cases[] = {
        // Job numbers show whole, up to the five digits they can have.
        {Line("QUEUE-1", 1234), ymd, "1234  JOB                     2024/12/31    23:30  Pending    S"},
        {Line("QUEUE-1", 7), ymd, "7     JOB                     2024/12/31    23:30  Pending    S"},
        {Line("QUEUE-1", 64001, 'A'), ymd, "64001 JOB                     2024/12/31    23:30  Active     S"},
        // A 30-character name shows its first 23.
        {Line("QUEUE-2", 12, 'H', "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"), ymd,
         "12    ABCDEFGHIJKLMNOPQRSTUVW 2024/12/31    23:30  Holding    S"},
        {Line("QUEUE-1", 3, 'D'), {0, '/', ':'}, "3     JOB                     12/31/2024    23:30  Delayed    S"},
        {Line("QUEUE-1", 3, 'C'), {1, '.', '.'}, "3     JOB                     31.12.2024    23.30  Cancelled  S"},
        {Line("QUEUE-1", 3, 'C'), {2, '-', ':'}, "3     JOB                     2024-12-31    23:30  Cancelled  S"},
        // An order the table does not know leaves the date blank; a letter
        // outside the table gives no word.
        {Line("QUEUE-1", 3, 'Z'), {7, '/', ':'}, "3     JOB                                   23:30             S"},
    };
    for (const Case& c : cases) {
        const std::string text = JobLine(c.line, c.country);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text.size(), 63u) << c.text;
    }
}

TEST(JobListLines, HeadingsCarryTheQueueStatus) {
    EXPECT_EQ(HeadingLine(Line("QUEUE-1", 0, 0, "", "", "", 'A')), "QUEUE-1                    Active");
    EXPECT_EQ(HeadingLine(Line("QUEUE-3", 0, 0, "", "", "", 'H')), "QUEUE-3                    Holding");
    // Eight characters keep no NUL in the record.
    EXPECT_EQ(HeadingLine(Line("QUEUE-2X", 0, 0, "", "", "", 'A')), "QUEUE-2X                   Active");
}

// The list for an answer: each heading carries its queue's first line.
TEST(JobListWalk, HeadingsCarryTheFirstLineOfTheirQueue) {
    const CountrySettings country;
    {
        // No job anywhere: three placeholders, three headings.
        const zq::D_LIST area[] = {Line("QUEUE-1", 0), Line("QUEUE-2", 0, 0, "", "", "", 'H'), Line("QUEUE-3", 0),
                                   zq::D_LIST{}, zq::D_LIST{}};
        const JobListLines l = WalkJobList(area, 5, 0, country);
        ASSERT_EQ(l.Text.size(), 3u);
        EXPECT_EQ(l.Text[1], "QUEUE-2                    Holding");
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(l.IsHeading[i]);
            EXPECT_EQ(l.Info[i].JobID, 0);
        }
    }
    {
        // Jobs only in queue 2.
        const zq::D_LIST area[] = {Line("QUEUE-1", 0), Line("QUEUE-2", 5), Line("QUEUE-2", 9), Line("QUEUE-3", 0),
                                   zq::D_LIST{}};
        const JobListLines l = WalkJobList(area, 5, 2, country);
        ASSERT_EQ(l.Text.size(), 5u);
        const bool heading[] = {true, true, false, false, true};
        const std::uint16_t ids[] = {0, 5, 5, 9, 0};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(l.IsHeading[i], heading[i]) << i;
            EXPECT_EQ(l.Info[i].JobID, ids[i]) << i;
        }
        EXPECT_EQ(l.Text[2].substr(0, 6), "5     ");
    }
    {
        // An answer cut short for want of room (the third placeholder left
        // out) ends at the area's end; a count past the lines ends there too.
        const zq::D_LIST area[] = {Line("QUEUE-1", 1), Line("QUEUE-2", 0)};
        EXPECT_EQ(WalkJobList(area, 2, 1, country).Text.size(), 3u);
        EXPECT_EQ(WalkJobList(area, 2, 0, country).Text.size(), 3u) << "at most count + 3 lines";
    }
}

TEST(JobListSelection, FollowsTheChosenJobOrHeading) {
    const CountrySettings country;
    const zq::D_LIST before[] = {Line("QUEUE-1", 4), Line("QUEUE-1", 6), Line("QUEUE-2", 0), Line("QUEUE-3", 0)};
    const JobListLines a = WalkJobList(before, 4, 2, country);
    ASSERT_EQ(a.Text.size(), 5u);
    // Job 6 is line 2; after job 4 ended it is line 1.
    const zq::D_LIST after[] = {Line("QUEUE-1", 6), Line("QUEUE-2", 0), Line("QUEUE-3", 0)};
    const JobListLines b = WalkJobList(after, 3, 1, country);
    EXPECT_EQ(FindChosen(b, ChosenOf(a, 2)), 1);
    // The QUEUE-1 heading of `a` (which carries job 4's record) stays the heading.
    EXPECT_EQ(FindChosen(b, ChosenOf(a, 0)), 0);
    EXPECT_EQ(FindChosen(b, ChosenOf(a, 3)), 2);
    // Job 4 is gone: no selection.
    EXPECT_EQ(FindChosen(b, ChosenOf(a, 1)), -1);
    // No line, or one past the list, is no choice.
    EXPECT_EQ(ChosenOf(a, -1).kind, ChosenLine::None);
    EXPECT_EQ(ChosenOf(a, 5).kind, ChosenLine::None);
    EXPECT_EQ(FindChosen(b, ChosenOf(a, 5)), -1);
}

using JobListService = montest::ServiceTest;

// 60 jobs do not fit the first 50 lines: the second request has room.
TEST_F(JobListService, SixtyJobsNeedTheSecondRequest) {
    Open();
    for (const char* q : {"QUEUE-1", "QUEUE-2", "QUEUE-3"}) {
        std::uint32_t code = 0;
        ASSERT_EQ(ZQChgQStatus(q, 'H', &code), 1);
    }
    const std::string file = zqtest::WriteCommandFile(world, "J.CMD", "exit 0\n");
    for (int i = 0; i < 60; ++i) {
        zqtest::JobSpec spec;
        spec.name = "J" + std::to_string(i);
        spec.queue = i < 40 ? "QUEUE-1" : "QUEUE-2";
        auto job = zqtest::BuildJob(file, spec);
        std::uint16_t id = 0;
        std::uint32_t code = 0;
        ASSERT_EQ(ZQSubmit(job.data(), &id, &code), 1) << i;
    }
    std::vector<zq::D_LIST> area;
    std::uint16_t room = 0, jobs = 0;
    EXPECT_EQ(FetchJobList(area, room, jobs), 0u);
    EXPECT_EQ(room, 110);
    EXPECT_EQ(jobs, 60);
    const JobListLines l = WalkJobList(area.data(), room, jobs, CountrySettings{});
    ASSERT_EQ(l.Text.size(), 63u);
    EXPECT_EQ(l.Text[0], "QUEUE-1                    Holding");
    EXPECT_EQ(l.Text[41], "QUEUE-2                    Holding");
    EXPECT_EQ(l.Text[62], "QUEUE-3                    Holding") << "nothing after the empty queue's heading";
    EXPECT_EQ(l.Info[62].JobID, 0);
}

}  // namespace

namespace {

// The host locale gives the order: the C locale writes month/day/year; a
// locale that does not exist leaves the defaults.
TEST(JobListCountry, FromTheHostLocale) {
    const char* old = std::getenv("LC_ALL");
    const std::string saved = old ? old : "";
    setenv("LC_ALL", "C", 1);
    qd::CountrySettings c = qd::QueryCountrySettings();
    EXPECT_EQ(c.DateOrder, 0u);
    EXPECT_EQ(c.DateSeparator, '/');
    EXPECT_EQ(c.TimeSeparator, ':');
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    c = qd::QueryCountrySettings();
    EXPECT_EQ(c.DateOrder, 2u);
    EXPECT_EQ(c.DateSeparator, '/');
    EXPECT_EQ(c.TimeSeparator, ':');
    qd::OverrideCountrySettings(qd::CountrySettings{1, '.', '.'});
    EXPECT_EQ(qd::QueryCountrySettings().DateSeparator, '.');
    qd::OverrideCountrySettings(std::nullopt);
    if (old) setenv("LC_ALL", saved.c_str(), 1);
    else unsetenv("LC_ALL");
}

}  // namespace
