// The scheduler's central paths through a real service: a delayed job woken by
// its queue's timer, the flag rule after a failed program, environment lines
// and their files, recurring jobs that fail or are cancelled, and the job end
// when no unique file name is free.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <regex>
#include <thread>

#include "faketime.h"
#include "raw_client.h"

namespace {

using namespace zqtest;
using namespace std::chrono_literals;

constexpr auto kWait = 30s;  // a positive wait: it costs nothing when things work

// One command line record with its three head bytes.
struct Line {
    char type;
    std::string text;
    char find = ' ';  // FlagToFind
    char flag = ' ';  // CommandFlag
    char file = ' ';  // FileControl
};

std::vector<unsigned char> JobOf(const std::string& name, int queue, const std::vector<Line>& lines,
                                 char status = 'P', const char* date = nullptr, const char* time = nullptr) {
    std::vector<std::pair<char, std::string>> plain;
    for (const auto& l : lines) {
        if (l.text.size() > zq::CMD_TEXT_SIZE) ADD_FAILURE() << "longer than a record holds: " << l.text;
        plain.emplace_back(l.type, l.text);
    }
    auto job = MakeJob(name, queue, plain, status, date, time);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        unsigned char* r = job.data() + (i + 1) * zq::RECORD_SIZE;
        r[1] = static_cast<unsigned char>(lines[i].find);
        r[2] = static_cast<unsigned char>(lines[i].flag);
        r[3] = static_cast<unsigned char>(lines[i].file);
    }
    return job;
}

// The input and program lines that run `script` with /bin/sh (no double quotes in it).
std::vector<Line> Sh(const std::string& script, char find = ' ', char flag = ' ') {
    return {{'I', "-c \"" + script + "\""}, {'P', "/bin/sh", find, flag}};
}

