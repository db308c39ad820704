// Start-up: the command line, reaching or starting the service, the window's
// place, menus and help.
#include <fcntl.h>
#include <sys/wait.h>

#include <QApplication>
#include <QTextBrowser>

#include "monitor_fixture.h"
#include "resources.h"
#include "submit.h"
#include "submitdlg.h"
#include "trace.h"
#include "xdesktop.h"

namespace {

using namespace montest;

TEST_F(MonitorTest, BadCommandLinesEndWithCodeOne) {
    struct Case {
        std::vector<std::string> args;
        const char* why;
    } const cases[] = {
        {{}, "no product directory"},
        {{""}, "an empty product directory"},
        {{"C:\\ZQ4567890"}, "12 characters"},
    };
    for (const Case& c : cases) EXPECT_EQ(Start(c.args), 1) << c.why;
    // No service, and none can be started: no ZQSched in the directory.
    fs::create_directories(service.ProductHost());
    EXPECT_EQ(Start({"C:\\ZQ", "t2"}), 1);
    EXPECT_FALSE(ServiceProcess::Answers());
    const std::string trace = ReadFile(service.ProductHost() / "MONTRACE.TRC");
    EXPECT_EQ(trace.rfind("Trace File For QD4006\r\n**ERROR** : ZQInitiate or ZQOpen failed \r\nError Code: ", 0), 0u)
        << trace;
}

// The program itself, as a separate process: the same code for the same fault.
TEST(MonitorProgram, ExitCodeOfABadCommandLine) {
    for (const char* dir : {"", "C:\\ZQ4567890"}) {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            execl(ZQ_BIN_DIR "/QD4006", "QD4006", dir, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << "'" << dir << "'";
    }
}

// With the service reached but no display, the monitor ends with code 0 and
// says why in one line; the toolkit's abort is never reached and the
// service stays.
TEST_F(MonitorTest, NoDisplayIsToldInOneLineAndTheServiceStays) {
    ASSERT_TRUE(service.Start());
    for (const zqtest::x::NoDesktop& c : zqtest::x::NoDesktops()) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = zqtest::x::ExecuteWithoutDesktop({ZQ_BIN_DIR "/QD4006", "C:\\ZQ"}, c.platform, c.display);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "QD4006: no display could be opened (" + c.reason + ")\n");
        EXPECT_TRUE(ServiceProcess::Answers());
    }
}

// An 11-character directory works for every path; t2 turns the monitor's
// trace on, T4 nothing.
TEST_F(MonitorTest, ElevenCharacterDirectoryAndTheTraceSwitch) {
    ASSERT_TRUE(service.Start());
    const fs::path dir = world.Drive() / "ZQ456789";
    fs::create_directories(dir);
    ASSERT_EQ(Start({"C:\\ZQ456789", "t2"}), -1);
    EXPECT_EQ(qd::Paths.TracePath, (dir / "MONTRACE.TRC").string());
    EXPECT_NE(ReadFile(dir / "MONTRACE.TRC").find("SemStartup\r\nError Code: 0\r\n"), std::string::npos);
    WinPostQueueMsg(qd::hMQ, WM_QUIT, MPVOID, MPVOID);
    qd::MonitorLoop();
    EXPECT_EQ(qd::MonitorEnd(), 0);
    running = false;
    fs::remove(dir / "MONTRACE.TRC");
    ASSERT_EQ(Start({"C:\\ZQ456789", "T4"}), -1);
    EXPECT_FALSE(qd::TraceOn);
    EXPECT_FALSE(fs::exists(dir / "MONTRACE.TRC"));
}

