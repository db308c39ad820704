// The menu commands through the window procedure, against the service.
#include <sstream>

#include "monitor_fixture.h"
#include "resources.h"

namespace {

using namespace montest;

TEST_F(MonitorTest, QueueCommandsChangeTheService) {
    StartBoth();
    Select(1);  // the QUEUE-2 heading
    Command(qd::IDM_HOLD_QUEUE);
    EXPECT_EQ(QueueStatus("QUEUE-2"), 'H');
    ExpectListBecomes({Q1, "QUEUE-2                    Holding", Q3});
    EXPECT_EQ(Selection(), 1) << "the heading stays selected";
    Command(qd::IDM_RELEASE_QUEUE);
    EXPECT_EQ(QueueStatus("QUEUE-2"), 'A');
    Command(qd::IDM_HOLD_ALL_QUEUES);
    for (const char* q : {"QUEUE-1", "QUEUE-2", "QUEUE-3"}) EXPECT_EQ(QueueStatus(q), 'H') << q;
    Command(qd::IDM_RELEASE_ALL_QUEUES);
    for (const char* q : {"QUEUE-1", "QUEUE-2", "QUEUE-3"}) EXPECT_EQ(QueueStatus(q), 'A') << q;
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(MonitorTest, JobCommandsChangeTheService) {
    StartBoth();
    HoldQueues();  // released jobs stay in their queues
    const std::uint16_t a = Held("A"), b = Held("B", "QUEUE-3");
    ExpectListBecomes({Q1H, HeldLine(a, "A"), Q2H, Q3H, HeldLine(b, "B")});
    Select(4);
    Command(qd::IDM_RELEASE_JOB);
    EXPECT_NE(JobStatus(b), 'H');
    Command(qd::IDM_HOLD_JOB);
    EXPECT_EQ(JobStatus(b), 'H');
    // The heading of a queue with jobs stands for its first job.
    Select(0);
    Command(qd::IDM_RELEASE_JOB);
    EXPECT_NE(JobStatus(a), 'H');
    EXPECT_EQ(JobStatus(b), 'H');
    Command(qd::IDM_HOLD_ALL_JOBS);
    EXPECT_EQ(JobStatus(a), 'H');
    EXPECT_EQ(JobStatus(b), 'H');
    Command(qd::IDM_RELEASE_ALL_JOBS);
    EXPECT_NE(JobStatus(a), 'H');
    EXPECT_NE(JobStatus(b), 'H');
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(MonitorTest, CancelAnsweredCancelMakesNoRequest) {
    StartBoth();
    HoldQueues();
    const std::uint16_t a = Held("A"), b = Held("B", "QUEUE-2");
    ExpectListBecomes({Q1H, HeldLine(a, "A"), Q2H, HeldLine(b, "B"), Q3H});
    answers[qd::MSG_CANCEL_ALL] = MBID_CANCEL;
    answers[qd::MSG_CANCEL_JOB] = MBID_CANCEL;
    Command(qd::IDM_CANCEL_ALL_JOBS);
    Select(3);
    Command(qd::IDM_CANCEL_JOB);
    EXPECT_EQ(JobStatus(a), 'H');
    EXPECT_EQ(JobStatus(b), 'H');
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].id, 111u);
    EXPECT_EQ(boxes[0].text, "Are you sure you wish to cancel all jobs?");
    EXPECT_EQ(boxes[0].caption, "Zorquel");
    EXPECT_EQ(boxes[1].id, 112u);
    EXPECT_EQ(boxes[1].text, "Are you sure you wish to cancel this job?");
    // Answered OK, the selected job goes, then all the others.
    answers.clear();
    Command(qd::IDM_CANCEL_JOB);
    EXPECT_EQ(JobStatus(b), '-');
    EXPECT_EQ(JobStatus(a), 'H');
    Command(qd::IDM_CANCEL_ALL_JOBS);
    EXPECT_EQ(JobStatus(a), '-');
    ExpectListBecomes({Q1H, Q2H, Q3H});
}

// Every item of the menu bar, chosen on every kind of line, answers without
// a crash; the dialogs still to come say so.
TEST_F(MonitorTest, EveryMenuItemAnswers) {
    StartBoth();
    // Delayed to a far date: released by the commands, it is still not run.
    JobSpec spec;
    spec.name = "A";
    spec.status = zq::JOB_DELAYED;
    spec.startDate = "20991231";
    spec.startTime = "2330";
    const std::uint16_t a = Submit(spec);
    ExpectListBecomes({Q1, JobLineOf(a, "A", "Delayed", "12/31/2099", "23:30"), Q2, Q3});
    answers[qd::MSG_CANCEL_ALL] = MBID_CANCEL;
    answers[qd::MSG_CANCEL_JOB] = MBID_CANCEL;
    std::vector<USHORT> ids;
    std::function<void(const std::vector<MENUITEMDEF>&)> walk = [&](const std::vector<MENUITEMDEF>& items) {
        for (const MENUITEMDEF& i : items) {
            if (!i.items.empty()) walk(i.items);
            else if (i.id != 0 && !(i.style & MIS_SYSCOMMAND))
                ids.push_back(i.id);
        }
    };
    walk(qd::MonitorResources().menus.at(0).items);
    // On a job's line the job dialogs open; on an empty queue's heading they
    // say "No job selected!". Every dialog that opens is closed again.
    const struct {
        LONG line;
        std::vector<std::string> opened;
        int noJob;
    } cases[] = {
        {1, {"dialog 100 open", "dialog 100 open", "dialog 101 open", "dialog 104 open", "dialog 107 open", "dialog 103 open"}, 0},
        {2, {"dialog 100 open", "dialog 104 open", "dialog 107 open", "dialog 103 open"}, 5},
    };
    DialogActor closer([](HWND dlg) { WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID); });
    for (const auto& c : cases) {
        Select(c.line);
        ClearRecords();
        const std::size_t before = Events().size();
        for (USHORT id : ids) Command(id);
        int noJob = 0;
        for (const Box& b : Boxes())
            if (b.id == qd::MSG_NO_JOB) ++noJob;
        std::vector<std::string> opened;
        std::istringstream events(Events().substr(before));
        for (std::string line; std::getline(events, line);)
            if (line.rfind("dialog ", 0) == 0 && line.find(" open") != std::string::npos) opened.push_back(line);
        EXPECT_EQ(opened, c.opened) << "line " << c.line;
        EXPECT_EQ(noJob, c.noJob) << "line " << c.line;
    }
    EXPECT_EQ(JobStatus(a), 'D') << "held and released again; cancel answered Cancel";
    EXPECT_TRUE(WinIsWindow(qd::hAB, qd::hWndFrame));
}