std::vector<Line> Join(std::initializer_list<std::vector<Line>> parts) {
    std::vector<Line> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::string DateOf(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

// The time of a job's event in the log: the line "MM-DD-YYYY HH:MM.SS queue id
// name" followed by the message line; nothing when there is no such event.
std::optional<std::time_t> EventTime(const std::string& log, int id, const std::string& name,
                                     const std::string& message) {
    const std::regex line(R"((\d\d)-(\d\d)-(\d{4}) (\d\d):(\d\d)\.(\d\d) QUEUE-\d +)" + std::to_string(id) + " " +
                          name + R"(\r\n +)" + std::regex_replace(message, std::regex(R"([.()])"), R"(\$&)"));
    std::smatch m;
    if (!std::regex_search(log, m, line)) return std::nullopt;
    auto n = [&](int i) { return std::stoi(m[i].str()); };
    return LocalTimeValue(n(3), n(1), n(2), n(4), n(5), n(6));
}

class PathsTest : public ::testing::Test {
protected:
    void Boot(std::vector<std::string> extra = {}, std::string dir = "C:\\ZQ") {
        c.reset();
        svc = std::make_unique<ServiceProcess>(world, std::move(dir), std::move(extra));
        ASSERT_TRUE(svc->Start());
        c = std::make_unique<RawClient>();
        ASSERT_TRUE(c->Open());
    }
    void TearDown() override {
        if (svc) svc->Kill();
    }
    std::string Host(const std::string& name) const { return (world.Drive() / name).string(); }
    bool WaitLog(const std::string& text, std::chrono::milliseconds limit = kWait) {
        return WaitFor([&] { return svc->Log().find(text) != std::string::npos; }, limit);
    }
    void Profile(char beep, char vio) {
        std::string rec(23, 'N');
        rec[1] = beep;
        rec[2] = vio;
        std::ofstream(svc->ProductHost() / "KELVANTO.INI", std::ios::binary) << rec;
    }
    std::int32_t JobEnd(zq::JOBTERMQENTRY* out) {
        unsigned char* body = c->Alloc(sizeof(zq::JOBTERMQENTRY));
        const std::int32_t code = c->Request(zq::PIPE_CMD_GET_JOB_END, body).PipeError;
        std::memcpy(out, body, sizeof *out);
        c->Free(body);
        return code;
    }

    TempWorld world;
    std::unique_ptr<ServiceProcess> svc;
    std::unique_ptr<RawClient> c;
};

// A delayed job is started by its queue's delay timer when its minute comes.
// The service runs on a faked wall clock set seconds before that minute, so
// the wait is short and the minute known; timers keep real time.
TEST_F(PathsTest, DelayedJobStartsWhenItsMinuteComes) {
    const std::string library = FakeTimeLibrary();
    if (library.empty())
        GTEST_SKIP() << "libfaketime is not installed (Debian package faketime): the delay timer is not tested";
    struct Case {
        const char* what;
        int year, month, day, hour, minute;
        const char* date;
        const char* time;
    } cases[] = {
        {"later today", 2031, 7, 14, 10, 30, "20310714", "1030"},
        {"tomorrow, right after midnight", 2031, 7, 15, 0, 0, "20310715", "0000"},
    };
    constexpr int lead = 10;  // faked seconds from the submission to the job's minute
    int round = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string dir = "C:\\ZQ" + std::to_string(++round);
        FakeClock clock(world.Root() / ("clock" + std::to_string(round)));
        {
            ScopedEnv env;
            clock.Apply(env, library);
            Boot({}, dir);
        }
        if (HasFatalFailure()) return;
        const std::time_t start = LocalTimeValue(k.year, k.month, k.day, k.hour, k.minute);
        clock.Set(start - lead);

        const std::string ready = Host("ready" + std::to_string(round));
        const int id = c->Submit(JobOf("TIMED", 1, Sh(": > " + ready), 'D', k.date, k.time));
        ASSERT_GT(id, 0);
        using L = std::vector<std::pair<int, char>>;
        ASSERT_EQ(c->List(), (L{{id, 'D'}})) << "the job must wait: it was submitted before its minute";
        ASSERT_TRUE(WaitFor([&] { return fs::exists(ready); }, std::chrono::seconds(lead) + kWait))
            << "the delayed job did not start\n"
            << svc->Log();
        ASSERT_TRUE(WaitLog("TIMED\r\n                                  ... ended with no errors."));

        const std::string log = svc->Log();
        const auto added = EventTime(log, id, "TIMED", "... added to queue.");
        const auto started = EventTime(log, id, "TIMED", "... started, priority - Regular");
        ASSERT_TRUE(added && started) << log;
        EXPECT_LT(*added, start) << log;
        EXPECT_GE(*started, start) << log;
        EXPECT_TRUE(c->List().empty());
        svc->Kill();
    }
}

// A daily 02:30 job in TZ=Europe/Berlin on the two change days of 2031. In
// spring the clocks go from 02:00 to 03:00: the job starts as soon as the
// skipped hour has passed, at 03:00, not at 03:30. In autumn they go back from
// 03:00 to 02:00: the job starts at the first 02:30, not the second, and runs
// once; its next copy waits for the next day, also when the clock reads 02:30
// again. A service that meets the job only in the repeated hour, after the
// first 02:30, starts it at once. The service runs on a faked wall clock set
// seconds before the change or the start; its timers keep real time.
TEST_F(PathsTest, DailyJobOnTheDaylightSavingChangeDays) {
    const std::string library = FakeTimeLibrary();
    if (library.empty())
        GTEST_SKIP() << "libfaketime is not installed (Debian package faketime): the change days are not tested";
    const auto utc = UtcTimeValue;
    struct Case {
        const char* what;
        std::time_t setTo;  // at most ten seconds before the start that is sound
        const char* date;
        const char* next;     // the next copy's date
        const char* started;  // the start's time text in the log (a pattern)
        std::time_t again;    // a later moment whose clock reads the start again, or 0
    } const cases[] = {
        {"spring", utc(2031, 3, 30, 0, 59, 50), "20310330", "20310331", "03-30-2031 03:00.", 0},
        {"autumn", utc(2031, 10, 26, 0, 29, 50), "20311026", "20311027", "10-26-2031 02:30.",
         utc(2031, 10, 26, 1, 29, 55)},
        {"autumn, met in the repeated hour", utc(2031, 10, 26, 1, 10, 0), "20311026", "20311027",
         R"(10-26-2031 02:1\d\.)", 0},
    };
    int round = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string dir = "C:\\ZQDST" + std::to_string(++round);
        FakeClock clock(world.Root() / ("dstclock" + std::to_string(round)));
        clock.Set(k.setTo);
        {
            ScopedEnv env;
            clock.Apply(env, library);
            env.Set("TZ", "Europe/Berlin");
            Boot({}, dir);
        }
        if (HasFatalFailure()) return;
        const std::string runs = Host("dstruns" + std::to_string(round));
        auto job = JobOf("DAILY", 1, Sh("echo run >> " + runs), 'D', k.date, "0230");
        auto* s = reinterpret_cast<zq::S_COMMANDS*>(job.data());
        s->SingleRecurFlag = zq::RECURRING_JOB;
        s->RecurPeriod = zq::PERIOD_EVERY_DAY;
        const int id = c->Submit(job);
        ASSERT_GT(id, 0);
        ASSERT_EQ(c->List().size(), 1u);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(runs); }, 10s + kWait))
            << "not started within seconds of its sound start\n" << svc->Log();
        ASSERT_TRUE(WaitLog("DAILY\r\n                                  ... ended with no errors."));
        const std::regex started(std::string(k.started) + R"(\d\d QUEUE-1 +)" + std::to_string(id) +
                                 R"( DAILY\r\n +\.\.\. started)");
        EXPECT_TRUE(std::regex_search(svc->Log(), started)) << svc->Log();
        std::vector<std::pair<int, char>> left;
        ASSERT_TRUE(WaitFor([&] { return (left = c->List()).size() == 1 && left[0].first != id; }, kWait));
        zq::S_COMMANDS copy{};
        ASSERT_TRUE(c->JobRecord(static_cast<std::uint16_t>(left[0].first), &copy));
        EXPECT_EQ(std::string(copy.StartDate, 8), k.next);
        EXPECT_EQ(copy.JobStatus, 'D');
        if (k.again) {
            clock.Set(k.again);
            EXPECT_FALSE(WaitFor([&] { return ReadFile(runs) != "run\n"; }, 10s)) << "ran again at the second 02:30";
        }
        EXPECT_EQ(ReadFile(runs), "run\n");
        svc->Kill();
    }
}