// No service: the monitor starts the one in its product directory. A second
// monitor then finds it and starts none.
TEST_F(MonitorTest, StartsTheServiceWhenNoneAnswersAndASecondMonitorStartsNone) {
    DetachedServiceReaper reaper;
    const fs::path host = service.ProductHost();
    // The service and the control-program library it finds beside itself.
    fs::copy_file(fs::path(ZQ_BIN_DIR) / "ZQSched", host / "ZQSched");
    if (fs::exists(fs::path(ZQ_BIN_DIR) / "libos2.so")) fs::copy_file(fs::path(ZQ_BIN_DIR) / "libos2.so", host / "libos2.so");
    ASSERT_EQ(Start(), -1);
    const pid_t first = AnsweringServicePid();
    ASSERT_GT(first, 0);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(first) + "/exe"), host / "ZQSched");
    EXPECT_EQ(ListLines().size(), 3u);

    // The second monitor's directory holds a program that would leave a mark
    // if it were started as the service.
    const fs::path second = world.Drive() / "ZQ2";
    fs::create_directories(second);
    const fs::path mark = world.Root() / "started-a-service";
    {
        std::ofstream s(second / "ZQSched");
        s << "#!/bin/sh\ntouch '" << mark.string() << "'\n";
    }
    fs::permissions(second / "ZQSched", fs::perms::owner_all);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(ZQ_BIN_DIR "/QD4006", "QD4006", "C:\\ZQ2", "T2", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Its listener starts after it reached the service: by then it has
    // decided whether to start one.
    const bool up = WaitFor([&] { return ReadFile(second / "MONTRACE.TRC").find("SemStartup") != std::string::npos; },
                            std::chrono::seconds(30));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(up) << "the second monitor did not come up";
    EXPECT_FALSE(fs::exists(mark));
    EXPECT_EQ(AnsweringServicePid(), first);
}

// The main window in the desktop font's units: 3 average characters from the
// left, 67/8 lines from the bottom, 102.5 characters wide, 169/8 lines high.
TEST_F(MonitorTest, MainWindowPlacedInFontUnits) {
    StartBoth();
    FONTMETRICS fm{};
    const HPS hps = WinGetPS(HWND_DESKTOP);
    ASSERT_TRUE(GpiQueryFontMetrics(hps, sizeof fm, &fm));
    WinReleasePS(hps);
    const LONG w = fm.lAveCharWidth, h = fm.lMaxBaselineExt;
    ASSERT_GT(w, 0);
    SWP swp{};
    ASSERT_TRUE(WinQueryWindowPos(qd::hWndFrame, &swp));
    EXPECT_EQ(swp.x, 12 * w / 4);
    EXPECT_EQ(swp.y, 67 * h / 8);
    EXPECT_EQ(swp.cx, 410 * w / 4);
    EXPECT_EQ(swp.cy, 169 * h / 8);
    char title[64] = {};
    WinQueryWindowText(qd::hWndFrame, sizeof title, title);
    EXPECT_STREQ(title, "Zorquel Monitor");
    // The list fills the client but for the heading lines above it.
    RECTL client{}, list{};
    WinQueryWindowRect(qd::hWndClient, &client);
    WinQueryWindowRect(qd::hWndListBox, &list);
    EXPECT_EQ(list.xRight - list.xLeft, client.xRight - client.xLeft);
    EXPECT_EQ(list.yTop - list.yBottom, client.yTop - client.yBottom - 28);
    // Resized, it keeps that shape.
    WinSetWindowPos(qd::hWndFrame, NULLHANDLE, 0, 0, swp.cx + 40, swp.cy + 30, SWP_SIZE);
    RunUntil([&] {
        WinQueryWindowRect(qd::hWndClient, &client);
        WinQueryWindowRect(qd::hWndListBox, &list);
        return list.yTop - list.yBottom == client.yTop - client.yBottom - 28 &&
               list.xRight - list.xLeft == client.xRight - client.xLeft;
    });
    EXPECT_EQ(list.xRight - list.xLeft, client.xRight - client.xLeft);
    EXPECT_EQ(list.yTop - list.yBottom, client.yTop - client.yBottom - 28);
}

// Connected: the Queue and Job menus are enabled.
TEST_F(MonitorTest, ConnectedMenusAreEnabled) {
    StartBoth();
    const HWND menu = WinWindowFromID(qd::hWndFrame, FID_MENU);
    for (USHORT id : {qd::IDM_QUEUE, qd::IDM_JOB}) {
        const ULONG attr = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE),
                                                 MPFROMSHORT(MIA_DISABLED)));
        EXPECT_EQ(attr & MIA_DISABLED, 0u) << id;
    }
}

