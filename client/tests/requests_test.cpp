// The request functions against a real service.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <atomic>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "service_fixture.h"

namespace {

using namespace zqtest;

// Every request function, for the checks that hold for all of them.
struct Request {
    // Compared as text in the test loop to pick out the two requests that need their own handling,
    // so it must match the spelling used there.
    const char* name;
    // Gives back the function's own result and puts its code through the pointer, so one loop can
    // check both for functions with different parameters.
    std::function<int(std::uint32_t*)> call;
};

// Builds the calls with fixed, valid-looking arguments. The first entry keeps a reference to
// `job`, so the caller's vector must outlive the list. ZQTerminate stands last because a service
// that took it would not be there for later entries.
std::vector<Request> AllRequests(std::vector<unsigned char>& job) {
    // These buffers are static because the lambdas run after this function has returned. They are
    // shared between calls and lists, so the entries must not run on several threads at once.
    static zq::D_LIST lines[4];
    static zq::S_COMMANDS record;
    static unsigned char records[5 * zq::RECORD_SIZE];
    static char q[ZQ_JOBEND_QUEUE_ROOM], id[ZQ_JOBEND_JOBID_ROOM], name[ZQ_JOBEND_JOBNAME_ROOM];
    return {
        {"ZQSubmit", [&](std::uint32_t* c) { std::uint16_t n = 0; return ZQSubmit(job.data(), &n, c); }},
        {"ZQChgQStatus", [](std::uint32_t* c) { return ZQChgQStatus("QUEUE-1", 'H', c); }},
        {"ZQGetQStatus", [](std::uint32_t* c) { char s = 0; return ZQGetQStatus("QUEUE-1", &s, c); }},
        {"ZQGetJobEnd", [](std::uint32_t* c) { return ZQGetJobEnd(q, id, name, c); }},
        {"ZQGetList",
         [](std::uint32_t* c) {
             // `room` goes in as the number of lines available and must not exceed the size of
             // `lines`, 4 here.
             std::uint16_t room = 4, jobs = 0;
             return ZQGetList(lines, &room, &jobs, c);
         }},
        {"ZQChangeStatus", [](std::uint32_t* c) { return ZQChangeStatus("QUEUE-1", 1, 'H', nullptr, nullptr, c); }},
        {"ZQGetSCmd", [](std::uint32_t* c) { return ZQGetSCmd(1, &record, c); }},
        {"ZQGetJob", [](std::uint32_t* c) { return ZQGetJob(1, 5, records, c); }},
        {"ZQTerminate", [](std::uint32_t* c) { return ZQTerminate(c); }},
    };
}

// Without a connection no request reaches a service: each gives "not
// connected" (-5), and a service that runs meanwhile gets nothing.
TEST(ClientNotConnected, EveryRequestGivesNotConnected) {
    enum class State { kNoService, kNotOpened, kClosed, kServiceEnded };
    const struct {
        const char* when;
        State state;
    } cases[] = {
        {"without a service", State::kNoService},
        {"before the first open", State::kNotOpened},
        {"after a close", State::kClosed},
        {"after the service ended", State::kServiceEnded},
    };
    // Every case gets its own world and service object. The service is declared after the world it
    // was built with, so it is destroyed first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        TempWorld world;
        ServiceProcess service(world);
        if (c.state != State::kNoService) {
            ASSERT_TRUE(service.Start());
        }
        std::uint32_t code = 1;
        if (c.state == State::kClosed || c.state == State::kServiceEnded) {
            ASSERT_EQ(ZQOpen(nullptr, &code), 1);
        }
        if (c.state == State::kClosed) {
            EXPECT_EQ(ZQClose(&code), 1);
            EXPECT_EQ(code, 0u);
        }
        // Killed with no ZQClose before it, so the library's side of the connection stays as it
        // was when the service died.
        if (c.state == State::kServiceEnded) service.Kill();
        // The library still holds the ended service's connection: it tries,
        // and ZQGetJobEnd reports the failed exchange as "no entry".
        const bool held = c.state == State::kServiceEnded;
        // True for the two states where a service is running but this process has no connection to
        // it. In those the test can connect afterwards and look for traces of the requests.
        const bool serving = c.state == State::kNotOpened || c.state == State::kClosed;

        // A recurring job with a start date long past is one that a submission would give a new
        // date. Comparing its bytes with `before` therefore shows whether ZQSubmit touched it,
        // which a one-time job might not reveal.
        JobSpec spec;
        spec.recur = zq::RECURRING_JOB;
        spec.period = 1;
        spec.startDate = "19990101";
        auto job = BuildJob("C:\\JOBS\\X.CMD", spec);
        const auto before = job;
        for (const Request& r : AllRequests(job)) {
            // Sent whether or not connected: a running service would take it.
            if (serving && std::string(r.name) == "ZQTerminate") continue;
            const bool jobEnd = std::string(r.name) == "ZQGetJobEnd";
            // Set back to 0 for each request, so the code left by the one before cannot satisfy
            // the check.
            code = 0;
            EXPECT_EQ(r.call(&code), 0) << r.name;
            // With a held connection ZQGetJobEnd is expected to give ERR_QUE_EMPTY while the
            // others give ZQE_NOT_CONNECTED. In the other three states ZQGetJobEnd gives
            // ZQE_NOT_CONNECTED too.
            EXPECT_EQ(code, CodeOf(jobEnd && held ? zq::ERR_QUE_EMPTY : zq::ZQE_NOT_CONNECTED)) << r.name;
        }
        // With a held connection the submission is tried rather than turned away at once, so
        // nothing is claimed about the job's bytes there.
        if (!held) {
            EXPECT_EQ(job, before) << "a job that was not sent stays untouched";
        }

        if (serving) {
            // Nothing reached the service: queue 1 is still active, no job came.
            ASSERT_EQ(ZQOpen(nullptr, &code), 1);
            char status = 0;
            EXPECT_EQ(ZQGetQStatus("QUEUE-1", &status, &code), 1);
            EXPECT_EQ(status, zq::QUEUE_ACTIVE);
            // `jobs` starts at 9 so that the 0 expected below must have been written by the call.
            std::uint16_t room = 4, jobs = 9;
            zq::D_LIST lines[4];
            EXPECT_EQ(ZQGetList(lines, &room, &jobs, &code), 0);
            EXPECT_EQ(code, CodeOf(zq::ZQE_QUEUE_EMPTY));
            EXPECT_EQ(jobs, 0);
            ZQClose(&code);
        } else {
            // With nobody answering, ZQOpen fails with the same code as the requests, also when
            // the library still holds a connection to the killed service.
            EXPECT_EQ(ZQOpen(nullptr, &code), 0);
            EXPECT_EQ(code, CodeOf(zq::ZQE_NOT_CONNECTED));
        }
    }
}