// Delayed jobs follow the wall clock, whatever it does while they wait: set
// back, a job does not start at the moment its old wait ran out; set forward
// past their start (as after a resume from a suspend), jobs due hours later
// start at once instead of hours late.
TEST_F(PathsTest, DelayedJobsFollowTheClockWhenItIsSet) {
    const std::string library = FakeTimeLibrary();
    if (library.empty())
        GTEST_SKIP() << "libfaketime is not installed (Debian package faketime): clock changes are not tested";
    FakeClock clock(world.Root() / "clock");
    {
        ScopedEnv env;
        clock.Apply(env, library);
        Boot();
    }
    if (HasFatalFailure()) return;
    const std::time_t soon = LocalTimeValue(2031, 7, 14, 10, 30);  // queue 2's job
    constexpr int lead = 5;                                          // faked seconds before it
    clock.Set(soon - lead);
    const std::string early = Host("soon.ran"), late = Host("later.ran");
    const int soonId = c->Submit(JobOf("SOON", 2, Sh(": > " + early), 'D', "20310714", "1030"));
    const int laterId = c->Submit(JobOf("LATER", 1, Sh(": > " + late), 'D', "20310714", "1230"));
    ASSERT_GT(soonId, 0);
    ASSERT_GT(laterId, 0);
    // Time for the workers to arm their timers: a change before that would
    // only find the fault harder to show, never make the test fail.
    std::this_thread::sleep_for(1s);

    clock.Set(soon - 3600);
    EXPECT_FALSE(WaitFor([&] { return fs::exists(early); }, std::chrono::seconds(lead + 3)))
        << "started early: its old wait ran out while its minute was an hour away";

    const std::time_t jumpedTo = LocalTimeValue(2031, 7, 14, 13, 30);
    clock.Set(jumpedTo);
    const auto setAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(early) && fs::exists(late); }, kWait))
        << "a job passed by the clock did not start\n" << svc->Log();
    EXPECT_LT(std::chrono::steady_clock::now() - setAt, 15s) << "started, but not within seconds";
    ASSERT_TRUE(WaitFor([&] { return c->List().empty(); }, kWait));
    const std::string log = svc->Log();
    for (const auto& [id, name] : {std::pair{soonId, "SOON"}, std::pair{laterId, "LATER"}}) {
        const auto started = EventTime(log, id, name, "... started, priority - Regular");
        ASSERT_TRUE(started) << log;
        EXPECT_GE(*started, jumpedTo) << name << "\n" << log;
    }
}

