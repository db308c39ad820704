// The job list as the window shows it, refreshed by the service's posts.
#include <QAbstractScrollArea>
#include <QScrollBar>

#include "monitor_fixture.h"
#include "pm/pmqt.h"
#include "run_program.h"

namespace {

using namespace montest;

// A window narrower than the list's lines scrolls it sideways: the scroll
// bar lies wholly inside the window and reaches the lines' last column; a
// window wide enough shows none.
TEST_F(MonitorTest, ANarrowWindowScrollsTheListSideways) {
    StartBoth();
    const std::uint16_t id = Held("RIGHTMOST");
    const std::string line = HeldLine(id, "RIGHTMOST");
    ExpectListBecomes({Q1, line, Q2, Q3});
    auto* list = qobject_cast<QAbstractScrollArea*>(PmWidgetFromHwnd(qd::hWndListBox));
    QWidget* frame = PmWidgetFromHwnd(qd::hWndFrame);
    ASSERT_NE(list, nullptr);
    const int lineWidth = list->fontMetrics().horizontalAdvance(QString::fromStdString(line));
    const struct {
        LONG width;
        bool bar;
    } cases[] = {{lineWidth + 100, false}, {lineWidth / 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(WinSetWindowPos(qd::hWndFrame, NULLHANDLE, 0, 0, c.width, 300, SWP_SIZE));
        QScrollBar* bar = list->horizontalScrollBar();
        EXPECT_TRUE(RunUntil([&] { return bar->isVisible() == c.bar; }));
        if (!c.bar) continue;
        const QRect shown = QRect(bar->mapTo(frame, QPoint(0, 0)), bar->size());
        EXPECT_TRUE(frame->rect().contains(shown)) << "bar at " << shown.y() << "+" << shown.height() << " in "
                                                   << frame->height();
        EXPECT_GE(bar->maximum() + list->viewport()->width(), lineWidth) << "the last column within reach";
    }
}

TEST_F(MonitorTest, NoJobsShowsTheThreeHeadings) {
    StartBoth();
    EXPECT_EQ(ListLines(), (std::vector<std::string>{Q1, Q2, Q3}));
    EXPECT_EQ(Selection(), LIT_NONE);
    EXPECT_EQ(qd::CurrLBItem, LIT_NONE);
}

TEST_F(MonitorTest, JobsOnlyInQueueTwo) {
    StartBoth();
    const std::uint16_t a = Held("FIRST", "QUEUE-2"), b = Held("SECOND", "QUEUE-2");
    ExpectListBecomes({Q1, Q2, HeldLine(a, "FIRST"), HeldLine(b, "SECOND"), Q3});
    // The heading carries its queue's first job, the empty queues' headings none.
    EXPECT_EQ(qd::ListBoxInfo[0].JobID, 0);
    EXPECT_EQ(qd::ListBoxInfo[1].JobID, a);
    EXPECT_EQ(qd::ListBoxInfo[2].JobID, a);
    EXPECT_EQ(qd::ListBoxInfo[4].JobID, 0);
}

// 60 jobs need the second, larger request; the list has all 63 lines.
TEST_F(MonitorTest, SixtyJobs) {
    ASSERT_TRUE(service.Start());
    std::uint32_t code = 0;
    ASSERT_EQ(ZQOpen(nullptr, &code), 1);
    std::vector<std::string> expected{Q1};
    for (int i = 0; i < 60; ++i) {
        const std::string name = "JOB" + std::to_string(i);
        expected.push_back(HeldLine(Held(name), name));
    }
    expected.push_back(Q2);
    expected.push_back(Q3);
    ASSERT_EQ(Start(), -1);
    EXPECT_EQ(ListLines(), expected);
}

// Jobs past 999 show their whole number: 1234 and 1235 differ.
TEST_F(MonitorTest, JobNumbersShowWhole) {
    // The service numbers the jobs it restores from 1: 1233 of them in queue
    // 3's file make the next submission job 1234.
    {
        std::ofstream f(service.ProductHost() / "ZQQUEUE3.DAT", std::ios::binary);
        f.put('A');
        for (int i = 0; i < 1233; ++i) {
            zq::S_COMMANDS s{};
            s.CommandType = zq::CMD_JOB;
            zq::SetField(s.JobName, "OLD");
            std::memcpy(s.QueueName, "QUEUE-3", 7);
            std::memcpy(s.StartDate, "20241231", 8);
            std::memcpy(s.StartTime, "2330", 4);
            s.JobStatus = zq::JOB_HELD;
            s.SingleRecurFlag = zq::SINGLE_JOB;
            s.NumberOfLines = 2;
            unsigned char end[zq::RECORD_SIZE] = {zq::CMD_END};
            f.write(reinterpret_cast<const char*>(&s), sizeof s);
            f.write(reinterpret_cast<const char*>(end), sizeof end);
        }
    }
    ASSERT_TRUE(service.Start());
    std::uint32_t code = 0;
    ASSERT_EQ(ZQOpen(nullptr, &code), 1);
    ASSERT_EQ(ZQChangeStatus("QUEUE-3", 0, 'C', nullptr, nullptr, &code), 1);
    ASSERT_EQ(Held("NEXT"), 1234);
    ASSERT_EQ(Held("AFTER"), 1235);
    ASSERT_EQ(Start(), -1);
    ExpectListBecomes({Q1, HeldLine(1234, "NEXT"), HeldLine(1235, "AFTER"), Q2, Q3});
    EXPECT_EQ(ListLines()[1].substr(0, 6), "1234  ");
}

// The date in the country's order with its separators.
TEST_F(MonitorTest, DateOrders) {
    StartBoth();
    const std::uint16_t id = Held("DATED");
    struct Case {
        qd::CountrySettings country;
        const char* date;
    } const cases[] = {
        {{0, '/', ':'}, "12/31/2024"},
        {{1, '.', '.'}, "31.12.2024"},
        {{2, '-', ':'}, "2024-12-31"},
    };
    for (const Case& c : cases) {
        qd::OverrideCountrySettings(c.country);
        Command(qd::CMD_REFRESH);
        EXPECT_EQ(ListLines().at(1), HeldLine(id, "DATED", c.date, c.country.TimeSeparator));
    }
}

// The selection stays on the job the user chose while lines come and go
// above it; it goes when the job goes.
TEST_F(MonitorTest, SelectionFollowsTheChosenJob) {
    StartBoth();
    HoldQueues();  // a released job stays in its queue
    const std::uint16_t a = Held("A"), b = Held("B");
    ExpectListBecomes({Q1H, HeldLine(a, "A"), HeldLine(b, "B"), Q2H, Q3H});
    Select(2);
    std::uint32_t code = 0;
    ASSERT_EQ(ZQChangeStatus("QUEUE-1", a, 'C', nullptr, nullptr, &code), 1);
    ExpectListBecomes({Q1H, HeldLine(b, "B"), Q2H, Q3H});
    EXPECT_EQ(Selection(), 1);
    EXPECT_EQ(qd::CurrLBItem, 1);
    // A job command now acts on B, the job still selected.
    Command(qd::IDM_RELEASE_JOB);
    EXPECT_NE(JobStatus(b), 'H');
    ASSERT_EQ(ZQChangeStatus("QUEUE-1", b, 'C', nullptr, nullptr, &code), 1);
    ExpectListBecomes({Q1H, Q2H, Q3H});
    EXPECT_EQ(Selection(), LIT_NONE);
    EXPECT_EQ(qd::CurrLBItem, LIT_NONE);
    // Nothing selected: a job command says so and makes no request.
    Command(qd::IDM_HOLD_JOB);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].id, 113u);
    EXPECT_EQ(boxes[0].text, "No job selected!");
    EXPECT_EQ(boxes[0].caption, "Hold job");
}

// The service stopped elsewhere (by the stop tool): its last post finds no
// service, the list says so in one line, without a message box, and closing
// the monitor still works.
TEST_F(MonitorTest, ServiceStoppedElsewhere) {
    StartBoth();
    ExpectListBecomes({Q1, Q2, Q3});
    const ProgramRun stop = RunProgram({ZQ_BIN_DIR "/ZQTERM"});
    EXPECT_NE(stop.out.find("Zorquel Terminated Successfully"), std::string::npos) << stop.out;
    ASSERT_EQ(service.WaitExit(std::chrono::seconds(30)), 0);
    ExpectListBecomes({"Connection lost: the Zorquel service has ended."});
    WinSendMsg(qd::hWndClient, WM_CLOSE, MPVOID, MPVOID);
    qd::MonitorLoop();  // returns: the close ended the loop
    EXPECT_EQ(qd::MonitorEnd(), 0);
    running = false;
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].id, 116u);
}

}  // namespace
