// The submission dialog's routines that need no window: the checks, the
// records a job is submitted with, reading a job back, and the texts taken
// from it; against a real service where a job is submitted or read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "browse.h"
#include "joblist.h"
#include "jobread.h"
#include "service_start.h"
#include "submit.h"

// The cases name only the fields they set; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace qd;
using namespace zqtest;

std::string Today() {
    char date[9], time[6];
    GetSysDateTime(date, time);
    return date;
}
int ThisYear() { return std::stoi(Today().substr(0, 4)); }

std::vector<unsigned char> Records(std::initializer_list<std::pair<char, std::string>> recs, std::uint16_t lines) {
    std::vector<unsigned char> area((recs.size() + 1) * zq::RECORD_SIZE, 0);
    auto* s = reinterpret_cast<zq::S_COMMANDS*>(area.data());
    s->CommandType = 'S';
    s->NumberOfLines = lines;
    std::size_t i = 1;
    for (const auto& [type, text] : recs) {
        unsigned char* r = area.data() + i++ * zq::RECORD_SIZE;
        r[0] = static_cast<unsigned char>(type);
        std::memcpy(r + 4, text.data(), std::min(text.size(), zq::CMD_TEXT_SIZE));
    }
    return area;
}

TEST(SubmitDialogCore, SplitFilePathParts) {
    struct Case {
        const char *path, *drive, *dir, *name, *ext;
    } cases[] = {
        {"C:\\JOBS\\RUN.CMD", "C:\\", "JOBS\\", "RUN", ".CMD"},
        {"RUN.CMD", "", "", "RUN", ".CMD"},
        {"C:RUN.CMD", "C:", "", "RUN", ".CMD"},
        {"C:\\", "C:\\", "", "", ""},
        {"D:\\A.B\\C", "D:\\", "A.B\\", "C", ""},
        {"x.tar.gz", "", "", "x.tar", ".gz"},
        {"/home/ann/run.cmd", "", "/home/ann/", "run", ".cmd"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        char d[260], r[260], n[260], e[260];
        SplitFilePath(c.path, d, r, n, e);
        EXPECT_STREQ(d, c.drive) << c.path;
        EXPECT_STREQ(r, c.dir) << c.path;
        EXPECT_STREQ(n, c.name) << c.path;
        EXPECT_STREQ(e, c.ext) << c.path;
    }
}

TEST(SubmitDialogCore, DateTimeAndElapsedTexts) {
    char date[9], time[6];
    GetSysDateTime(date, time);
    DATETIME now{};
    DosGetDateTime(&now);
    EXPECT_EQ(std::string(date).substr(0, 4), std::to_string(now.year));
    ASSERT_EQ(std::strlen(time), 5u);
    EXPECT_EQ(time[2], ':');
    EXPECT_TRUE(CheckTime((std::string(time, 2) + std::string(time + 3, 2)).c_str()));

    char elapsed[9];
    GetElapsedTime(static_cast<LONG>(std::time(nullptr)) - 3661, elapsed);
    EXPECT_EQ(std::string(elapsed).substr(0, 7), "01:01:0");
    GetElapsedTime(static_cast<LONG>(std::time(nullptr)) - 99 * 3600 - 59 * 60, elapsed);
    EXPECT_EQ(std::string(elapsed).substr(0, 6), "99:59:");
    GetElapsedTime(static_cast<LONG>(std::time(nullptr)) - 100 * 3600, elapsed);
    EXPECT_STREQ(elapsed, "\xFF\xFF:\xFF\xFF:");
}

TEST(SubmitDialogCore, TrimSpacesMakesFieldsTexts) {
    struct Case {
        std::string field, text;
    } cases[] = {
        {std::string("[C:]") + std::string(12, ' '), "[C:]"},
        {std::string("AB\0  ", 5) + std::string(11, ' '), "AB"},
        {std::string(16, ' '), ""},
        {std::string(16, '\0'), ""},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO"},  // full: the last byte gives way
    };
    for (const Case& c : cases) {
        char f[16];
        std::memcpy(f, c.field.data(), 16);
        EXPECT_EQ(std::string(TrimSpaces(f, 16)), c.text) << "[" << c.field << "]";
    }
}

// The walks stay inside NumberOfLines records and copy at most a record's
// text, always ended.
TEST(SubmitDialogCore, CommandFileAndArgumentsOfAJob) {
    char text[260];
    auto job = Records({{'C', "C:\\JOBS\\RUN.CMD"}, {'I', "/C C:\\JOBS\\RUN.CMD one two"}, {'P', "CMD.EXE"}, {'T', ""}}, 5);
    EXPECT_TRUE(GetCmdFilePath(job.data(), text));
    EXPECT_STREQ(text, "C:\\JOBS\\RUN.CMD");
    EXPECT_TRUE(GetCmdArg(job.data(), text));
    EXPECT_STREQ(text, "one two");

    // A quoted path is one word, blanks and all.
    job = Records({{'C', "C:\\MY JOBS\\RUN.CMD"}, {'I', "/C \"C:\\MY JOBS\\RUN.CMD\" -x"}, {'T', ""}}, 4);
    EXPECT_TRUE(GetCmdArg(job.data(), text));
    EXPECT_STREQ(text, "-x");
    job = Records({{'I', "/C \"C:\\MY JOBS\\RUN.CMD\" "}, {'T', ""}}, 3);
    EXPECT_FALSE(GetCmdArg(job.data(), text)) << "a blank and nothing after it";
    EXPECT_STREQ(text, "");
    job = Records({{'I', "/C C:\\RUN.CMD"}, {'T', ""}}, 3);
    EXPECT_FALSE(GetCmdArg(job.data(), text));

    // Records past NumberOfLines, or past the terminator, are not the job's.
    job = Records({{'P', "CMD.EXE"}, {'C', "C:\\OUTSIDE.CMD"}, {'I', "/C X.CMD y"}}, 2);
    EXPECT_FALSE(GetCmdFilePath(job.data(), text));
    EXPECT_FALSE(GetCmdArg(job.data(), text));
    job = Records({{'T', ""}, {'C', "C:\\AFTER.CMD"}}, 3);
    EXPECT_FALSE(GetCmdFilePath(job.data(), text));
    EXPECT_STREQ(text, "");

    // A text that fills its 128 bytes has no NUL in the record.
    const std::string full(128, 'x');
    job = Records({{'C', full}, {'I', "/C " + std::string(119, 'p') + " abcde"}, {'T', ""}}, 4);
    std::memset(text, '#', sizeof text);
    EXPECT_TRUE(GetCmdFilePath(job.data(), text));
    EXPECT_EQ(std::string(text), full);
    EXPECT_TRUE(GetCmdArg(job.data(), text));
    EXPECT_STREQ(text, "abcde");
}

// What the command file field names: a directory or pattern to list (a root
// keeps its backslash), or a file.
TEST(SubmitDialogCore, TypedDirectoryOrPatternKeepsRoots) {
    TempWorld world;
    struct Case {
        const char* typed;
        bool listed;
        const char *path, *pattern;
    } cases[] = {
        {"", true, "", "*.CBE"},
        {"C:\\", true, "C:\\", "*.CBE"},
        {"C:\\*.BAT", true, "C:\\", "*.BAT"},
        {"C:\\TOOLS", true, "C:\\TOOLS", "*.CBE"},
        {"C:\\TOOLS\\", true, "C:\\TOOLS", "*.CBE"},
        {"C:\\JOBS\\*.EXE", true, "C:\\JOBS", "*.EXE"},
        {"C:\\JOBS\\R*", true, "C:\\JOBS", "R*.CBE"},
        {"C:\\JOBS\\RUN.CMD", false, "", ""},
        {"C:\\JOBS\\RU?.CMD", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string path = "unchanged", pattern = "unchanged";
        EXPECT_EQ(TypedDirectoryOrPattern(c.typed, path, pattern), c.listed) << c.typed;
        if (!c.listed) continue;
        EXPECT_EQ(path, c.path) << c.typed;
        EXPECT_EQ(pattern, c.pattern) << c.typed;
    }
    std::string dir, pattern;
    DirectoryAndPattern("C:\\RUN.CMD", dir, pattern);
    EXPECT_EQ(dir, "C:\\") << "a root is not the drive's current directory";
    EXPECT_EQ(pattern, "RUN.CMD");
    DirectoryAndPattern("C:\\JOBS\\RUN.CMD", dir, pattern);
    EXPECT_EQ(dir, "C:\\JOBS");
}

class SubmitJobTest : public montest::ServiceTest {
protected:
    void SetUp() override {
        montest::ServiceTest::SetUp();
        Open();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        hostCwd = cwd;
        fs::create_directories(world.Drive() / "JOBS");
    }
    void TearDown() override {
        SubmitCall = ZQSubmit;
        DosSetDefaultDisk(26);
        DosSetCurrentDir(os2::Os2Path(hostCwd).c_str());
        montest::ServiceTest::TearDown();
    }

    struct Entry {
        std::string date = Today(), time = "NOW";
        char kind = 'S';
        USHORT period = 0;
        std::string path = "C:\\JOBS\\RUN.CMD", args;
        std::string name;
    };
    // SubmitJob as the dialog calls it for a new job; the code (0: submitted).
    std::int32_t Run(Entry e, char* nameOut = nullptr, USHORT subCmd = 0, USHORT jobId = 0,
                     const void* old = nullptr) {
        char name[JOB_NAME_ROOM] = {};
        std::strncpy(name, e.name.c_str(), sizeof name - 1);
        char date[8];
        std::memset(date, ' ', sizeof date);
        std::memcpy(date, e.date.data(), std::min<std::size_t>(8, e.date.size()));
        ULONG code = 12345;
        const BOOL ok = SubmitJob(subCmd, old, name, jobId, e.kind, date, e.time.c_str(), e.period, 'C',
                                  e.path.c_str(), e.args.c_str(), "QUEUE-3", 2, &code);
        if (nameOut != nullptr) std::strcpy(nameOut, name);
        EXPECT_EQ(ok != FALSE, code == 0) << "result and code agree";
        return static_cast<std::int32_t>(code);
    }
    // The records of the newest job in queue 3 (held, so it stays). Newest by
    // number, not by place: the list is in start order, which depends on the
    // time of day the test runs at.
    std::vector<unsigned char> LastJob() {
        std::vector<zq::D_LIST> area;
        std::uint16_t room = 0, count = 0;
        FetchJobList(area, room, count);
        std::uint16_t newest = 0;
        for (const auto& l : area)
            if (l.JobID != 0 && std::string(l.QueueName) == "QUEUE-3") newest = std::max(newest, l.JobID);
        last = newest;
        JobArea job;
        ULONG code = 0;
        if (!GetJobByID(last, &job, &code)) return {};
        const std::size_t n = JobRecordOf(job.get())->NumberOfLines * zq::RECORD_SIZE;
        return {job.get(), job.get() + n};
    }
    static std::string Text(const std::vector<unsigned char>& job, int rec) {
        return zq::ReadCommandText(job.data() + rec * zq::RECORD_SIZE);
    }

    static void HoldQueues() {
        std::uint32_t code = 0;
        for (const char* q : {"QUEUE-1", "QUEUE-2", "QUEUE-3"}) ASSERT_EQ(ZQChgQStatus(q, 'H', &code), 1);
    }

    std::string hostCwd;
    std::uint16_t last = 0;
};

TEST_F(SubmitJobTest, ChecksInTheirOrder) {
    WriteCommandFile(world, "RUN.CMD", "exit 0\n");
    WriteCommandFile(world, "RUN.TXT", "exit 0\n");
    // A path of exactly 100 characters, and one with a blank.
    const std::string longDir(89, 'D');
    fs::create_directories(world.Drive() / longDir);
    std::ofstream(world.Drive() / longDir / "RUN.CMD") << "exit 0\n";
    const std::string longPath = "C:\\" + longDir + "\\RUN.CMD";
    ASSERT_EQ(longPath.size(), 100u);
    const std::string blankDir = std::string(44, 'E') + " " + std::string(44, 'E');
    fs::create_directories(world.Drive() / blankDir);
    std::ofstream(world.Drive() / blankDir / "RUN.CMD") << "exit 0\n";
    const std::string blankPath = "C:\\" + blankDir + "\\RUN.CMD";
    ASSERT_EQ(blankPath.size(), 100u);

    const int y = ThisYear();
    const std::string thisYear = std::to_string(y), next = std::to_string(y + 1);
    auto leap = [](int year) { return year % 4 == 0 ? 0 : ZQE_BAD_DATE; };
    HoldQueues();
    struct Case {
        const char* what;
        Entry e;
        std::int32_t code;
    } cases[] = {
        {"earlier this year", {.date = thisYear + "0101"}, 0},
        {"next year", {.date = next + "1231"}, 0},
        {"last year", {.date = std::to_string(y - 1) + "1231"}, ZQE_BAD_DATE},
        {"the year after next", {.date = std::to_string(y + 2) + "0101"}, ZQE_BAD_DATE},
        {"February 29 this year", {.date = thisYear + "0229"}, leap(y)},
        {"February 29 next year", {.date = next + "0229"}, leap(y + 1)},
        {"April 31", {.date = thisYear + "0431"}, ZQE_BAD_DATE},
        {"month 13", {.date = thisYear + "1301"}, ZQE_BAD_DATE},
        {"not digits", {.date = thisYear + "01x1"}, ZQE_BAD_DATE},
        {"a recurring job ignores the date", {.date = "", .time = "0930", .kind = 'R', .period = 1}, 0},
        {"time 0930", {.time = "0930"}, 0},
        {"time 2400", {.time = "2400"}, ZQE_BAD_TIME},
        {"time 1260", {.time = "1260"}, ZQE_BAD_TIME},
        {"time 930", {.time = "930"}, ZQE_BAD_TIME},
        {"NOW", {.time = "NOW"}, 0},
        {"now", {.time = "now"}, ZQE_BAD_TIME},
        {"no period chosen", {.kind = 'R', .period = 0}, ZQE_BAD_PERIOD},
        {"period 41", {.kind = 'R', .period = 41}, ZQE_BAD_PERIOD},
        {"period 40", {.kind = 'R', .period = 40}, 0},
        {"RUN.TXT exists", {.path = "C:\\JOBS\\RUN.TXT"}, ZQE_BAD_FILE_TYPE},
        {"RUN.TXT missing", {.path = "C:\\JOBS\\NONE.TXT"}, ZQE_BAD_FILE_TYPE},
        {"no extension", {.path = "C:\\JOBS\\RUN"}, ZQE_BAD_FILE_TYPE},
        {"RUN.CMD missing", {.path = "C:\\NONE\\RUN.CMD"}, ZQE_NO_CMD_FILE},
        {"lower-case extension", {.path = "C:\\jobs\\run.cmd"}, 0},
        {"a wildcard", {.path = "C:\\JOBS\\RU?.CMD"}, ZQE_NO_CMD_FILE},
        {"a double quote", {.path = "C:\\JOBS\\R\"N.CMD"}, ZQE_NO_CMD_FILE},
        {"a control character", {.path = "C:\\JOBS\\R\tN.CMD"}, ZQE_NO_CMD_FILE},
        {"123 characters", {.path = longPath, .args = std::string(23, 'a')}, 0},
        {"124 characters", {.path = longPath, .args = std::string(24, 'a')}, ZQE_ARGS_TOO_LONG},
        {"a date error comes first", {.date = "x", .time = "x", .path = "C:\\X.TXT"}, ZQE_BAD_DATE},
        {"a blank path fits", {.path = blankPath, .args = std::string(21, 'a')}, 0},
        {"a blank path whose quotes do not fit", {.path = blankPath, .args = std::string(22, 'a')}, ZQE_ARGS_TOO_LONG},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.e), c.code) << c.what;
}

TEST_F(SubmitJobTest, RecordsCarryTheFullPathAndTheDefaultName) {
    HoldQueues();
    WriteCommandFile(world, "BACKUP.CMD", "exit 0\n");
    // Typed relative to the current directory: the job keeps the full path,
    // since it runs in the service's directory.
    ASSERT_EQ(DosSetDefaultDisk(3), 0u);
    ASSERT_EQ(DosSetCurrentDir("C:\\JOBS"), 0u);
    char name[JOB_NAME_ROOM];
    ASSERT_EQ(Run({.time = "0930", .path = "backup.cmd", .args = "a b"}, name), 0);
    EXPECT_STREQ(name, "BACKUP.CMD");
    auto job = LastJob();
    ASSERT_FALSE(job.empty());
    const auto* s = JobRecordOf(job.data());
    EXPECT_EQ(zq::FieldText(s->JobName), "BACKUP.CMD");
    EXPECT_EQ(std::string(s->QueueName, 8), std::string("QUEUE-3\0", 8));
    EXPECT_EQ(std::string(s->StartTime, 4), "0930");
    EXPECT_EQ(s->CmdFileType, 'C');
    EXPECT_EQ(s->SingleRecurFlag, 'S');
    EXPECT_EQ(s->RecurPeriod, 0);
    EXPECT_EQ(s->NumberOfLines, 5);
    EXPECT_EQ(s->JobPriority, 2);
    EXPECT_EQ(Text(job, 1), "C:\\JOBS\\backup.cmd");
    EXPECT_EQ(Text(job, 2), "/C C:\\JOBS\\backup.cmd a b");
    EXPECT_EQ(Text(job, 3), "CMD.EXE");
    EXPECT_EQ(job[4 * zq::RECORD_SIZE], 'T');
    // Drive-relative and rooted forms, and a name of the user's.
    ASSERT_EQ(DosSetCurrentDir("C:\\"), 0u);
    ASSERT_EQ(Run({.path = "C:JOBS\\BACKUP.CMD", .name = "MINE"}), 0);
    job = LastJob();
    EXPECT_EQ(zq::FieldText(JobRecordOf(job.data())->JobName), "MINE");
    EXPECT_EQ(Text(job, 1), "C:\\JOBS\\BACKUP.CMD");
    EXPECT_EQ(Text(job, 2), "/C C:\\JOBS\\BACKUP.CMD ") << "the blank stays when there are no arguments";

    // A default name longer than 31 characters is cut to fit.
    const std::string longName = std::string(40, 'L') + ".CMD";
    std::ofstream(world.Drive() / "JOBS" / longName) << "exit 0\n";
    ASSERT_EQ(Run({.path = "C:\\JOBS\\" + longName}, name), 0);
    EXPECT_EQ(std::string(name), std::string(31, 'L'));
}

// A job whose path holds a blank runs: the input record quotes the path and
// the command processor takes it as one word.
TEST_F(SubmitJobTest, BlankPathRunsEndToEnd) {
    const fs::path dir = world.Drive() / "MY JOBS";
    fs::create_directories(dir);
    const fs::path out = world.Root() / "out.txt";
    std::ofstream(dir / "SAY IT.CMD") << "#!/bin/sh\necho \"$1-$2\" > '" << out.string() << "'\n";
    ASSERT_EQ(Run({.path = "C:\\MY JOBS\\SAY IT.CMD", .args = "one two"}), 0);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(out) == "one-two\n"; })) << ReadFile(out) << service.Log();
}