// Every panel the help table names is in the help library, and keys help is 999.
TEST_F(MonitorTest, HelpHasEveryPanelItsTableNames) {
    StartBoth();
    ASSERT_NE(qd::hWndQD4006Help, NULLHANDLE) << "no help instance";
    const PMRESOURCES& r = qd::MonitorResources();
    std::vector<ULONG> panels{qd::KEYS_HELP_PANEL};
    for (const HELPTABLE& t : r.helpTables)
        for (const HELPTABLEITEMDEF& i : t.items) panels.push_back(i.idExtPanel);
    for (const HELPSUBTABLEDEF& t : r.helpSubTables)
        for (const HELPSUBITEMDEF& i : t.items) panels.push_back(i.idPanel);
    for (ULONG p : panels) EXPECT_FALSE(PmQueryHelpPanelText(qd::hWndQD4006Help, p).empty()) << "panel " << p;
    EXPECT_EQ(LONGFROMMR(WinSendMsg(qd::hWndClient, HM_QUERY_KEYS_HELP, MPVOID, MPVOID)), 999u);
    EXPECT_TRUE(Boxes().empty()) << "no 'No help is available.' box";
}

// Help > Help index names each subject once: a dialog's panel and its menu
// item's panel are two subjects with two titles.
TEST_F(MonitorTest, TheHelpIndexNamesEachSubjectOnce) {
    StartBoth();
    ASSERT_NE(qd::hWndQD4006Help, NULLHANDLE) << "no help instance";
    WinSendMsg(qd::hWndQD4006Help, HM_HELP_INDEX, MPVOID, MPVOID);
    QTextBrowser* index = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* b = top->findChild<QTextBrowser*>(); b && top->isVisible()) index = b;
        return index != nullptr;
    })) << "no index shown";
    std::map<std::string, int> titles;
    for (const QString& line : index->toPlainText().split('\n', Qt::SkipEmptyParts)) ++titles[line.trimmed().toStdString()];
    EXPECT_GT(titles.size(), 30u);
    for (const auto& [title, n] : titles) EXPECT_EQ(n, 1) << title;
    for (const char* t : {"About", "Job details", "Job end options"}) EXPECT_EQ(titles.count(t), 1u) << t;
    index->window()->close();
}

}  // namespace

namespace {

using namespace montest;

// cwCenter puts a window's centre on its parent's, kept on the screen.
TEST_F(MonitorTest, CenteringKeepsTheWindowOnTheScreen) {
    StartBoth();
    qd::NoticeTexts texts{};
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, qd::hWndFrame, qd::KV53136MsgProc, 0, qd::DLG_JOB_END_NOTICE, &texts);
    ASSERT_NE(dlg, NULLHANDLE);
    const LONG sx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    SWP frame{}, box{};
    WinQueryWindowPos(qd::hWndFrame, &frame);
    WinQueryWindowPos(dlg, &box);
    struct Case {
        LONG frameX, frameY;
        LONG x, y;  // where the box must land
    } const cases[] = {
        {40, 30, 40 + frame.cx / 2 - box.cx / 2, 30 + frame.cy / 2 - box.cy / 2},
        {-frame.cx, -frame.cy, 0, 0},                      // left of and below the screen
        {sx - 10, sy - 10, sx - box.cx, sy - box.cy},      // past its right and upper edges
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WinSetWindowPos(qd::hWndFrame, NULLHANDLE, c.frameX, c.frameY, 0, 0, SWP_MOVE));
        ASSERT_TRUE(qd::cwCenter(dlg, qd::hWndFrame));
        SWP at{};
        WinQueryWindowPos(dlg, &at);
        EXPECT_EQ(at.x, c.x) << c.frameX;
        EXPECT_EQ(at.y, c.y) << c.frameY;
    }
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    EXPECT_EQ(WinProcessDlg(dlg), 1u);
}

// F7 gives the job list the focus.
TEST_F(MonitorTest, F7FocusesTheJobList) {
    StartBoth();
    WinSetFocus(HWND_DESKTOP, qd::hWndClient);
    ASSERT_TRUE(RunUntil([] { return WinQueryFocus(HWND_DESKTOP) == qd::hWndClient; }));
    Command(qd::CMD_FOCUS_LIST);
    EXPECT_TRUE(RunUntil([] { return WinQueryFocus(HWND_DESKTOP) == qd::hWndListBox; }));
}

}  // namespace

namespace {

using namespace montest;

const std::string LostLine = "Connection lost: the Zorquel service has ended.";

// The Queue and Job menus' disabled state, both the same or -1.
int MenusDisabled() {
    const HWND menu = WinWindowFromID(qd::hWndFrame, FID_MENU);
    int state = -2;
    for (USHORT id : {qd::IDM_QUEUE, qd::IDM_JOB}) {
        const ULONG attr =
            LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_DISABLED)));
        const int disabled = (attr & MIA_DISABLED) != 0 ? 1 : 0;
        state = state == -2 || state == disabled ? disabled : -1;
    }
    return state;
}