using ClientRequests = ServiceFixture;

// Walks one client through two services: connect to the first, kill it, start a second, and show
// that requests fail until a new open. The token of the connection, kept in `first`, tells the two
// services apart.
TEST_F(ClientRequests, ServiceStartedAgainNeedsANewOpen) {
    Open();
    // The answering service is the one connected to: same token, its pid.
    std::uint32_t token = 0, pid = 0, queried = 1;
    ASSERT_EQ(ZQQueryService(&token, &pid, &queried), 1);
    EXPECT_EQ(queried, 0u);
    // ZQConnectedToken tells what this process is connected to, while ZQQueryService asks who is
    // answering now. They agree here and must differ once the second service runs.
    const std::uint32_t first = ZQConnectedToken();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(token, first);
    EXPECT_EQ(static_cast<pid_t>(pid), service.Pid());
    service.Kill();
    // A failed query also has to clear the token, which still holds the first service's value from
    // the query above.
    EXPECT_EQ(ZQQueryService(&token, &pid, &queried), 0);
    EXPECT_EQ(queried, CodeOf(zq::ZQE_NOT_CONNECTED));
    EXPECT_EQ(token, 0u);
    // A killed service's named objects are let go a moment after it is
    // reaped; a start that comes too soon gives up, so start until one answers.
    std::optional<ServiceProcess> again;
    // The first pass starts a service and returns false, and later passes look at it. One that is
    // still running but not yet answering is left alone, while one that has given up is replaced
    // by a new object. Success needs the answering pid to be that of `again`, so another process
    // cannot pass for it.
    ASSERT_TRUE(WaitFor([&] {
        if (again && again->Running() && AnsweringServicePid() == again->Pid()) return true;
        if (!again || !again->Running()) {
            again.emplace(world);
            again->Start(false);
        }
        return false;
    }, kEventWait)) << "no second service answered";
    std::uint32_t code = 0;
    char status = 0;
    EXPECT_EQ(ZQGetQStatus("QUEUE-1", &status, &code), 0) << "a stale connection must not reach the new block";
    EXPECT_EQ(code, CodeOf(zq::ZQE_NOT_CONNECTED));
    // Another start answers with another token; asking changed nothing.
    ASSERT_EQ(ZQQueryService(&token, &pid, &queried), 1);
    EXPECT_NE(token, first);
    EXPECT_EQ(static_cast<pid_t>(pid), again->Pid());
    // Neither the failed request nor the query replaced the remembered connection: it still
    // carries the first token, although that service is gone.
    EXPECT_EQ(ZQConnectedToken(), first);
    // Opening again works without a ZQClose first and moves the connection from the old token to
    // the new one.
    Open();
    EXPECT_EQ(ZQConnectedToken(), token);
    EXPECT_EQ(ZQGetQStatus("QUEUE-1", &status, &code), 1);
    ZQClose(&code);
    EXPECT_EQ(ZQConnectedToken(), 0u);
}

