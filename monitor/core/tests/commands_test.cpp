// The command table against a real service, through a host that stands in
// for the window: what each command asks, and what reaches the service.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "commands.h"
#include "monglobals.h"
#include "service_start.h"

namespace {

using namespace qd;
using montest::JobStatus;
using montest::QueueStatus;

// Runs menu commands through RunMenuCommand and checks both sides of each: the job and queue
// statuses the service then holds, and the calls made back on the host. Apart from the query for
// the selected line, the fake host writes each call as a string into one event list in call order,
// so comparing whole lists also catches an extra or missing call. The Commands fixture opens the
// service and holds its three queues first, while the CommandTable test runs without that fixture.
// Set the selection and the answer before running a command, because the host hands them out as
// they stand when asked.
class FakeHost : public CommandHost {
public:
    // Not owned: a test points it at its own local record, which must outlive the commands run
    // with it. Null means that no line is selected.
    const zq::D_LIST* selected = nullptr;
    bool answer = true;
    std::function<void()> whileAsking;  // runs while a confirmation is shown
    std::vector<std::string> events;

    // Gives the test's own record and not a copy, so a change made to that record while a command
    // runs shows through the pointer.
    const zq::D_LIST* SelectedLine() override { return selected; }
    // The question is recorded before whileAsking runs and the answer is read after it, so the
    // callback can change the selected line, as a refresh behind an open message box would.
    bool Confirm(std::uint16_t boxId, const char* text) override {
        events.push_back("confirm " + std::to_string(boxId) + " " + text);
        if (whileAsking) whileAsking();
        return answer;
    }
    void NoJobSelected(const char* caption) override { events.push_back(std::string("no job: ") + caption); }
    void OpenDialog(std::uint16_t id, std::uint16_t selPDC) override {
        events.push_back("dialog " + std::to_string(id) + "/" + std::to_string(selPDC));
    }
    void ShowUsingHelp() override { events.push_back("using help"); }
    void RefreshList() override { events.push_back("refresh"); }
    void ShowJobEndNotice(std::uintptr_t key) override { events.push_back("notice " + std::to_string(key)); }
    void Beep() override { events.push_back("beep"); }
    void FocusJobList() override { events.push_back("focus"); }
    void ChangeRefused(std::uint32_t code) override { events.push_back("refused " + std::to_string(code)); }
    void ServiceRestarted() override { events.push_back("service restarted"); }
};

class Commands : public montest::ServiceTest {
protected:
    void SetUp() override {
        montest::ServiceTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check
        // Open would run on a half-made fixture.
        if (HasFatalFailure()) return;
        Open();
        // Held queues keep the jobs as submitted.
        for (const char* q : {"QUEUE-1", "QUEUE-2", "QUEUE-3"}) {
            std::uint32_t code = 0;
            ASSERT_EQ(ZQChgQStatus(q, 'H', &code), 1);
        }
    }
    std::uint16_t Job(const char* queue, char status = zq::JOB_PENDING) {
        zqtest::JobSpec spec;
        spec.queue = queue;
        spec.status = status;
        return Submit(spec);
    }
    // Copies exactly 7 characters, the length of QUEUE-1 to QUEUE-3, so a name passed here must
    // have at least that many; the zeroed record supplies the rest. An id of 0 gives a line
    // without a job.
    static zq::D_LIST LineOf(std::uint16_t id, const char* queue) {
        zq::D_LIST l{};
        l.JobID = id;
        std::memcpy(l.QueueName, queue, 7);
        return l;
    }
    FakeHost host;
};

TEST_F(Commands, QueueCommandsActOnTheSelectedLinesQueue) {
    zq::D_LIST heading = LineOf(0, "QUEUE-2");
    host.selected = &heading;
    ASSERT_TRUE(RunMenuCommand(IDM_RELEASE_QUEUE, 0, host));
    EXPECT_EQ(QueueStatus("QUEUE-2"), 'A');
    // The neighbour still being held shows that the release did not go to all queues.
    EXPECT_EQ(QueueStatus("QUEUE-1"), 'H');
    RunMenuCommand(IDM_HOLD_QUEUE, 0, host);
    EXPECT_EQ(QueueStatus("QUEUE-2"), 'H');
    // Nothing selected: a queue command does nothing and says nothing.
    host.selected = nullptr;
    RunMenuCommand(IDM_RELEASE_QUEUE, 0, host);
    EXPECT_EQ(QueueStatus("QUEUE-2"), 'H');
    RunMenuCommand(IDM_RELEASE_ALL_QUEUES, 0, host);
    for (const char* q : {"QUEUE-1", "QUEUE-2", "QUEUE-3"}) EXPECT_EQ(QueueStatus(q), 'A') << q;
    RunMenuCommand(IDM_HOLD_ALL_QUEUES, 0, host);
    for (const char* q : {"QUEUE-1", "QUEUE-2", "QUEUE-3"}) EXPECT_EQ(QueueStatus(q), 'H') << q;
    EXPECT_TRUE(host.events.empty());
}

TEST_F(Commands, JobCommandsActOnTheSelectedJob) {
    // The jobs sit in different queues, so the commands for all jobs must reach past the queue of
    // the selected line.
    const std::uint16_t a = Job("QUEUE-1"), b = Job("QUEUE-3");
    zq::D_LIST line = LineOf(b, "QUEUE-3");
    host.selected = &line;
    RunMenuCommand(IDM_HOLD_JOB, 0, host);
    EXPECT_EQ(JobStatus(b), 'H');
    EXPECT_EQ(JobStatus(a), 'P');
    RunMenuCommand(IDM_RELEASE_JOB, 0, host);
    // Checks only that the job is no longer held; the status it takes after a release is left
    // open.
    EXPECT_NE(JobStatus(b), 'H');
    RunMenuCommand(IDM_HOLD_ALL_JOBS, 0, host);
    EXPECT_EQ(JobStatus(a), 'H');
    EXPECT_EQ(JobStatus(b), 'H');
    RunMenuCommand(IDM_RELEASE_ALL_JOBS, 0, host);
    EXPECT_NE(JobStatus(a), 'H');
    EXPECT_NE(JobStatus(b), 'H');
    EXPECT_TRUE(host.events.empty());

    // A line without a job (an empty queue's heading) or no line at all.
    zq::D_LIST empty = LineOf(0, "QUEUE-2");
    // The casts give both elements one type; from a plain address and nullptr the braced list
    // could not be deduced.
    for (const zq::D_LIST* sel : {static_cast<const zq::D_LIST*>(&empty), static_cast<const zq::D_LIST*>(nullptr)}) {
        host.selected = sel;
        host.events.clear();
        for (std::uint16_t id : {IDM_JOB_DETAILS, IDM_CANCEL_JOB, IDM_HOLD_JOB, IDM_RELEASE_JOB, IDM_UPDATE_JOB})
            RunMenuCommand(id, 0, host);
        EXPECT_EQ(host.events, (std::vector<std::string>{"no job: Display Job Details", "no job: Cancel job",
                                                         "no job: Hold job", "no job: Release job",
                                                         "no job: Update Job"}));
    }
    EXPECT_NE(JobStatus(a), 'H');
}

TEST_F(Commands, ConfirmationsAnsweredCancelMakeNoRequest) {
    const std::uint16_t a = Job("QUEUE-1"), b = Job("QUEUE-2");
    zq::D_LIST line = LineOf(a, "QUEUE-1");
    host.selected = &line;
    host.answer = false;
    RunMenuCommand(IDM_CANCEL_ALL_JOBS, 0, host);
    RunMenuCommand(IDM_CANCEL_JOB, 0, host);
    EXPECT_EQ(host.events, (std::vector<std::string>{"confirm 111 Are you sure you wish to cancel all jobs?",
                                                     "confirm 112 Are you sure you wish to cancel this job?"}));
    EXPECT_EQ(JobStatus(a), 'P');
    EXPECT_EQ(JobStatus(b), 'P');

    // Answered OK, a refresh while the question is open changes the line:
    // the job asked about is the one cancelled.
    zq::D_LIST other = LineOf(b, "QUEUE-2");
    host.answer = true;
    // Overwrites the very record the host handed out: a command that read the job number only
    // after the question would cancel b instead of a.
    host.whileAsking = [&] { line = other; };
    RunMenuCommand(IDM_CANCEL_JOB, 0, host);
    EXPECT_EQ(JobStatus(a), '-') << "cancelled jobs leave the queue";
    EXPECT_EQ(JobStatus(b), 'P');
    host.whileAsking = nullptr;
    RunMenuCommand(IDM_CANCEL_ALL_JOBS, 0, host);
    EXPECT_EQ(JobStatus(b), '-');
}

TEST(CommandTable, DialogsAndWindowCommands) {
    FakeHost host;
    zq::D_LIST line{};
    // The number must not be 0, or update and details would report that no job is selected instead
    // of opening their dialogs.
    line.JobID = 3;
    host.selected = &line;
    for (std::uint16_t id : {IDM_SUBMIT_JOB, IDM_UPDATE_JOB, IDM_JOB_DETAILS, IDM_DISPLAY_LOG, IDM_JOB_END_OPTIONS,
                             IDM_ABOUT, IDM_USING_HELP, CMD_REFRESH, CMD_JOB_END_BEEP, CMD_FOCUS_LIST})
        EXPECT_TRUE(RunMenuCommand(id, 0, host)) << id;
    RunMenuCommand(CMD_JOB_END_NOTICE, 42, host);
    EXPECT_FALSE(RunMenuCommand(1000, 0, host)) << "a submenu's id is no command";
    EXPECT_FALSE(RunMenuCommand(4711, 0, host));
    // Submit and update share dialog 100 and differ in the second number, 0 or 1. The two unknown
    // ids returned false and must leave no entry here.
    EXPECT_EQ(host.events, (std::vector<std::string>{"dialog 100/0", "dialog 100/1", "dialog 101/0", "dialog 104/0",
                                                     "dialog 107/0", "dialog 103/0", "using help", "refresh", "beep",
                                                     "focus", "notice 42"}));
}

// A queue file the service cannot replace (here a directory stands in its
// place): every change of that queue is refused and the window is told the
// code once per command; the other queues change as before, unannounced.
TEST_F(Commands, ChangesTheServiceRefusesAreShown) {
    // Both jobs go in while the queue file is still intact; once the directory stands in its
    // place, QUEUE-1 takes no change.
    const std::uint16_t job = Job("QUEUE-1");
    const std::uint16_t other = Job("QUEUE-2");
    const auto file = service.ProductHost() / "ZQQUEUE1.DAT";
    zqtest::fs::remove(file);
    zqtest::fs::create_directory(file);
    zq::D_LIST line = LineOf(job, "QUEUE-1"), otherLine = LineOf(other, "QUEUE-2");
    const std::string refused = "refused " + std::to_string(ERROR_ACCESS_DENIED);
    const struct Case {
        const char* what;
        std::uint16_t id;
        const zq::D_LIST* selected;
        std::vector<std::string> events;
    } cases[] = {
        {"hold the job", IDM_HOLD_JOB, &line, {refused}},
        {"release its queue", IDM_RELEASE_QUEUE, &line, {refused}},
        {"hold every queue", IDM_HOLD_ALL_QUEUES, nullptr, {refused}},
        {"cancel every job", IDM_CANCEL_ALL_JOBS, nullptr, {"confirm " + std::to_string(MSG_CANCEL_ALL) +
                                                            " Are you sure you wish to cancel all jobs?", refused}},
        {"hold a job of another queue", IDM_HOLD_JOB, &otherLine, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        host.events.clear();
        host.selected = k.selected;
        RunMenuCommand(k.id, 0, host);
        EXPECT_EQ(host.events, k.events);
        // Checked after each case, since a refused change must leave the job pending and its queue
        // held, whatever the command was.
        EXPECT_EQ(JobStatus(job), zq::JOB_PENDING);
        EXPECT_EQ(QueueStatus("QUEUE-1"), 'H');
    }
    EXPECT_EQ(JobStatus(other), 'H') << "the last case's change was made";
}

}  // namespace
