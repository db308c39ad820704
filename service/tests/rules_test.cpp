// The service's rules as functions: insertion order, the job list's room
// arithmetic, job numbers, the letter of a submitted job, wake delays, next
// dates, environment and file-control texts, log message texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "joblog.h"
#include "jobthreads.h"
#include "packed.h"
#include "queues.h"
#include "requests.h"
#include "runner.h"
#include "workers.h"
#include "world.h"

namespace {

using namespace zqs;
using zqtest::Val;

// A local date and time; `west` (minutes west of UTC) names which reading of
// a repeated hour it is.
LocalNow At(int year, int month, int day, int hour, int minute, int second, std::optional<int> west = std::nullopt) {
    return LocalNow{year, month, day, hour, minute, second, west};
}

// The service's queues with their files on drive C of a world of their own,
// and the service's locks, made and closed as the service does.
class QueuesTest : public ::testing::Test {
protected:
    // The queues and the job number counter are globals that outlive a single test, so every test
    // starts by making the locks, emptying each queue, pointing its files at drive C and setting
    // it active. With the counter at 0 the first number drawn is 1.
    void SetUp() override {
        ASSERT_EQ(CreateLocks(), 0);
        for (JobQueue& q : Queues) {
            Clear(q.Number());
            q.UseProductDir("C:");
            q.SetQueueStatus(zq::QUEUE_ACTIVE);
        }
        SetGlobalJobID(0);
    }
    // Undoes SetUp in reverse: the queues are emptied while the service's locks still exist, and
    // the locks are closed last, so that the next SetUp can create them again.
    void TearDown() override {
        for (int n = 1; n <= NUM_QUEUES; ++n) Clear(n);
        CloseNamedSemaphores();
    }
    // A member of the fixture, so it is constructed before SetUp and destroyed after TearDown. The
    // drive behind "C:" therefore exists for as long as the queues may use their files.
    zqtest::TempWorld world_{zqtest::Drives{"C", false}};
    // Asks for the head anew on every round instead of following Next, because an entry must not
    // be used once it has been removed. An empty queue is left alone.
    static void Clear(int n) {
        while (Queues[n].BeginOfQueue()) Queues[n].RemoveCurEntry(Queues[n].BeginOfQueue());
    }
    // Builds a job of five records: the job record first, the end record at index 4, and
    // NumberOfLines agreeing with the size given to NewEntry. The entry comes back as a raw
    // pointer in no queue; each test here hands it to one, and Clear takes it out again.
    static JobEntry* Make(std::uint16_t id, char status, const char* date = "19960101", const char* time = "1200") {
        JobEntry* e = NewEntry(5);
        zq::S_COMMANDS& j = e->Job();
        j.CommandType = zq::CMD_JOB;
        j.JobID = id;
        j.JobStatus = status;
        j.NumberOfLines = 5;
        // Both fields have a fixed width and no terminating NUL. The caller's strings must hold at
        // least 8 and 4 characters, or the copy would read past their end.
        std::memcpy(j.StartDate, date, 8);
        std::memcpy(j.StartTime, time, 4);
        std::snprintf(j.JobName, sizeof j.JobName, "JOB%u", id);
        e->Record(4)[0] = zq::CMD_END;
        return e;
    }
    static void Insert(JobEntry* e, int n = 1) { Queues[n].InsertByStatus(e); }
    // Walks the Next links from head to tail, so the result shows the order of the chain itself.
    // An empty queue gives an empty vector.
    static std::vector<int> Order(int n = 1) {
        std::vector<int> ids;
        for (JobEntry* e = Queues[n].BeginOfQueue(); e; e = e->Next) ids.push_back(e->Job().JobID);
        return ids;
    }
};

struct Entry {
    std::uint16_t id;
    char status;
    const char* date;
    const char* time;
};

TEST_F(QueuesTest, InsertionOrder) {
    struct Case {
        const char* what;
        std::vector<Entry> existing;
        Entry added;
        // Job numbers expected from head to tail after the insertion. In the first case job 4
        // starts at the same time as pending job 1 and goes behind it, but ahead of job 2, which
        // starts a day later, and of held job 3: 1, 4, 2, 3.
        std::vector<int> order;
    } cases[] = {
        {"pending lands between pending and delayed",
         {{1, 'P', "19960101", "1200"}, {2, 'D', "19960102", "1200"}, {3, 'H', "19960101", "1200"}},
         {4, 'P', "19960101", "1200"},
         {1, 4, 2, 3}},
        {"pending goes behind an active first job, before a held one",
         {{1, 'A', "19960101", "1200"}, {2, 'H', "19960101", "1200"}},
         {3, 'P', "19960101", "1200"},
         {1, 3, 2}},
        {"equal starts keep submission order",
         {{1, 'D', "19960102", "0800"}},
         {2, 'D', "19960102", "0800"},
         {1, 2}},
        {"a delayed job before a later pending job",
         {{1, 'P', "19960105", "1200"}},
         {2, 'D', "19960101", "1200"},
         {2, 1}},
        {"held jobs always last, in submission order",
         {{1, 'H', "19960101", "1200"}, {2, 'D', "19990101", "1200"}},
         {3, 'H', "19900101", "1200"},
         {1, 2, 3}},
        {"delayed goes before the first held job",
         {{1, 'P', "19960101", "1200"}, {2, 'H', "19960101", "1200"}},
         {3, 'D', "19990101", "1200"},
         {1, 3, 2}},
        {"an empty queue takes any job", {}, {1, 'D', "19960101", "1200"}, {1}},
    };
    for (const auto& c : cases) {
        Clear(1);
        for (const auto& e : c.existing) {
            // Existing entries are laid out as given, whatever the rules would do.
            JobEntry* made = Make(e.id, e.status, e.date, e.time);
            // The second argument is the entry to append behind. It is fetched anew for each
            // entry, as the one just added has become the last.
            Queues[1].InsertAtTail(made, Queues[1].LastEntry());
        }
        // Only this entry goes through InsertByStatus, so a wrong order points to the rule for the
        // added job and not to the way the existing ones were laid out.
        Insert(Make(c.added.id, c.added.status, c.added.date, c.added.time));
        EXPECT_EQ(Order(), c.order) << c.what;
    }
}

struct ListResult {
    std::int32_t code;
    std::uint16_t numberOfJobs;
    std::vector<zq::D_LIST> lines;
};

// Sends a list request through FillJobList and takes the answer apart. The body holds the room in
// bytes 0 and 1, the job count in bytes 2 and 3, and the lines from byte 4 on. It starts zeroed,
// so a line the service never writes reads back as job 0 with an empty queue name.
ListResult List(std::uint16_t room) {
    std::vector<unsigned char> body(4 + std::size_t{room} * sizeof(zq::D_LIST), 0);
    std::memcpy(body.data(), &room, 2);
    ListResult r{};
    r.code = FillJobList(body.data(), static_cast<std::uint32_t>(body.size()));
    std::memcpy(&r.numberOfJobs, body.data() + 2, 2);
    for (std::size_t i = 0; i < room; ++i) {
        zq::D_LIST line;
        // Copied out byte by byte rather than through a cast pointer, since a line at offset 4 of
        // a byte buffer need not be aligned for its type.
        std::memcpy(&line, body.data() + 4 + i * sizeof line, sizeof line);
        r.lines.push_back(line);
    }
    return r;
}

// Request 6's room: every empty queue takes a placeholder line, and a job line
// needs one more line free behind it.
TEST_F(QueuesTest, JobListRoom) {
    // A line to look at: a job's number (0 for a line left as sent), or the
    // placeholder of the named queue.
    struct Line {
        std::size_t at;
        std::uint16_t id;
        const char* placeholder;
    };
    struct Case {
        const char* what;
        int queue;  // of the jobs
        int jobs;
        std::uint16_t room;
        std::int32_t code;
        std::vector<Line> lines;
    } cases[] = {
        {"no jobs: a placeholder each", 1, 0, 5, zq::ZQE_QUEUE_EMPTY,
         {{0, 0, "QUEUE-1"}, {1, 0, "QUEUE-2"}, {2, 0, "QUEUE-3"}, {3, 0, nullptr}}},
        // The last job line would leave no line free; the placeholder needs none.
        {"one line of room is always kept free", 1, 50, 50, 111, {{48, 49, nullptr}, {49, 0, "QUEUE-2"}}},
        {"placeholders follow the jobs", 1, 50, 100, 0,
         {{49, 50, nullptr}, {50, 0, "QUEUE-2"}, {51, 0, "QUEUE-3"}, {52, 0, nullptr}}},
        {"queue 2's placeholder fits, queue 3's not", 1, 49, 50, 0, {{48, 49, nullptr}, {49, 0, "QUEUE-2"}}},
        {"placeholders first, jobs of queue 3 behind", 3, 49, 50, 111,
         {{0, 0, "QUEUE-1"}, {1, 0, "QUEUE-2"}, {2, 1, nullptr}, {49, 48, nullptr}}},
        {"queue 3's jobs with room to spare", 3, 49, 99, 0, {{50, 49, nullptr}, {51, 0, nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int n = 1; n <= NUM_QUEUES; ++n) Clear(n);
        // All jobs share status and start time, so they keep the order of insertion and job i is
        // the i-th of its queue. The expected line positions depend on that.
        for (int i = 1; i <= c.jobs; ++i) Insert(Make(static_cast<std::uint16_t>(i), 'P'), c.queue);
        const ListResult r = List(c.room);
        EXPECT_EQ(r.code, c.code);
        // The count covers jobs that got no line as well: 50 jobs in a room of 50 are reported as
        // 50, although only 49 of them are listed.
        EXPECT_EQ(r.numberOfJobs, c.jobs);
        for (const Line& l : c.lines) {
            // The checked access throws for an index outside the room, so a mistake in the table
            // fails the test instead of reading stray memory.
            const zq::D_LIST& line = r.lines.at(l.at);
            EXPECT_EQ(line.JobID, l.id) << "line " << l.at;
            const std::string queue = l.placeholder ? l.placeholder
                                      : l.id       ? "QUEUE-" + std::to_string(c.queue)
                                                   : "";
            EXPECT_EQ(std::string(line.QueueName), queue) << "line " << l.at;
            if (!l.placeholder) continue;
            // The status is 'A' because SetUp made every queue active.
            EXPECT_EQ(line.QueueStatus, 'A') << "line " << l.at;
            EXPECT_EQ(line.UserID[0], 0) << "line " << l.at;
            EXPECT_EQ(line.JobStatus, 0) << "line " << l.at;  // the rest stays as the client sent it
        }
    }
}

TEST_F(QueuesTest, ListLineFields) {
    JobEntry* e = Make(7, 'A');
    e->Job().RecurPeriod = 5;
    e->Job().ExecuteTime = 1234;
    e->Job().JobPriority = 3;
    Insert(e);
    // Left uninitialised on purpose of the check: BuildListLine has to write each field compared
    // below, as nothing here has cleared them.
    zq::D_LIST line;
    BuildListLine(e->Job(), Queues[2], line);  // the listing queue's name, not the record's
    EXPECT_EQ(line.QueueID, '0');
    EXPECT_EQ(std::string(line.QueueName), "QUEUE-2");
    // The period is two characters, padded with a blank on the left and without a NUL, hence the
    // explicit length.
    EXPECT_EQ(std::string(line.RecurPeriod, 2), " 5");
    EXPECT_EQ(Val(line.ExecuteTime), 1234);
    EXPECT_EQ(line.WordAlignment, ' ');
    e->Job().RecurPeriod = 40;
    // The job still holds an execution time of 1234 and the line still shows it from the first
    // call. Once the job is no longer active, the second call has to overwrite it with 0.
    e->Job().JobStatus = 'P';
    BuildListLine(e->Job(), Queues[1], line);
    EXPECT_EQ(std::string(line.RecurPeriod, 2), "40");
    EXPECT_EQ(Val(line.ExecuteTime), 0);
}

TEST_F(QueuesTest, JobNumbersWrapAndSkipNumbersInUse) {
    // 64001 is the highest number; the draw after it starts again at 1. A number still held by a
    // queued job is passed over, so with job 2 waiting the draw after 1 gives 3.
    SetGlobalJobID(64000);
    EXPECT_EQ(DrawJobID(), 64001);
    EXPECT_EQ(DrawJobID(), 1);
    Insert(Make(2, 'P'));  // job 2 still waits when the counter comes round
    SetGlobalJobID(64001);
    EXPECT_EQ(DrawJobID(), 1);
    EXPECT_EQ(DrawJobID(), 3);
}

// The comparison works in whole minutes: at 14:29:40 a start of 1429 is already due and gives 'P',
// while 1430 gives 'D'. A held job stays 'H' and keeps in PrevJobStatus the letter it would
// otherwise have received.
TEST(LetterDecision, ByStartAgainstNow) {
    const LocalNow now = At(1996, 3, 14, 14, 29, 40);
    struct Case {
        char in;
        const char* date;
        const char* time;
        char status;
        char prev;
    } cases[] = {
        {'R', "19960314", "1429", 'P', 0},  // the current minute is not later
        {'R', "19960314", "1430", 'D', 0},
        {'X', "19960315", "0000", 'D', 0},
        {'R', "19960314", "NOW ", 'P', 0},  // "NOW" reads as 0
        {'H', "19960313", "2359", 'H', 'P'},
        {'H', "19960314", "1500", 'H', 'D'},
        {'P', "20200101", "0000", 'P', 0},  // P and D keep their letter
        {'D', "19900101", "0000", 'D', 0},
    };
    for (const auto& c : cases) {
        // Zeroed for each case, so a PrevJobStatus other than 0 can only come from
        // DecideJobStatus.
        zq::S_COMMANDS job{};
        job.JobStatus = c.in;
        std::memcpy(job.StartDate, c.date, 8);
        std::memcpy(job.StartTime, c.time, 4);
        DecideJobStatus(job, now);
        EXPECT_EQ(job.JobStatus, c.status) << c.in << " " << c.date << c.time;
        EXPECT_EQ(job.PrevJobStatus, c.prev) << c.in << " " << c.date << c.time;
    }
}

// TZ belongs to the whole process, so a zone set by one test would shift the local times of later
// ones. The fixture saves the variable before the test and puts it back afterwards; tests change
// it only through Zone.
class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        // Kept apart from the text because an unset TZ and an empty one mean different things: the
        // first selects the system's default zone, the second does not. TearDown has to restore
        // the right one.
        had_ = tz != nullptr;
    }
    void TearDown() override {
        if (had_) setenv("TZ", saved_.c_str(), 1); else unsetenv("TZ");
        tzset();
    }
    static void Zone(const char* tz) {
        setenv("TZ", tz, 1);
        // The C library keeps its own copy of the zone rules, so a change to the variable is
        // followed by tzset to make it take effect.
        tzset();
    }
    std::string saved_;
    bool had_ = false;
};

TEST_F(LocalTimeTest, WakeDelays) {
    Zone("UTC");
    struct Case {
        LocalNow now;
        const char* date;
        const char* time;
        // The delay runs to the start but never beyond noon of the next day: from 10:00 on the
        // 14th to a start on the 17th it is 26 hours, 93600000 ms. A start already passed gives
        // the minimum of 1000.
        std::uint32_t ms;
    } cases[] = {
        {At(1996, 3, 14, 14, 29, 40), "19960314", "1430", 20000},
        {At(1996, 3, 14, 22, 0, 0), "19960315", "0900", 39600000},
        {At(1996, 3, 14, 10, 0, 0), "19960317", "1200", 93600000},  // noon tomorrow
        {At(1996, 12, 31, 23, 0, 0), "19970101", "0100", 7200000},  // across the year's end
        {At(1996, 3, 14, 14, 30, 30), "19960314", "1430", 1000},    // at least a second
    };
    for (const auto& c : cases) {
        zq::S_COMMANDS job{};
        std::memcpy(job.StartDate, c.date, 8);
        std::memcpy(job.StartTime, c.time, 4);
        EXPECT_EQ(WakeDelay(job, c.now), c.ms) << c.date << c.time;
    }
}

TEST_F(LocalTimeTest, WakeDelayCountsADaylightSavingChange) {
    Zone("Europe/Berlin");  // clocks went forward at 02:00 on 31 March 1996
    zq::S_COMMANDS job{};
    std::memcpy(job.StartDate, "19960331", 8);
    std::memcpy(job.StartTime, "0900", 4);
    // Nine hours on the clock face, but the hour from 02:00 to 03:00 does not exist that day, so
    // only eight really pass.
    EXPECT_EQ(WakeDelay(job, At(1996, 3, 31, 0, 0, 0)), 8u * 3600u * 1000u);
}

// A daily 02:30 job on the two change days of Europe/Berlin in 2031: on 30
// March the clocks go from 02:00 to 03:00, so 02:30 is reached at 03:00; on 26
// October they go back from 03:00 to 02:00, and 02:30 is reached at its first
// occurrence, in summer time (minutes west -120), not an hour later.
TEST_F(LocalTimeTest, StartsOnTheDaylightSavingChangeDays) {
    Zone("Europe/Berlin");
    // Counted westwards, so zones east of UTC are negative: summer time, two hours ahead, is -120.
    // The value is what tells the first 02:10 of the October night from the second.
    constexpr int summer = -120, winter = -60;  // minutes west of UTC
    struct Case {
        const char* what;
        LocalNow now;
        const char* date;
        bool due;
        // The day before the spring change shows the arithmetic: from 02:30 winter time to 03:00
        // summer time is 23.5 hours, 84600000 ms. Before the autumn change it is a full 24 hours,
        // as both ends are in summer time.
        std::uint32_t ms = 0;  // the wake delay when not due
    } const cases[] = {
        {"spring, seconds before the skipped hour", At(2031, 3, 30, 1, 59, 50, winter), "20310330", false, 10000},
        {"spring, the day before", At(2031, 3, 29, 2, 30, 0, winter), "20310330", false, 84600000},
        {"spring, when the skipped hour has passed", At(2031, 3, 30, 3, 0, 0, summer), "20310330", true},
        {"autumn, seconds before the first 02:30", At(2031, 10, 26, 2, 29, 50, summer), "20311026", false, 10000},
        {"autumn, the first 02:00", At(2031, 10, 26, 2, 0, 0, summer), "20311026", false, 1800000},
        {"autumn, the day before", At(2031, 10, 25, 2, 30, 0, summer), "20311026", false, 86400000},
        {"autumn, the first 02:30", At(2031, 10, 26, 2, 30, 0, summer), "20311026", true},
        {"autumn, the second 02:10: the first 02:30 has passed", At(2031, 10, 26, 2, 10, 0, winter), "20311026",
         true},
    };
    for (const auto& c : cases) {
        JobEntry e;
        e.Lines = 1;
        // The entry is built by hand with a single zeroed record and belongs to no queue, so the
        // check can run without the locks and files of QueuesTest.
        e.Records.reset(new unsigned char[zq::RECORD_SIZE]());
        std::memcpy(e.Job().StartDate, c.date, 8);
        std::memcpy(e.Job().StartTime, "0230", 4);
        e.Job().JobStatus = 'D';
        std::uint32_t delay = 0;
        EXPECT_EQ(CheckDelayedJob(&e, c.now, &delay), c.due ? 0 : 1) << c.what;
        // CheckDelayedJob returns 1 for a job that must still wait and then sets the delay. For a
        // due job it returns 0, and the delay is not looked at.
        if (!c.due) { EXPECT_EQ(delay, c.ms) << c.what; }
    }
}

TEST(DueTest, NowReadsAsMidnight) {
    JobEntry e;
    e.Lines = 1;
    e.Records.reset(new unsigned char[zq::RECORD_SIZE]());
    std::memcpy(e.Job().StartDate, "19960315", 8);
    std::memcpy(e.Job().StartTime, "NOW ", 4);
    e.Job().JobStatus = 'D';
    std::uint32_t delay = 0;
    // One entry serves both calls. An hour before midnight it still waits; five seconds into its
    // start date it is due, and that call also turns its letter from 'D' to 'P'.
    EXPECT_EQ(CheckDelayedJob(&e, At(1996, 3, 14, 23, 0, 0), &delay), 1);
    EXPECT_EQ(CheckDelayedJob(&e, At(1996, 3, 15, 0, 0, 5), &delay), 0);
    EXPECT_EQ(e.Job().JobStatus, 'P');
}

TEST(JobLogTexts, EndMessages) {
    struct Case {
        std::uint32_t code, term, result;
        // Only non-zero codes add text, each part with a blank behind it, so a message without a
        // job return ends in a blank. Terminations 2 and 3 appear as words, while 7 appears as its
        // number.
        const char* message;
    } cases[] = {
        {0, 0, 0, "... ended with no errors."},
        {14, 0, 1, "... completed with errors - ZQ ERROR 14 OS/2 Job Return 1"},
        {253, 0, 0, "... completed with errors - ZQ ERROR 253 "},
        {0, 2, 0, "... completed with errors - OS/2 Termination TRAP ERROR "},
        {0, 7, 0, "... completed with errors - OS/2 Termination 7 "},
        {0, 3, 15, "... completed with errors - OS/2 Termination USER ERROR OS/2 Job Return 15"},
    };
    for (const auto& c : cases) {
        zq::JOBTERMQENTRY e{};
        e.ZQErrorCode = c.code;
        e.ReturnCodes.codeTerminate = c.term;
        e.ReturnCodes.codeResult = c.result;
        EXPECT_EQ(JobEndMessage(e), c.message);
    }
    EXPECT_EQ(zq::JobLogPriorityWord(1), "Idle-time.");
    EXPECT_EQ(zq::JobLogPriorityWord(3), "Time-critical");
    // Numbers outside the known priorities give an empty word instead of reading beyond the table
    // of words.
    EXPECT_EQ(zq::JobLogPriorityWord(0), "");
    EXPECT_EQ(zq::JobLogPriorityWord(5), "");
}

TEST(JobLogTexts, TimeText) {
    std::tm t{};
    t.tm_year = 96;
    t.tm_mon = 0;
    t.tm_mday = 1;
    // Exactly enough room: the text is always 19 characters plus its NUL. The year in the tm
    // counts from 1900 and the month from 0, so 95 and 8 become 1995 and 09.
    char buf[20];
    ConvertTime(t, buf);
    EXPECT_STREQ(buf, "01-01-1996 00:00.00");
    t = std::tm{};
    t.tm_year = 95;
    t.tm_mon = 8;
    t.tm_mday = 14;
    t.tm_hour = 8;
    t.tm_min = 5;
    t.tm_sec = 3;
    ConvertTime(t, buf);
    EXPECT_STREQ(buf, "09-14-1995 08:05.03");
}

std::vector<std::string> EnvStrings(const std::vector<char>& block) {
    std::vector<std::string> out;
    // Strings lie back to back, each with its NUL, and an empty one ends the block. After
    // "PATH=/b", 7 characters long, the next starts 8 bytes on. The size check comes first, so a
    // block filled to the end is not overrun.
    for (std::size_t p = 0; p < block.size() && block[p]; p += out.back().size() + 1) out.emplace_back(&block[p]);
    return out;
}

TEST(Environment, AddToEnvTable) {
    std::vector<char> block(64, '\0');
    AddToEnvTable(block.data(), block.size(), "PATH=/a");
    // Begins with the same letters as PATH, so the replacements below also show that a name must
    // match up to its equals sign.
    AddToEnvTable(block.data(), block.size(), "PATHEXT=x");
    AddToEnvTable(block.data(), block.size(), "PATH=/b");  // same length: in place
    EXPECT_EQ(EnvStrings(block), (std::vector<std::string>{"PATH=/b", "PATHEXT=x"}));
    AddToEnvTable(block.data(), block.size(), "PATH=/longer");  // blanks the old name, appends
    EXPECT_EQ(EnvStrings(block), (std::vector<std::string>{"    =/b", "PATHEXT=x", "PATH=/longer"}));
    AddToEnvTable(block.data(), block.size(), "NOEQUALS");
    AddToEnvTable(block.data(), block.size(), "BIG=" + std::string(60, 'v'));  // does not fit: left out
    EXPECT_EQ(EnvStrings(block).size(), 3u);
}

class FileControlTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(dir_ / "TMP"); }
    // Sends one environment record through ProcessFileControl, which rewrites it in place, and
    // returns the text it then holds. The number is where the search for a free name starts.
    static std::string Apply(const std::string& text, char letter, int second, std::int32_t* code) {
        unsigned char rec[zq::RECORD_SIZE];
        zq::WriteCommandRecord(rec, zq::CMD_ENV, text, ' ', ' ', letter);
        *code = ProcessFileControl(rec, second);
        return zq::ReadCommandText(rec);
    }
    zqtest::TempWorld world_{zqtest::Drives{"C", false}};
    // Must stay below world_: members are initialised in the order of declaration, and this one
    // asks the world for its drive.
    std::filesystem::path dir_ = world_.Drive();
};