// An update deletes the old job and queues the new records under its number;
// when that submission fails, the job as read is put back.
TEST_F(SubmitJobTest, UpdateKeepsTheNumberOrPutsTheJobBack) {
    HoldQueues();
    WriteCommandFile(world, "RUN.CMD", "exit 0\n");
    ASSERT_EQ(Run({.date = std::to_string(ThisYear() + 1) + "0101", .time = "1200", .name = "OLD"}), 0);
    auto old = LastJob();
    const std::uint16_t id = last;
    ASSERT_EQ(Run({.time = "0800", .name = "NEW"}, nullptr, 1, id, old.data()), 0);
    auto now = LastJob();
    EXPECT_EQ(last, id);
    EXPECT_EQ(zq::FieldText(JobRecordOf(now.data())->JobName), "NEW");
    EXPECT_EQ(std::string(JobRecordOf(now.data())->StartTime, 4), "0800");

    // The submission after the 'C' change fails: the job read comes back.
    // Calls up to `failing` fail; the rest go to the service.
    static int calls, failing;
    calls = 0;
    failing = 1;
    SubmitCall = [](void* job, std::uint16_t* id, std::uint32_t* code) {
        if (++calls > failing) return ZQSubmit(job, id, code);
        *code = static_cast<std::uint32_t>(zq::ERR_DOSSUB_NOMEM);
        return 0;
    };
    EXPECT_EQ(Run({.time = "0700", .name = "LOST?"}, nullptr, 1, id, now.data()), zq::ERR_DOSSUB_NOMEM);
    EXPECT_EQ(calls, 2) << "the submission, then the put-back";
    EXPECT_EQ(LostJob.JobID, 0) << "nothing lost";
    EXPECT_EQ(KeptJobID, id) << "the dialog can say the job was not changed";
    auto back = LastJob();
    ASSERT_EQ(last, id) << "the job is still there";
    EXPECT_EQ(zq::FieldText(JobRecordOf(back.data())->JobName), "NEW");
    EXPECT_EQ(std::string(JobRecordOf(back.data())->StartTime, 4), "0800");
    EXPECT_EQ(montest::JobStatus(id), JobRecordOf(now.data())->JobStatus) << "as it was";

    // When the put-back fails too, the job is lost, and the dialog can say which.
    calls = 0;
    failing = 2;
    std::vector<unsigned char> before = back;
    EXPECT_EQ(Run({.time = "0700", .name = "LOST!"}, nullptr, 1, id, before.data()), zq::ERR_DOSSUB_NOMEM);
    EXPECT_EQ(LostJob.JobID, id);
    EXPECT_EQ(KeptJobID, 0);
    EXPECT_EQ(std::string(LostJob.JobName), "NEW");
    EXPECT_EQ(static_cast<std::int32_t>(LostJob.Code), zq::ERR_DOSSUB_NOMEM);

    // The 'C' change fails for a job that is gone: nothing is submitted.
    SubmitCall = ZQSubmit;
    EXPECT_EQ(Run({.name = "GONE"}, nullptr, 1, 999, back.data()), zq::ERR_QUE_ELEMENT_NOT_EXIST);
    EXPECT_EQ(KeptJobID, 0) << "a job that is gone was not kept";
}