// Sends one job and reads it back by three routes: its job record, its full set of records, and
// the queue list. The spec sets no status and the job is expected to be held, so it stays in place
// while it is read.
TEST_F(ClientRequests, SubmittedJobReadsBackByNumber) {
    Open();
    JobSpec spec;
    spec.name = "BACKUP";
    spec.queue = "QUEUE-2";
    spec.args = "one two";
    const std::string file = WriteCommandFile(world, "BACKUP.CMD", "exit 0\n");
    auto job = BuildJob(file, spec);
    std::uint16_t id = 0;
    std::uint32_t code = 1;
    ASSERT_EQ(ZQSubmit(job.data(), &id, &code), 1);
    EXPECT_EQ(code, 0u);
    EXPECT_NE(id, 0);

    zq::S_COMMANDS record{};
    ASSERT_EQ(ZQGetSCmd(id, &record, &code), 1);
    EXPECT_EQ(record.JobID, id);
    EXPECT_EQ(zq::FieldText(record.JobName), "BACKUP");
    EXPECT_EQ(record.JobStatus, zq::JOB_HELD);
    ASSERT_EQ(record.NumberOfLines, 5);

    // Room for five records, the count checked just above. ZQGetJob is given a number of records,
    // not of bytes, so the buffer must hold that many times RECORD_SIZE.
    std::vector<unsigned char> back(5 * zq::RECORD_SIZE);
    ASSERT_EQ(ZQGetJob(id, record.NumberOfLines, back.data(), &code), 1);
    // The comparison leaves out the first record, since the stored one carries the number given at
    // submission. std::equal takes its length from `job`, so `back` must be at least as long.
    EXPECT_TRUE(std::equal(job.begin() + zq::RECORD_SIZE, job.end(), back.begin() + zq::RECORD_SIZE))
        << "the command line records come back as sent";
    // Counting from 0, record 2 is where the command text starts; the file and the arguments have
    // been joined behind "/C ".
    EXPECT_EQ(zq::ReadCommandText(back.data() + 2 * zq::RECORD_SIZE), "/C " + file + " one two");

    std::uint16_t room = 10, jobs = 0;
    zq::D_LIST lines[10]{};
    ASSERT_EQ(ZQGetList(lines, &room, &jobs, &code), 1);
    // `jobs` counts jobs and not lines: it is 1 although the job stands in the second line.
    EXPECT_EQ(jobs, 1);
    EXPECT_EQ(lines[1].JobID, id) << "queue 1's placeholder, then queue 2's job";
    EXPECT_EQ(zq::FieldText(lines[1].QueueName), "QUEUE-2");

    // This is the one job submitted here, so the next number belongs to none.
    EXPECT_EQ(ZQGetSCmd(id + 1, &record, &code), 0);
    EXPECT_EQ(code, CodeOf(zq::ERR_QUE_ELEMENT_NOT_EXIST));
    EXPECT_EQ(ZQGetJob(id + 1, 5, back.data(), &code), 0);
    EXPECT_EQ(code, CodeOf(zq::ERR_QUE_ELEMENT_NOT_EXIST));
}

// Whether `date` ("YYYYMMDD") is the last day of the month by the local
// calendar, worked out here rather than by the library. Around midnight at a
// month's end either month's last day is right.
bool IsLastDayOfThisMonth(const std::string& date) {
    auto lastDay = [](std::time_t when) {
        std::tm t{};
        localtime_r(&when, &t);
        // tm_year counts from 1900 and tm_mon from 0. For February 2024 they are 124 and 1, which
        // become 2024 and 2; the calendar type then finds day 29 and the text is "20240229".
        const std::chrono::year_month_day_last last{std::chrono::year{t.tm_year + 1900} /
                                                    std::chrono::month{static_cast<unsigned>(t.tm_mon + 1)} /
                                                    std::chrono::last};
        char text[16];
        std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(last.year()),
                      static_cast<unsigned>(last.month()), static_cast<unsigned>(last.day()));
        return std::string(text);
    };
    const std::time_t now = std::time(nullptr);
    // The second try looks two minutes back. At 00:01 on 1 March `now` gives 31 March, while a
    // date computed just before midnight is the last day of February, which now - 120 still finds.
    return date == lastDay(now) || date == lastDay(now - 120);
}