TEST_F(FileControlTest, UniqueNames) {
    struct Case {
        const char* text;
        char letter;
        int second;
        // The number goes behind a prefix that is the name's length less 4, cut off at the last
        // dot. REPORT01.TXT shows that a full eight-character name gives up its last two
        // characters for 42, while WORK.DAT keeps all four.
        const char* result;
        std::int32_t code;
    } cases[] = {
        {"TEMP=C:\\TMP\\WORK.DAT", 'S', 42, "TEMP=C:\\TMP\\WORK42.DAT", 0},
        {"LST=D:\\OUT\\REPORT01.TXT", 'S', 42, "LST=D:\\OUT\\REPORT42.TXT", 0},
        {"X=C:\\TMP\\.TMP", 'W', 7, "X=C:\\TMP\\ZQFILE7.TMP", 0},
        {"A=C:\\TMP\\AB.C", 'S', 5, "A=C:\\TMP\\5.C", 0},            // prefix length 4 - 4 = 0
        {"A=C:\\TMP\\A.LONGX", 'S', 5, "A=C:\\TMP\\A5.LONGX", 0},  // never past the name's last dot
        {"PATH=C:\\OS2", 'I', 0, "PATH=C:\\OS2", 253},
        {"F=C:\\DIR.D\\NAME", 'F', 0, "F=C:\\DIR.D\\NAME", 253},  // the dot is not in the name
        {"NOSEP=WORK.DAT", 'S', 1, "NOSEP=WORK.DAT", 253},
        {"K=C:\\TMP\\KEEP.DAT", 'F', 3, "K=C:\\TMP\\KEEP.DAT", 0},
    };
    for (const auto& c : cases) {
        // A value no case expects, so a call that left the code unset would fail the comparison.
        std::int32_t code = -99;
        EXPECT_EQ(Apply(c.text, c.letter, c.second, &code), c.result) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
    }
}