// Closing while a queue's first job runs is refused with string 72; once the
// job ended it stops the service and ends the monitor.
TEST_F(MonitorTest, CloseWithARunningJobIsRefused) {
    StartBoth();
    const fs::path started = world.Root() / "started", release = world.Root() / "release";
    JobSpec spec;
    spec.name = "RUNS";
    spec.status = zq::JOB_PENDING;
    const std::uint16_t id =
        Submit(spec, "touch '" + started.string() + "'\nwhile [ ! -e '" + release.string() + "' ]; do sleep 0.05; done\n");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(started); }, std::chrono::seconds(30)));
    ASSERT_EQ(JobStatus(id), 'A');
    WinSendMsg(qd::hWndClient, WM_CLOSE, MPVOID, MPVOID);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].id, 116u);
    EXPECT_EQ(boxes[0].text, "Are you sure you wish to close Zorquel?");
    EXPECT_EQ(boxes[1].id, 114u);
    EXPECT_EQ(boxes[1].text, "Cannot close with active jobs in queue.");
    EXPECT_EQ(boxes[1].caption, "QD4006");
    EXPECT_TRUE(service.Running());
    EXPECT_TRUE(WinIsWindow(qd::hAB, qd::hWndFrame));

    // Answered Cancel, nothing is asked of the service.
    answers[qd::MSG_CLOSE] = MBID_CANCEL;
    WinSendMsg(qd::hWndClient, WM_CLOSE, MPVOID, MPVOID);
    EXPECT_EQ(Boxes().size(), 3u);

    std::ofstream(release).put('x');
    ASSERT_TRUE(RunUntil([&] { return JobStatus(id) == '-'; }));
    answers.clear();
    WinSendMsg(qd::hWndClient, WM_CLOSE, MPVOID, MPVOID);
    ASSERT_EQ(Boxes().size(), 4u) << "only the question, no refusal";
    qd::MonitorLoop();
    EXPECT_EQ(qd::MonitorEnd(), 0);
    running = false;
    EXPECT_EQ(service.WaitExit(std::chrono::seconds(30)), 0);
}

}  // namespace