// After a program fails, a later program line starts only when its
// CommandFlag equals the FlagToFind of the last program that failed; an input
// line before a skipped program waits for the next one that starts. The job
// ends with code 14 and the result codes of the last program waited for.
TEST_F(PathsTest, FlagsDecideWhichProgramsRunAfterAFailure) {
    Boot();
    Profile('Y', 'N');
    const std::string ran = Host("ran.txt");
    auto echo = [&](const std::string& n) { return "echo " + n + " >> " + ran; };
    struct Case {
        const char* what;
        std::vector<Line> lines;
        const char* runs;
        std::uint32_t result;
        const char* message;
    } cases[] = {
        {"a matching flag runs, and moves on with the next failure",
         Join({Sh(echo("1") + "; exit 1", 'A'),
               Sh(echo("2"), ' ', 'B'),                     // B is not A: skipped
               Sh(echo("3") + "; exit 3", 'C', 'A'),        // A: runs, fails with C
               {{'I', "-c \"" + echo("4") + "\""}, {'P', "/bin/sh", ' ', 'A'}},  // A is no longer it
               {{'P', "/bin/sh", ' ', 'C'}},                // C: runs with the waiting input
               Sh(echo("6"))}),                              // blank is not C: skipped
         "1\n3\n4\n", 0, "... completed with errors - ZQ ERROR 14 \r\n"},
        {"nothing matches: only the failed program ran",
         Join({Sh(echo("1") + "; exit 7", 'X'), Sh(echo("2"), ' ', 'Y'), Sh(echo("3"))}), "1\n", 7,
         "... completed with errors - ZQ ERROR 14 OS/2 Job Return 7\r\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove(ran);
        const int id = c->Submit(JobOf("FLAGS", 1, k.lines));
        ASSERT_GT(id, 0);
        zq::JOBTERMQENTRY e{};
        ASSERT_TRUE(WaitFor([&] { return JobEnd(&e) == 0; }, kWait));
        EXPECT_EQ(e.JobID, id);
        EXPECT_EQ(Val(e.ZQErrorCode), 14u);
        EXPECT_EQ(Val(e.ReturnCodes.codeTerminate), 0u);
        EXPECT_EQ(Val(e.ReturnCodes.codeResult), k.result);
        EXPECT_EQ(ReadFile(ran), k.runs);
        EXPECT_TRUE(WaitLog(" " + std::to_string(id) + " FLAGS\r\n                                  " + k.message))
            << svc->Log();
    }
}

// 'E' lines reach the program as NAME=VALUE; an 'S' or 'W' line's value is
// the unique name made for it. At the job's end the 'W' file made under that
// name is deleted, the 'S' one is kept, the 'F' one deleted, and the files
// named by the lines as written are left alone.
TEST_F(PathsTest, EnvironmentLinesReachTheProgramUnderTheirUniqueNames) {
    Boot();
    fs::create_directories(world.Drive() / "OUT");
    for (const char* f : {"KEEP.DAT", "WORK.DAT", "GONE.DAT"}) std::ofstream(world.Drive() / "OUT" / f) << "old";
    const fs::path script = world.Root() / "env.sh";
    const std::string seen = (world.Root() / "env.txt").string();
    // Writes the variables it got, then makes the files their values name
    // (bash builtins only: no further process to start on a loaded machine).
    std::ofstream(script) << "printf '%s\\n' \"PTH_GONE=$PTH_GONE\" \"PTH_KEEP=$PTH_KEEP\" \"PTH_PLAIN=$PTH_PLAIN\" "
                          << "\"PTH_WORK=$PTH_WORK\" > " << seen << "\n"
                          << "for v in \"$PTH_KEEP\" \"$PTH_WORK\"; do\n"
                          << "  f=${v#C:}\n"
                          << "  echo made > \"" << world.Drive().string() << "${f//\\\\//}\"\n"
                          << "done\n";
    const int id = c->Submit(JobOf("ENV", 1,
                                   {{'E', "PTH_PLAIN=C:\\DATA\\PLAIN.TXT"},
                                    {'E', "PTH_KEEP=C:\\OUT\\KEEP.DAT", ' ', ' ', 'S'},
                                    {'E', "PTH_WORK=C:\\OUT\\WORK.DAT", ' ', ' ', 'W'},
                                    {'E', "PTH_GONE=C:\\OUT\\GONE.DAT", ' ', ' ', 'F'},
                                    {'I', script.string()},
                                    {'P', "/bin/bash"}}));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitLog(" " + std::to_string(id) + " ENV\r\n                                  ... ended with no errors."))
        << svc->Log();

    std::smatch m;
    const std::string vars = ReadFile(seen);
    ASSERT_TRUE(std::regex_match(vars, m,
                                 std::regex(R"(PTH_GONE=C:\\OUT\\GONE\.DAT\n)"
                                            R"(PTH_KEEP=C:\\OUT\\(KEEP\d{1,2}\.DAT)\n)"
                                            R"(PTH_PLAIN=C:\\DATA\\PLAIN\.TXT\n)"
                                            R"(PTH_WORK=C:\\OUT\\(WORK\d{1,2}\.DAT)\n)")))
        << vars;
    const fs::path out = world.Drive() / "OUT";
    EXPECT_EQ(ReadFile(out / m[1].str()), "made\n") << "the 'S' file is kept";
    EXPECT_FALSE(fs::exists(out / m[2].str())) << "the 'W' file made for this run is deleted";
    EXPECT_FALSE(fs::exists(out / "GONE.DAT"));
    EXPECT_EQ(ReadFile(out / "KEEP.DAT"), "old");
    EXPECT_EQ(ReadFile(out / "WORK.DAT"), "old") << "a 'W' line's own name was not this job's file";
}