TEST_F(FileControlTest, TakenNamesAreSkippedDirectoriesIncluded) {
    std::ofstream(dir_ / "TMP" / "WORK42.DAT") << "x";
    std::filesystem::create_directory(dir_ / "TMP" / "WORK43.DAT");
    std::int32_t code = -1;
    EXPECT_EQ(Apply("T=C:\\TMP\\WORK.DAT", 'S', 42, &code), "T=C:\\TMP\\WORK44.DAT");
    EXPECT_EQ(code, 0);
    std::ofstream(dir_ / "TMP" / "WORK99.DAT") << "x";
    EXPECT_EQ(Apply("T=C:\\TMP\\WORK.DAT", 'S', 99, &code), "T=C:\\TMP\\WORK99.DAT");  // the last name tried
    // The text was rewritten although the name is taken, so only the code tells the caller that no
    // free name was found.
    EXPECT_EQ(code, 82);
}

TEST_F(FileControlTest, ARewriteThatWouldNotFitIsRefused) {
    // Adding 42 would make 129 characters. Unlike the run out of numbers above, this refusal
    // leaves the text as it was, with the same code 82.
    const std::string text = "T=C:\\" + std::string(113, 'D') + "\\WORK.DAT";  // 127 characters
    std::int32_t code = -1;
    EXPECT_EQ(Apply(text, 'S', 42, &code), text);
    EXPECT_EQ(code, 82);
}