// Shows the order of work in ZQSubmit: the first record is checked, then a recurring job gets its
// date, and then the end record is checked. A job refused at the last step therefore comes back
// with a changed StartDate.
TEST_F(ClientRequests, SubmitRefusesMalformedJobsAndStillDatesRecurringOnes) {
    Open();
    const std::string file = WriteCommandFile(world, "R.CMD", "exit 0\n");
    JobSpec spec;
    spec.recur = zq::RECURRING_JOB;
    spec.period = zq::PERIOD_LAST_DAY;
    spec.startDate = "19990101";
    spec.startTime = "2359";  // never passed: the first date is this month's last day
    struct Bad {
        const char* what;
        // Damages one thing in an otherwise good job, so the refusal can be put down to that
        // alone.
        std::function<void(std::vector<unsigned char>&)> spoil;
        std::int32_t code;
        // Whether the refusal comes after the dating step, and so whether the caller's buffer
        // holds a new StartDate afterwards.
        bool dated;
    } const cases[] = {
        {"first record not S", [](auto& j) { j[0] = 'X'; }, zq::ZQE_NO_JOB_RECORD, false},
        {"last record not T", [](auto& j) { j[4 * zq::RECORD_SIZE] = 'P'; }, zq::ZQE_NO_END_RECORD, true},
        {"no lines", [](auto& j) { JobRecordOf(j).NumberOfLines = 0; }, zq::ZQE_NO_END_RECORD, true},
        {"one line", [](auto& j) { JobRecordOf(j).NumberOfLines = 1; }, zq::ZQE_NO_END_RECORD, true},
    };
    // In the two line count cases the 'T' record is still in the buffer, yet the job is refused:
    // the end is judged by NumberOfLines. With one line the last record is the first, an 'S'.
    for (const Bad& b : cases) {
        auto job = BuildJob(file, spec);
        b.spoil(job);
        // A value that no call here writes: a refused submission has to leave the caller's number
        // alone.
        std::uint16_t id = 77;
        std::uint32_t code = 0;
        EXPECT_EQ(ZQSubmit(job.data(), &id, &code), 0) << b.what;
        EXPECT_EQ(code, CodeOf(b.code)) << b.what;
        EXPECT_EQ(id, 77) << b.what;
        // The date and time are taken by their fixed lengths, 8 and 4 characters, and not as text
        // ended by a NUL.
        const std::string date(JobRecordOf(job).StartDate, 8);
        if (b.dated)
            EXPECT_TRUE(IsLastDayOfThisMonth(date)) << b.what << ": " << date;
        else
            EXPECT_EQ(date, "19990101") << b.what;
        EXPECT_EQ(std::string(JobRecordOf(job).StartTime, 4), "2359") << b.what;
    }
    std::uint16_t room = 4, jobs = 9;
    zq::D_LIST lines[4];
    std::uint32_t code = 0;
    EXPECT_EQ(ZQGetList(lines, &room, &jobs, &code), 0);
    EXPECT_EQ(code, CodeOf(zq::ZQE_QUEUE_EMPTY)) << "no refused job reached the service";

    // A well-formed recurring job goes with its computed date.
    auto job = BuildJob(file, spec);
    std::uint16_t id = 0;
    ASSERT_EQ(ZQSubmit(job.data(), &id, &code), 1);
    // Read back from the service, so this checks the date that was sent and not just the one in
    // the caller's buffer.
    zq::S_COMMANDS record{};
    ASSERT_EQ(ZQGetSCmd(id, &record, &code), 1);
    EXPECT_TRUE(IsLastDayOfThisMonth(std::string(record.StartDate, 8))) << std::string(record.StartDate, 8);
    EXPECT_EQ(std::string(record.StartTime, 4), "2359");
}

TEST_F(ClientRequests, QueueStatusSetAndRead) {
    Open();
    for (const char* queue : {"QUEUE-1", "QUEUE-2", "QUEUE-3"}) {
        // Held comes first and active second, so every queue is left active. The check on QUEUE-2
        // after the loop rests on that order.
        for (char letter : {zq::QUEUE_HELD, zq::QUEUE_ACTIVE}) {
            // Starts at 1, so the 0 expected on success must have been written by the call.
            std::uint32_t code = 1;
            EXPECT_EQ(ZQChgQStatus(queue, letter, &code), 1);
            EXPECT_EQ(code, 0u);
            char status = 0;
            EXPECT_EQ(ZQGetQStatus(queue, &status, &code), 1);
            EXPECT_EQ(status, letter) << queue;
        }
    }
    std::uint32_t code = 1;
    ASSERT_EQ(ZQChgQStatus("QUEUE-3", zq::QUEUE_HELD, &code), 1);
    char status = 0;
    ZQGetQStatus("QUEUE-2", &status, &code);
    EXPECT_EQ(status, zq::QUEUE_ACTIVE) << "only the named queue changed";
}