class ServiceLostTest : public MonitorTest {
protected:
    // Starts the service again in the same product directory, without
    // running the window's messages: a killed service's names are let go a
    // moment after it is reaped, so a start that comes too soon is retried.
    void StartAgain() {
        ASSERT_TRUE(WaitFor([&] {
            if (service.Running() && AnsweringServicePid() == service.Pid()) return true;
            if (!service.Running()) service.Start(false);
            return false;
        })) << "no second service answered";
    }
    // Closes the monitor as the user does (the question answered OK).
    void Close() {
        WinSendMsg(qd::hWndClient, WM_CLOSE, MPVOID, MPVOID);
        const auto b = Boxes();
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(b.back().id, qd::MSG_CLOSE);
    }
};

// The service numbers the jobs it restores from 1 at every start, so a number
// chosen before a restart names another job after it. ALPHA, GONE and CHOSEN
// are held in QUEUE-1 and GONE is cancelled: CHOSEN, line 2, keeps number 3.
// After the restart CHOSEN is 2 and NEWAFTER, submitted then, takes 3.
class ChosenBeforeRestartTest : public ServiceLostTest {
protected:
    void SetUp() override {
        ServiceLostTest::SetUp();
        StartBoth();
        HoldQueues();
        const std::uint16_t alpha = Held("ALPHA"), gone = Held("GONE");
        chosen = Held("CHOSEN");
        ExpectListBecomes({Q1H, HeldLine(alpha, "ALPHA"), HeldLine(gone, "GONE"), HeldLine(chosen, "CHOSEN"), Q2H, Q3H});
        std::uint32_t code = 0;
        ASSERT_EQ(ZQChangeStatus("QUEUE-1", gone, 'C', nullptr, nullptr, &code), 1);
        ExpectListBecomes({Q1H, HeldLine(alpha, "ALPHA"), HeldLine(chosen, "CHOSEN"), Q2H, Q3H});
        Select(2);
    }

    // Ends the service (killed, or stopped by request as ZQTERM does), starts
    // it again, waits for the monitor to take it up and submits NEWAFTER.
    void Restart(bool kill) {
        const std::uint32_t before = qd::ServiceToken;
        if (kill) {
            service.Kill();
        } else {
            std::uint32_t code = 0;
            ASSERT_EQ(ZQTerminate(&code), 1) << code;
            ASSERT_EQ(service.WaitExit(), 0);
        }
        StartAgain();
        ASSERT_TRUE(RunUntil([&] { return !qd::ZQTerminated && qd::ServiceToken != 0 && qd::ServiceToken != before; }))
            << "the monitor did not take up the new service";
        HoldQueues();
        ASSERT_EQ(Held("NEWAFTER"), chosen) << "the premise: the new job has the chosen number";
        ExpectListBecomes({Q1H, HeldLine(1, "ALPHA"), HeldLine(2, "CHOSEN"), HeldLine(chosen, "NEWAFTER"), Q2H, Q3H});
        // Nothing is selected, rather than the job that has the number now.
        EXPECT_EQ(qd::CurrLBItem, LIT_NONE);
        EXPECT_EQ(Selection(), LIT_NONE);
    }

    // Every job of the new service, by name, each once, none touched.
    void ExpectEveryJobKept() {
        EXPECT_EQ(ListLines(), (std::vector<std::string>{Q1H, HeldLine(1, "ALPHA"), HeldLine(2, "CHOSEN"),
                                                         HeldLine(chosen, "NEWAFTER"), Q2H, Q3H}));
        for (std::uint16_t id : {1, 2, 3}) EXPECT_EQ(JobStatus(id), 'H') << "job " << id;
        const std::string log = service.Log();
        EXPECT_EQ(log.find("deleted", log.rfind("ZORQUEL Started.")), std::string::npos) << log;
    }

    std::uint16_t chosen = 0;
};