// A recurring job leaves its next copy, a delayed job dated one period on,
// whether its run failed or it was cancelled while it ran.
TEST_F(PathsTest, RecurringJobLeavesItsNextCopyAfterAFailureOrACancel) {
    Boot();
    const std::string ready = Host("ready"), release = Host("release");
    const fs::path waiting = world.Root() / "wait.sh";
    // Says it runs, then waits for the release, or until the test's world is gone.
    std::ofstream(waiting) << "trap 'exit 4' INT\n: > " << ready << "\nwhile [ -d " << world.Root().string()
                           << " ] && [ ! -e " << release << " ]; do sleep 0.05; done\n";
    struct Case {
        const char* what;
        std::vector<Line> lines;
        bool cancel;
        const char* end;
    } cases[] = {
        {"failed", Sh("exit 3"), false, "... completed with errors - ZQ ERROR 14 OS/2 Job Return 3"},
        {"cancelled while running", {{'I', waiting.string()}, {'P', "/bin/sh"}}, true, "... completed with errors - "},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove(ready);
        const std::string date = DateOf(std::time(nullptr));
        auto job = JobOf("RECUR", 1, k.lines, 'D', date.c_str(), "0000");
        auto* s = reinterpret_cast<zq::S_COMMANDS*>(job.data());
        s->SingleRecurFlag = zq::RECURRING_JOB;
        s->RecurPeriod = 1;
        const int id = c->Submit(job);
        ASSERT_GT(id, 0);
        if (k.cancel) {
            ASSERT_TRUE(WaitFor([&] { return fs::exists(ready); }, kWait));
            EXPECT_EQ(c->Change(static_cast<std::uint16_t>(id), 'C'), 0);
            EXPECT_TRUE(WaitLog("... active job cancelled."));
        }
        std::vector<std::pair<int, char>> list;
        ASSERT_TRUE(WaitFor(
            [&] {
                list = c->List();
                return list.size() == 1 && list[0].first != id;
            },
            kWait))
            << "no next copy after the run";
        std::ofstream(release).put('x');  // in case the cancel did not end it
        EXPECT_EQ(list[0].second, 'D');
        zq::S_COMMANDS next{};
        ASSERT_TRUE(c->JobRecord(static_cast<std::uint16_t>(list[0].first), &next));
        std::tm tm{};
        strptime(date.c_str(), "%Y%m%d", &tm);
        tm.tm_mday += 1;
        tm.tm_isdst = -1;
        EXPECT_EQ(std::string(next.StartDate, 8), DateOf(std::mktime(&tm)));
        EXPECT_EQ(std::string(next.StartTime, 4), "0000");
        EXPECT_EQ(next.SingleRecurFlag, zq::RECURRING_JOB);
        EXPECT_TRUE(WaitLog(" " + std::to_string(id) + " RECUR\r\n                                  " + k.end))
            << svc->Log();
        ASSERT_EQ(c->Change(static_cast<std::uint16_t>(list[0].first), 'C'), 0);  // ends the chain
        fs::remove(release);
    }
}