// Takes one job through the status letters and reads its record after the changes: held, delayed
// by 'D', pending by 'A', then gone after 'C'. Every step starts from the state the one before
// left.
TEST_F(ClientRequests, ChangeStatusRulesOfTheLibrary) {
    Open();
    std::uint32_t code = 0;
    ASSERT_EQ(ZQChgQStatus("QUEUE-1", zq::QUEUE_HELD, &code), 1);  // nothing may run
    JobSpec spec;
    const std::uint16_t id = Submit(spec);
    ASSERT_NE(id, 0);

    // 'D' needs both the date and the time; nothing is sent without them.
    EXPECT_EQ(ZQChangeStatus("QUEUE-1", id, 'D', "20991231", nullptr, &code), 0);
    EXPECT_EQ(code, CodeOf(zq::ERR_INVALID_PARAMETER));
    EXPECT_EQ(ZQChangeStatus("QUEUE-1", id, 'D', nullptr, "1200", &code), 0);
    EXPECT_EQ(code, CodeOf(zq::ERR_INVALID_PARAMETER));
    // The record is read again to show that the two refused calls left the job held.
    zq::S_COMMANDS record{};
    ASSERT_EQ(ZQGetSCmd(id, &record, &code), 1);
    EXPECT_EQ(record.JobStatus, zq::JOB_HELD);

    EXPECT_EQ(ZQChangeStatus("QUEUE-1", id, 'D', "20991231", "1200", &code), 1);
    ASSERT_EQ(ZQGetSCmd(id, &record, &code), 1);
    EXPECT_EQ(record.JobStatus, zq::JOB_DELAYED);
    EXPECT_EQ(std::string(record.StartDate, 8) + std::string(record.StartTime, 4), "209912311200");

    // 'A' asks for a pending job.
    EXPECT_EQ(ZQChangeStatus("QUEUE-1", id, 'A', nullptr, nullptr, &code), 1);
    ASSERT_EQ(ZQGetSCmd(id, &record, &code), 1);
    EXPECT_EQ(record.JobStatus, zq::JOB_PENDING);

    EXPECT_EQ(ZQChangeStatus("QUEUE-1", id + 1, 'H', nullptr, nullptr, &code), 0);
    EXPECT_EQ(code, CodeOf(zq::ERR_QUE_ELEMENT_NOT_EXIST));
    // After 'C' the job cannot be found by its number any more, so this has to come after the
    // checks that read the record.
    EXPECT_EQ(ZQChangeStatus("QUEUE-1", id, 'C', nullptr, nullptr, &code), 1);
    EXPECT_EQ(ZQGetSCmd(id, &record, &code), 0);
    EXPECT_EQ(code, CodeOf(zq::ERR_QUE_ELEMENT_NOT_EXIST));
    // Number 0 is answered with ZQE_QUEUE_EMPTY, unlike the unknown number above, which gave
    // ERR_QUE_ELEMENT_NOT_EXIST. The only job has been removed by this point.
    EXPECT_EQ(ZQChangeStatus("QUEUE-1", 0, 'H', nullptr, nullptr, &code), 0);
    EXPECT_EQ(code, CodeOf(zq::ZQE_QUEUE_EMPTY));
}

TEST_F(ClientRequests, ListEmptyGivesPlaceholdersAndShortRoomAsksAgain) {
    Open();
    std::uint32_t code = 0;
    ASSERT_EQ(ZQChgQStatus("QUEUE-2", zq::QUEUE_HELD, &code), 1);
    std::array<zq::D_LIST, 8> lines{};
    std::uint16_t room = 8, jobs = 9;
    EXPECT_EQ(ZQGetList(lines.data(), &room, &jobs, &code), 0);
    EXPECT_EQ(code, CodeOf(zq::ZQE_QUEUE_EMPTY));
    EXPECT_EQ(jobs, 0);
    const char* names[] = {"QUEUE-1", "QUEUE-2", "QUEUE-3"};
    // Even when the call returns 0 for an empty list, the lines are filled: one for each queue,
    // with job number 0 and that queue's current status. Holding QUEUE-2 shows that the status is
    // not a fixed value.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].JobID, 0) << i;
        EXPECT_EQ(zq::FieldText(lines[i].QueueName), names[i]);
        EXPECT_EQ(lines[i].QueueStatus, i == 1 ? zq::QUEUE_HELD : zq::QUEUE_ACTIVE);
    }
    EXPECT_EQ(lines[3].JobID, 0);
    EXPECT_EQ(lines[3].QueueName[0], '\0') << "nothing past the placeholders";

    for (int i = 0; i < 3; ++i) {
        JobSpec spec;
        spec.name = "J" + std::to_string(i);
        ASSERT_NE(Submit(spec), 0);
    }
    // Room for 2 lines holds 1 job line: 111, with the count of all jobs.
    lines = {};
    room = 2;
    EXPECT_EQ(ZQGetList(lines.data(), &room, &jobs, &code), 0);
    EXPECT_EQ(code, CodeOf(zq::ERR_BUFFER_OVERFLOW));
    EXPECT_EQ(jobs, 3);
    EXPECT_NE(lines[0].JobID, 0);
    // The failed call's count gives the new room: 2 + 3 = 5 lines. That is exactly enough for
    // three jobs of queue 1 followed by the placeholders of queues 2 and 3.
    room = static_cast<std::uint16_t>(room + jobs);
    EXPECT_EQ(ZQGetList(lines.data(), &room, &jobs, &code), 1);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(zq::FieldText(lines[0].JobName), "J0");
    EXPECT_EQ(zq::FieldText(lines[2].JobName), "J2");
    // Queue 1 has jobs and so no placeholder of its own; the line after its three jobs already
    // belongs to queue 2.
    EXPECT_EQ(zq::FieldText(lines[3].QueueName), "QUEUE-2");
}