TEST_F(ChosenBeforeRestartTest, CancelConfirmedAcrossARestartTouchesNoJob) {
    // The service is killed and started again while the question is open.
    PmTestAnswerMessageBoxes([this](const PMMSGBOXINFO& info) -> ULONG {
        {
            std::lock_guard lock(boxLock);
            boxes.push_back({info.idWindow, info.caption, info.text});
        }
        if (info.idWindow == qd::MSG_CANCEL_JOB) Restart(true);
        return MBID_OK;
    });
    Command(qd::IDM_CANCEL_JOB);
    ExpectEveryJobKept();
    const auto b = Boxes();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].id, qd::MSG_CANCEL_JOB);
    EXPECT_EQ(b[1].text, "The Zorquel service was restarted: nothing was changed. Choose the job again.");
}

TEST_F(ChosenBeforeRestartTest, UpdateAcrossARestartTouchesNoJob) {
    qd::SelPDC = 1;
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, qd::hWndFrame, qd::KV52152MsgProc, 0, qd::DLG_SUBMIT, nullptr);
    ASSERT_NE(dlg, NULLHANDLE);
    char name[40] = {};
    WinQueryDlgItemText(dlg, qd::ID_SUB_JOBNAME, sizeof name, name);
    ASSERT_STREQ(name, "CHOSEN");
    // A date the checks accept: without the guard, Ok would go through.
    char today[9], now[6];
    qd::GetSysDateTime(today, now);
    WinSetDlgItemText(dlg, qd::ID_SUB_DATE, today);
    Restart(false);
    ClearRecords();
    WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    EXPECT_TRUE(WinIsWindow(qd::hAB, dlg)) << "the dialog stays open for Cancel";
    WinDestroyWindow(dlg);
    ExpectEveryJobKept();
    const auto b = Boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].text, "The Zorquel service was restarted: nothing was changed. Choose the job again.");
}

// Killed outright, the service posts nothing: the monitor notices, shows it
// in its list and disables the Queue and Job menus; once a service answers
// again it connects to it, shows its list, and its close stops that one.
TEST_F(ServiceLostTest, AKilledServiceIsShownLostAndOneStartedAgainIsTakenUp) {
    StartBoth();
    const std::uint16_t id = Held("KEPT");
    ExpectListBecomes({Q1, HeldLine(id, "KEPT"), Q2, Q3});
    EXPECT_EQ(MenusDisabled(), 0);

    service.Kill();
    ExpectListBecomes({LostLine});
    EXPECT_EQ(MenusDisabled(), 1);
    EXPECT_EQ(qd::CurrLBItem, LIT_NONE);

    StartAgain();
    // The held job comes back from its queue file under a new number.
    RunUntil([] { return ListLines().size() == 4 && ListLines()[1].find("KEPT") != std::string::npos; });
    const auto lines = ListLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], Q1);
    EXPECT_EQ(lines[2], Q2);
    EXPECT_EQ(MenusDisabled(), 0);

    // Connected to it now: its changes reach the list, and the close stops it.
    HoldQueues();
    RunUntil([] { return ListLines().size() == 4 && ListLines()[0] == Q1H; });
    EXPECT_EQ(ListLines()[0], Q1H);
    ClearRecords();
    Close();
    EXPECT_EQ(service.WaitExit(), 0);
    EXPECT_NE(service.Log().find("ZORQUEL Stopped"), std::string::npos);
}

// A monitor whose service is gone stops no service when it closes, also not
// one started since in the same product directory: whether or not it has
// noticed the loss yet.
TEST_F(ServiceLostTest, ClosingAfterTheServiceWentLeavesANewServiceRunning) {
    for (const bool noticed : {true, false}) {
        SCOPED_TRACE(noticed ? "the loss shown" : "the loss not yet noticed");
        if (running) {
            WinPostQueueMsg(qd::hMQ, WM_QUIT, MPVOID, MPVOID);
            qd::MonitorLoop();
            qd::MonitorEnd();
            running = false;
        }
        if (!service.Running()) StartAgain();
        ASSERT_EQ(Start(), -1);
        ExpectListBecomes({Q1, Q2, Q3});
        service.Kill();
        if (noticed) ExpectListBecomes({LostLine});
        StartAgain();
        ClearRecords();
        Close();
        // A stop would have been answered by now; the new service still runs.
        EXPECT_TRUE(service.Running());
        EXPECT_EQ(service.WaitExit(std::chrono::seconds(3)), -1) << "the new service was stopped";
        EXPECT_EQ(AnsweringServicePid(), service.Pid());
        EXPECT_EQ(service.Log().find("ZORQUEL Stopped"), std::string::npos) << service.Log();
    }
}

}  // namespace