// An update whose deletion the service refuses (its queue file cannot be
// replaced; a directory stands in its place): nothing is submitted, the job
// stays as it was, and the dialog can name it as not changed.
TEST_F(SubmitJobTest, UpdateTheServiceRefusesLeavesTheJob) {
    HoldQueues();
    WriteCommandFile(world, "RUN.CMD", "exit 0\n");
    ASSERT_EQ(Run({.time = "0800", .name = "OLD"}), 0);
    const auto old = LastJob();
    const std::uint16_t id = last;
    const fs::path file = service.ProductHost() / "ZQQUEUE3.DAT";
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(Run({.time = "0900", .name = "NEW"}, nullptr, 1, id, old.data()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(KeptJobID, id);
    EXPECT_EQ(LostJob.JobID, 0);
    EXPECT_EQ(LastJob(), old) << "the job as it was";
}

TEST_F(SubmitJobTest, GetJobReadsTheChosenLine) {
    HoldQueues();
    WriteCommandFile(world, "RUN.CMD", "exit 0\n");
    ASSERT_EQ(Run({.time = "1200", .args = "x", .name = "READ"}), 0);
    LastJob();
    ListBoxInfo[4] = zq::D_LIST{};
    ListBoxInfo[4].JobID = last;
    CurrLBItem = 4;
    JobArea job;
    ULONG code = 1;
    ASSERT_TRUE(GetJob(&job, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(zq::FieldText(JobRecordOf(job.get())->JobName), "READ");
    char text[260];
    EXPECT_TRUE(GetCmdArg(job.get(), text));
    EXPECT_STREQ(text, "x");

    // A job that has gone, a heading line, no line: not read, area untouched.
    ListBoxInfo[4].JobID = 999;
    JobArea none;
    EXPECT_FALSE(GetJob(&none, &code));
    EXPECT_EQ(code, static_cast<ULONG>(zq::ERR_QUE_ELEMENT_NOT_EXIST));
    EXPECT_FALSE(none);
    ListBoxInfo[4].JobID = 0;
    EXPECT_FALSE(GetJob(&none, &code));
    CurrLBItem = -1;
    EXPECT_FALSE(GetJob(&none, &code));
    EXPECT_FALSE(none);
}

}  // namespace