TEST_F(ClientRequests, JobEndEntriesCarryTheJobAndItsResult) {
    WriteProfile(service.ProductHost(), 'N', 'Y');
    Open();
    // The 4 bytes past the documented room are a guard area, checked after each call for a write
    // that went too far.
    char queue[ZQ_JOBEND_QUEUE_ROOM + 4];
    char number[ZQ_JOBEND_JOBID_ROOM];
    char name[ZQ_JOBEND_JOBNAME_ROOM];
    std::uint32_t code = 0;
    EXPECT_EQ(ZQGetJobEnd(queue, number, name, &code), 0);
    EXPECT_EQ(code, CodeOf(zq::ERR_QUE_EMPTY));

    struct Run {
        const char* name;
        const char* queue;  // as submitted; 8 characters keep no NUL
        const char* script;
        std::uint32_t code;
    } const runs[] = {
        {"FAILS", "QUEUE-1", "exit 1\n", CodeOf(zq::ERR_JOB_END_ERRORS)},
        {"WORKS", "QUEUE-1X", "exit 0\n", 0},
    };
    // One job at a time, each waited for before the next, so the entry that is read must belong to
    // the job just submitted.
    for (const Run& r : runs) {
        JobSpec spec;
        spec.name = r.name;
        spec.queue = r.queue;
        spec.status = zq::JOB_PENDING;
        const std::uint16_t id = Submit(spec, r.script);
        ASSERT_NE(id, 0);
        // Filled again for each run. A name stored without its NUL would run on into the '#'
        // characters and fail the text comparison.
        std::memset(queue, '#', sizeof queue);
        // The call returns 0 as long as there is no entry, which makes it fit for polling. When it
        // returns 1 the code is the job's own result, so a successful call can leave
        // ERR_JOB_END_ERRORS there.
        ASSERT_TRUE(WaitFor([&] { return ZQGetJobEnd(queue, number, name, &code) == 1; }, kEventWait))
            << r.name << " never ended";
        EXPECT_EQ(code, r.code) << r.name;
        EXPECT_STREQ(number, std::to_string(id).c_str());
        // The cast lets FieldText read the name as a field of 32 characters, so
        // ZQ_JOBEND_JOBNAME_ROOM must not be smaller than that.
        EXPECT_EQ(zq::FieldText(reinterpret_cast<const char(&)[32]>(name)), r.name);
        EXPECT_STREQ(queue, r.queue) << "the name as submitted, always ended by a NUL";
        EXPECT_EQ(queue[ZQ_JOBEND_QUEUE_ROOM], '#') << "nothing written past the queue name's room";
    }
    // Reading an entry also removes it: after two jobs and two successful reads none is left.
    EXPECT_EQ(ZQGetJobEnd(queue, number, name, &code), 0);
    EXPECT_EQ(code, CodeOf(zq::ERR_QUE_EMPTY));
}

TEST_F(ClientRequests, OpenWithASemaphoreIsToldOfChanges) {
    HEV sem = 0;
    // Created before ZQOpen, which is given just the name, and shared because the service is
    // another process.
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\ZQCLTEST", &sem, DC_SEM_SHARED, FALSE), 0u);
    std::uint32_t code = 1;
    ASSERT_EQ(ZQOpen("\\SEM32\\ZQCLTEST", &code), 1);
    EXPECT_EQ(code, 0u);
    const ULONG wait = static_cast<ULONG>(std::chrono::milliseconds(kEventWait).count());
    EXPECT_EQ(DosWaitEventSem(sem, wait), 0u) << "posted once at registration";
    ULONG posts = 0;
    // A wait leaves an event semaphore posted. Without this reset the second wait would return at
    // once because of the registration's post and prove nothing about the submission.
    DosResetEventSem(sem, &posts);
    JobSpec spec;
    ASSERT_NE(Submit(spec), 0);
    EXPECT_EQ(DosWaitEventSem(sem, wait), 0u) << "posted after a submission";
    ZQClose(&code);
    DosCloseEventSem(sem);
}

// Two threads use the one connection of this process at the same time. The queue is held, so all
// 50 jobs stay stored until they are read back and compared.
TEST_F(ClientRequests, TwoThreadsSubmitAtOnce) {
    Open();
    std::uint32_t code = 0;
    ASSERT_EQ(ZQChgQStatus("QUEUE-1", zq::QUEUE_HELD, &code), 1);
    constexpr int kPerThread = 25;
    const std::string file = WriteCommandFile(world, "T.CMD", "exit 0\n");
    // Each thread appends only to its own vector, so these need no lock; the failure count is
    // shared and therefore atomic.
    std::vector<std::uint16_t> ids[2];
    std::atomic<int> failures{0};
    auto submitter = [&](int t) {
        for (int i = 0; i < kPerThread; ++i) {
            JobSpec spec;
            spec.name = "T" + std::to_string(t) + "-" + std::to_string(i);
            spec.args = spec.name;
            auto job = BuildJob(file, spec);
            std::uint16_t id = 0;
            // A code of its own for each call: the outer `code` is captured by reference and would
            // be written by both threads at once.
            std::uint32_t c = 0;
            if (ZQSubmit(job.data(), &id, &c) != 1 || id == 0) ++failures;
            ids[t].push_back(id);
        }
    };
    std::thread a(submitter, 0), b(submitter, 1);
    a.join();
    b.join();
    ASSERT_EQ(failures, 0);
    // A set keeps a repeated number once, so two jobs with the same number would bring the size
    // below 2 * 25 = 50.
    std::set<std::uint16_t> all(ids[0].begin(), ids[0].end());
    all.insert(ids[1].begin(), ids[1].end());
    EXPECT_EQ(all.size(), 2u * kPerThread) << "every job got a number of its own";
    // Each stored job is the one its thread sent, whole: bodies never mixed.
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            std::vector<unsigned char> back(5 * zq::RECORD_SIZE);
            ASSERT_EQ(ZQGetJob(ids[t][i], 5, back.data(), &code), 1);
            const std::string name = "T" + std::to_string(t) + "-" + std::to_string(i);
            EXPECT_EQ(zq::FieldText(reinterpret_cast<zq::S_COMMANDS*>(back.data())->JobName), name);
            // The name was also sent as the argument, so the job record and the command record
            // must name the same job. A body put together from two submissions would fail one of
            // these checks.
            EXPECT_EQ(zq::ReadCommandText(back.data() + 2 * zq::RECORD_SIZE), "/C " + file + " " + name);
            EXPECT_EQ(back[4 * zq::RECORD_SIZE], zq::CMD_END);
        }
    }
}