// When every unique name up to counter 99 is taken, the walk stops with code
// 82 and the 'E' text holds the last name tried. At the job's end (a program
// ran before) the 'F' file goes as usual, but no file the 'W' line names is
// deleted: neither its own name nor the last one tried was made by this job.
TEST_F(PathsTest, NoFreeUniqueNameDeletesNoFileTheJobDidNotMake) {
    Boot({"T1"});
    const fs::path out = world.Drive() / "OUT";
    fs::create_directories(out);
    std::ofstream(out / "FW.DAT") << "own";
    std::ofstream(out / "GONE.DAT") << "f";
    for (int i = 0; i <= 99; ++i) std::ofstream(out / ("FW" + std::to_string(i) + ".DAT")) << i;
    const std::string first = Host("first.txt"), second = Host("second.txt");
    const int id = c->Submit(JobOf("NOROOM", 1,
                                   Join({Sh("echo ran > " + first),
                                         {{'E', "FF=C:\\OUT\\GONE.DAT", ' ', ' ', 'F'},
                                          {'E', "FW=C:\\OUT\\FW.DAT", ' ', ' ', 'W'}},
                                         Sh("echo ran > " + second)})));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitLog(" " + std::to_string(id) +
                        " NOROOM\r\n                                  ... completed with errors - ZQ ERROR 82 \r\n"))
        << svc->Log();
    EXPECT_TRUE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second)) << "the walk stops at the 'E' line";
    EXPECT_FALSE(fs::exists(out / "GONE.DAT")) << "an 'F' file is deleted once a program ran";
    EXPECT_EQ(ReadFile(out / "FW.DAT"), "own");
    for (int i = 0; i <= 99; ++i) EXPECT_TRUE(fs::exists(out / ("FW" + std::to_string(i) + ".DAT"))) << i;

    const std::string trace = svc->Trace();
    EXPECT_NE(trace.find("Error Code: 82  Message:  ProcessFileControl"), std::string::npos) << trace;
    const auto after = trace.find("JOB DETAILS AFTER  ENVIRONMENT PROCESSED - ");
    ASSERT_NE(after, std::string::npos) << trace;
    EXPECT_NE(trace.find("E  WFW=C:\\OUT\\FW99.DAT\r\n", after), std::string::npos) << trace.substr(after);
}

}  // namespace