TEST_F(QueuesTest, ChangeMatrixOfOneJob) {
    struct Case {
        char before;
        // Holding a job saves its letter here, and a release takes it back: 'D' held becomes 'H'
        // with 'D' saved, and 'R' makes it 'D' again. Holding a job twice keeps the first letter.
        char prevBefore;
        char request;
        bool running;
        char after;
        char prevAfter;
        // Cancelling a waiting or held job takes it out of the queue at once, whereas an active
        // one only turns to 'C' and stays. For removed jobs the two expected letters are not
        // compared.
        bool removed;
    } cases[] = {
        {'P', 0, 'H', false, 'H', 'P', false},   {'D', 0, 'H', false, 'H', 'D', false},
        {'H', 'D', 'R', false, 'D', 'D', false}, {'H', 'P', 'H', false, 'H', 'P', false},
        {'A', 0, 'H', false, 'A', 0, false},     {'A', 0, 'C', false, 'C', 0, false},
        {'C', 0, 'C', false, 'C', 0, false},     {'C', 0, 'H', false, 'H', 'C', false},
        {'P', 0, 'C', false, 0, 0, true},        {'H', 'P', 'C', false, 0, 0, true},
        {'D', 0, 'P', false, 'P', 0, false},     {'P', 0, 'X', false, 'P', 0, false},
        // A job its worker runs counts as active even once cancelled.
        {'C', 0, 'R', true, 'C', 0, false},      {'C', 0, 'P', true, 'C', 0, false},
        {'C', 0, 'C', true, 'C', 0, false},
    };
    for (const auto& c : cases) {
        Clear(1);
        JobEntry* e = Make(9, c.before);
        e->Job().PrevJobStatus = c.prevBefore;
        e->Running = c.running;
        Queues[1].InsertAtTail(e, nullptr);
        zq::CHANGE_STATUS_CMD cmd{};
        cmd.JobID = 9;
        cmd.NewJobStatus = c.request;
        std::memcpy(cmd.StartDate, "19960101", 8);
        std::memcpy(cmd.StartTime, "1200", 4);
        MakeJobStatusChange(cmd, e, Queues[1]);
        const std::string what = std::string(1, c.before) + " <- " + c.request;
        if (c.removed) {
            EXPECT_EQ(Queues[1].BeginOfQueue(), nullptr) << what;
            // The entry may no longer exist after its removal, so the loop moves on before
            // anything reads through e.
            continue;
        }
        // Stops the test if the job has left the queue, since the checks below would otherwise
        // read an entry that may be gone.
        ASSERT_EQ(Queues[1].BeginOfQueue(), e) << what;
        EXPECT_EQ(e->Job().JobStatus, c.after) << what;
        EXPECT_EQ(e->Job().PrevJobStatus, c.prevAfter) << what;
    }
}

}  // namespace