TEST_F(ClientRequests, TerminateWhenIdleStopsTheService) {
    Open();
    std::uint32_t code = 1;
    EXPECT_EQ(ZQTerminate(&code), 1);
    EXPECT_EQ(code, 0u);
    // Waits for the process itself to end and expects exit status 0, since the reply to
    // ZQTerminate does not show that it has gone.
    EXPECT_EQ(service.WaitExit(kEventWait), 0);
    char status = 0;
    EXPECT_EQ(ZQGetQStatus("QUEUE-1", &status, &code), 0);
    EXPECT_EQ(code, CodeOf(zq::ZQE_NOT_CONNECTED));
}

// Open() is not called here. The status request below succeeds through the connection that
// ZQInitiate made before it returned 0, so a 0 with ZQE_ALREADY_RUNNING does not mean "not
// connected".
TEST_F(ClientRequests, InitiateWhileAServiceAnswersStartsNothing) {
    std::uint32_t code = 0;
    const std::string program = std::string(ZQ_BIN_DIR) + "/ZQSched";
    EXPECT_EQ(ZQInitiate(program.c_str(), nullptr, "C:\\ZQ", "", &code), 0);
    EXPECT_EQ(code, CodeOf(zq::ZQE_ALREADY_RUNNING));
    char status = 0;
    EXPECT_EQ(ZQGetQStatus("QUEUE-1", &status, &code), 1) << "left connected";
    EXPECT_EQ(AnsweringServicePid(), service.Pid());
}

// Starts a real service with ZQInitiate and, beside it, a small script that records its arguments.
// It then shows that a second start is refused and ends the service, so that none is left for
// later tests.
TEST(ClientInitiate, StartsTheServiceAndASecondProgram) {
    TempWorld world;
    fs::create_directories(world.Drive() / "ZQ");
    DetachedServiceReaper reaper;
    const fs::path argsFile = world.Root() / "second.args";
    const fs::path second = world.Root() / "second.sh";
    std::ofstream(second) << "#!/bin/sh\necho \"$@\" > '" << argsFile.string() << "'\n";
    // The script needs the execute permission, as it is started as a program.
    fs::permissions(second, fs::perms::owner_all);

    std::uint32_t code = 0;
    const std::string tooLong(200, 'x');
    // 200 + 53 = 253 characters. The call is refused before a service is started, since the valid
    // one below succeeds instead of reporting one that is already running.
    EXPECT_EQ(ZQInitiate(tooLong.c_str(), nullptr, std::string(53, 'D').c_str(), "", &code), 0);
    EXPECT_EQ(code, CodeOf(zq::ERR_INVALID_PARAMETER)) << "253 characters do not fit the block";

    const std::string program = std::string(ZQ_BIN_DIR) + "/ZQSched";
    ASSERT_EQ(ZQInitiate(program.c_str(), second.c_str(), "C:\\ZQ", "T3", &code), 1) << code;
    EXPECT_EQ(code, 0u);
    // ZQInitiate can return before the service is ready to answer, so the open is repeated until
    // it succeeds.
    EXPECT_TRUE(WaitFor([&] { return ZQOpen(nullptr, &code) == 1; }, kEventWait)) << "the service never answered";
    // The script runs on its own time. Comparing the whole content makes the wait go on while the
    // file is absent or still empty.
    EXPECT_TRUE(WaitFor([&] { return ReadFile(argsFile) == "C:\\ZQ T2\n"; }, kEventWait)) << ReadFile(argsFile);

    EXPECT_EQ(ZQInitiate(program.c_str(), nullptr, "C:\\ZQ", "", &code), 0);
    EXPECT_EQ(code, CodeOf(zq::ZQE_ALREADY_RUNNING));
    EXPECT_EQ(ZQTerminate(&code), 1);
    EXPECT_TRUE(WaitFor([&] { return AnsweringServicePid() == 0; }, kEventWait));
    ZQClose(&code);
}

