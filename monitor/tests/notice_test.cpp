// Job ends as the window announces them, the notice itself, and the end of
// the monitor while its listener waits.
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <algorithm>
#include <sstream>

#include "monitor_fixture.h"
#include "resources.h"

namespace {

using namespace montest;

// Lines of the layer's event log that tell of a beep or the notice.
std::vector<std::string> Announcements(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("beep ", 0) == 0 || line.rfind("dialog 102 open", 0) == 0) out.push_back(line);
    return out;
}

// Each pair of job-end flags: a beep only, the notice only, the notice with
// its beep, nothing. The notice closes itself at its (shortened) timer.
TEST_F(MonitorTest, EachPairOfJobEndFlags) {
    PmTestSetTimerLimit(100);
    StartBoth();
    struct Case {
        bool beep, vio;
        std::vector<std::string> seen;  // sorted
    } const cases[] = {
        {true, false, {"beep 1000 500"}},
        {false, true, {"dialog 102 open"}},
        {true, true, {"beep 1000 500", "dialog 102 open"}},
        {false, false, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        // The service reads its flags at each job end, the monitor's listener
        // its own (as the job-end options dialog sets them).
        WriteProfile(service.ProductHost(), c.beep ? 'Y' : 'N', c.vio ? 'Y' : 'N');
        qd::BeepFlag = c.beep ? 1 : 0;
        qd::VioFlag = c.vio ? 1 : 0;
        const std::size_t before = Events().size();
        auto seen = [&] {
            auto a = Announcements(Events().substr(before));
            std::sort(a.begin(), a.end());
            return a;
        };
        JobSpec spec;
        spec.name = "CASE" + std::to_string(n);
        spec.status = zq::JOB_PENDING;
        const std::uint16_t id = Submit(spec);
        // The job gone, its end announced, and the list refreshed after it.
        ASSERT_TRUE(RunUntil([&] {
            return JobStatus(id) == '-' && seen().size() >= c.seen.size() && ListLines() == std::vector<std::string>{Q1, Q2, Q3};
        })) << "case " << n;
        // Nothing is left waiting to be announced later.
        char q[ZQ_JOBEND_QUEUE_ROOM], num[ZQ_JOBEND_JOBID_ROOM], name[ZQ_JOBEND_JOBNAME_ROOM];
        std::uint32_t code = 0;
        EXPECT_EQ(ZQGetJobEnd(q, num, name, &code), 0) << "case " << n;
        EXPECT_EQ(seen(), c.seen) << "case " << n;
        if (c.vio) {
            EXPECT_TRUE(RunUntil([&] { return Events().find("dialog 102 dismiss 0", before) != std::string::npos; }))
                << "case " << n << ": the notice closes at its timer";
        }
    }
}

// The notice shows its job's texts, closes with 1 on Ok and 0 at its timer,
// and beeps once as it opens when the beep flag is on.
TEST_F(MonitorTest, NoticeDialog) {
    StartBoth();
    qd::NoticeTexts t{};
    std::strcpy(t.EndJobQueueName, "QUEUE-2");
    std::strcpy(t.EndJobIdNum, "64001");
    std::memset(t.EndJobName, 'N', 32);
    std::strcpy(t.EndJobMessage, "Job completed with errors, see log.");
    qd::BeepFlag = 1;
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, qd::hWndFrame, qd::KV53136MsgProc, 0, qd::DLG_JOB_END_NOTICE, &t);
    ASSERT_NE(dlg, NULLHANDLE);
    char title[64] = {};
    WinQueryWindowText(dlg, sizeof title, title);
    EXPECT_STREQ(title, "ZORQUEL Job Termination Details");
    const struct {
        ULONG id;
        std::string text;
    } fields[] = {{qd::ID_NOTICE_QUEUE, "QUEUE-2"},
                  {qd::ID_NOTICE_JOBID, "64001"},
                  {qd::ID_NOTICE_NAME, std::string(32, 'N')},
                  {qd::ID_NOTICE_MESSAGE, "Job completed with errors, see log."}};
    for (const auto& f : fields) {
        char buf[80] = {};
        WinQueryDlgItemText(dlg, f.id, sizeof buf, buf);
        EXPECT_EQ(buf, f.text) << f.id;
    }
    EXPECT_EQ(Beeps(), std::vector<std::string>{"1000/500"});
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    EXPECT_EQ(WinProcessDlg(dlg), 1u);

    qd::BeepFlag = 0;
    PmTestSetTimerLimit(50);
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, qd::hWndFrame, qd::KV53136MsgProc, 0, qd::DLG_JOB_END_NOTICE, &t), 0u)
        << "closed by its timer";
    EXPECT_EQ(Beeps().size(), 1u);
}

// A job ends while the close confirmation is open: its notice opens over the
// box, and the box's answer is given back at once, while the notice is still
// open, not when the notice closes.
TEST_F(MonitorTest, ANoticeOverTheCloseBoxHoldsNoAnswerBack) {
    StartBoth();
    WriteProfile(service.ProductHost(), 'N', 'Y');
    qd::BeepFlag = 0;
    qd::VioFlag = 1;
    answers[qd::MSG_CLOSE] = 0;  // the box is shown and answered below
    bool noticeOpenAtAnswer = false;
    QTimer::singleShot(0, [&] {
        QDialog* box = nullptr;
        RunUntil([&] {
            box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            return box && box->isVisible();
        });
        ASSERT_NE(box, nullptr) << "no close box";
        JobSpec spec;
        spec.name = "ENDS";
        spec.status = zq::JOB_PENDING;
        Submit(spec);
        ASSERT_TRUE(RunUntil([&] { return Events().find("dialog 102 open") != std::string::npos; }));
        noticeOpenAtAnswer = true;
        box->done(MBID_CANCEL);
    });
    WinSendMsg(qd::hWndClient, WM_CLOSE, MPVOID, MPVOID);
    EXPECT_TRUE(noticeOpenAtAnswer);
    EXPECT_EQ(Events().find("dialog 102 dismiss"), std::string::npos) << "the box's answer waited for the notice";
    EXPECT_NE(Events().find("msgbox " + std::to_string(qd::MSG_CLOSE) + " 2 "), std::string::npos) << Events();
    EXPECT_TRUE(service.Running()) << "Cancel stops nothing";
}

// Closing while the listener waits: it ends, and so does the monitor.
TEST_F(MonitorTest, EndWhileTheListenerWaits) {
    StartBoth();
    ASSERT_TRUE(RunUntil([] { return qd::SecondThreadActive.load(); }));
    WinPostQueueMsg(qd::hMQ, WM_QUIT, MPVOID, MPVOID);
    qd::MonitorLoop();
    EXPECT_EQ(qd::MonitorEnd(), 0);
    running = false;
    EXPECT_FALSE(qd::SecondThreadActive);
    EXPECT_TRUE(service.Running());
}

// The service stopping at the same time posts every client's semaphore: the
// listener may wake into the shutdown; it still ends, and no window is used.
TEST_F(MonitorTest, EndWhileTheServiceStops) {
    StartBoth();
    std::thread stop([] {
        std::uint32_t code = 0;
        ZQTerminate(&code);
    });
    WinPostQueueMsg(qd::hMQ, WM_QUIT, MPVOID, MPVOID);
    qd::MonitorLoop();
    EXPECT_EQ(qd::MonitorEnd(), 0);
    running = false;
    stop.join();
    EXPECT_EQ(service.WaitExit(std::chrono::seconds(30)), 0);
}

}  // namespace