// How a job's run ended, as the job log says it: the line under the last
// entry of the job named, or empty while it has not ended.
std::string EndOf(const std::string& log, const std::string& name) {
    // Matches two lines: one whose last word is the job's name, then one with 34 spaces, "... "
    // and the result. An entry line ending in " HELLO1" followed by "... ended with no errors."
    // gives "HELLO1" and "ended with no errors.". A name containing a space would not be found, as
    // just its last word is captured.
    static const std::regex end(R"( (\S+)\r\n {34}\.\.\. ((ended|completed)[^\r]*)\r\n)");
    std::string last;
    // Goes through the whole log and lets later matches replace earlier ones, so a name used twice
    // gives its latest end.
    for (auto it = std::sregex_iterator(log.begin(), log.end(), end); it != std::sregex_iterator(); ++it)
        if ((*it)[1] == name) last = (*it)[2];
    return last;
}

// The standard output and error of this process are `fd` while it lives.
class StandardOutputTo {
public:
    // Keeps duplicates of the present output and error before replacing them. The flush comes
    // before dup2, so text still buffered goes to the old output and not into `fd`.
    explicit StandardOutputTo(int fd) : out_(dup(STDOUT_FILENO)), err_(dup(STDERR_FILENO)) {
        std::fflush(nullptr);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
    }
    ~StandardOutputTo() {
        dup2(out_, STDOUT_FILENO);
        dup2(err_, STDERR_FILENO);
        close(out_);
        close(err_);
    }

private:
    // Owned by this object: the destructor puts them back in place and then closes them.
    int out_, err_;
};

// Started as the monitor starts it, the service keeps nothing of its
// starter's output: its jobs write nothing there, and do not fail once
// nobody reads it (a closed terminal, a pipe whose reader ended).
TEST(ClientInitiate, JobsNeverWriteToTheStartersOutput) {
    TempWorld world;
    fs::create_directories(world.Drive() / "ZQ");
    DetachedServiceReaper reaper;
    const std::string program = std::string(ZQ_BIN_DIR) + "/ZQSched";
    // One in the command language, one a script that writes to its standard error.
    const std::string toError = WriteCommandFile(world, "TOERR.CMD", "echo oops >&2\n");
    std::ofstream(world.Drive() / "JOBS" / "HELLO.CMD") << "ECHO hello\r\n";
    const std::string hello = "C:\\JOBS\\HELLO.CMD";
    for (const bool readerKept : {true, false}) {
        SCOPED_TRACE(readerKept ? "the starter's reader still reads" : "the starter's reader has ended");
        int pipeEnds[2];
        // O_CLOEXEC keeps the pipe's own descriptors out of the started program, but the copies
        // that dup2 makes on standard output and error do not inherit that flag. O_NONBLOCK lets
        // the read at the end return at once when the pipe is empty.
        ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
        // With no reader left, a write to the pipe fails, so a job that still wrote to the
        // starter's output would show it in its result.
        if (!readerKept) close(pipeEnds[0]);
        std::uint32_t code = 0;
        int started = 0;
        {
            // The redirection lasts just for the start. Its scope ends before the assertions, so
            // their messages go to the test's real output.
            StandardOutputTo starterOutput(pipeEnds[1]);
            started = ZQInitiate(program.c_str(), nullptr, "C:\\ZQ", "", &code);
        }
        close(pipeEnds[1]);
        ASSERT_EQ(started, 1) << code;
        ASSERT_TRUE(WaitFor([&] { return ZQOpen(nullptr, &code) == 1; }, kEventWait)) << "the service never answered";

        const std::string log = (world.Drive() / "ZQ" / "ZQJOB.LOG").string();
        // Named for the round: the log keeps the earlier round's ends.
        const std::string round = readerKept ? "1" : "2";
        const std::pair<std::string, std::string> jobs[] = {{hello, "HELLO" + round}, {toError, "TOERR" + round}};
        for (const auto& [file, name] : jobs) {
            JobSpec spec;
            spec.name = name;
            spec.status = zq::JOB_PENDING;
            auto job = BuildJob(file, spec);
            std::uint16_t id = 0;
            ASSERT_EQ(ZQSubmit(job.data(), &id, &code), 1) << code;
        }
        for (const auto& [file, name] : jobs) {
            // The end is first awaited in whatever wording, then compared, so a job that failed
            // shows its actual result instead of a timeout.
            EXPECT_TRUE(WaitFor([&] { return !EndOf(ReadFile(log), name).empty(); }, kEventWait)) << name;
            EXPECT_EQ(EndOf(ReadFile(log), name), "ended with no errors.") << name;
        }
        if (readerKept) {
            char got[256];
            // Read after both jobs have ended, when whatever they wrote would already be in the
            // pipe. An empty pipe gives -1 while some process holds the write end and 0 when none
            // does; both are accepted.
            const ssize_t n = read(pipeEnds[0], got, sizeof got);
            EXPECT_LE(n, 0) << "reached the starter: " << std::string(got, n > 0 ? n : 0);
            close(pipeEnds[0]);
        }
        // Gone before the next round starts another: it holds the product directory.
        const pid_t pid = AnsweringServicePid();
        EXPECT_EQ(ZQTerminate(&code), 1) << code;
        // Signal 0 sends nothing and just tests whether the process exists. An ended process still
        // counts until it has been reaped, so this waits for that as well.
        EXPECT_TRUE(WaitFor([&] { return kill(pid, 0) != 0; }, kEventWait));
        ZQClose(&code);
    }
}

}  // namespace
