// The windowing layer driven as the desktop programs drive it, on Qt's
// offscreen platform: window and dialog procedures, posting between
// threads, timers, message boxes, coordinates, menus and help.
#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pm.h"
#include "pm/pmqt.h"
#include "session.h"

namespace {

constexpr ULONG kWait = 30000;  // ms for anything that must happen

enum : USHORT {
    ID_FRAME = 1,
    ID_NOTICE = 102,
    ID_SHOWN = 103,
    ID_QUEUE_TEXT = 101,
    ID_QUEUE = 270,
    ID_MESSAGE = 272,
    ID_HELP_BUTTON = 251,
    ID_LIST = 269,
    ID_MARK = 300,
    CMD_FOCUS_LIST = 5000,
};

const PMRESOURCES& Resources() {
    static const PMRESOURCES res{
        // menus
        {{ID_FRAME,
          {{"~Queue", 1000, MIS_TEXT, 0,
            {{"~Hold queue", 1050}, {"", 0, MIS_SEPARATOR}, {"Hold ~all queues", 1150}}},
           {"~Job", 2000, MIS_TEXT, 0, {{"~Hold job", 2150}, {"~Options", 2500, MIS_TEXT, 0, {{"~Log", 2550}}}}},
           {"~Help", 3000, MIS_TEXT, 0, {{"Help ~index...", SC_HELPINDEX, MIS_HELP}}}}}},
        // accelerators
        {{ID_FRAME, {{AF_VIRTUALKEY, VK_F7, CMD_FOCUS_LIST}, {AF_VIRTUALKEY, VK_F8, 1050}}}},
        {},
        // dialogs
        {{"Job Termination Details", ID_NOTICE, 20, 30, 220, 90, FS_DLGBORDER, FCF_TITLEBAR | FCF_SYSMENU, "",
          {{"Queue Name:", ID_QUEUE_TEXT, 10, 70, 60, 8, WC_STATIC, SS_TEXT | DT_LEFT | WS_VISIBLE},
           {"", ID_QUEUE, 80, 70, 60, 8, WC_ENTRYFIELD, ES_READONLY | ES_MARGIN | WS_VISIBLE},
           {"", ID_MESSAGE, 10, 50, 200, 8, WC_ENTRYFIELD, ES_READONLY | ES_MARGIN | WS_VISIBLE},
           {"Ok", DID_OK, 10, 8, 40, 14, WC_BUTTON, BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP | WS_VISIBLE},
           {"Cancel", DID_CANCEL, 60, 8, 40, 14, WC_BUTTON, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
           {"Help", ID_HELP_BUTTON, 110, 8, 40, 14, WC_BUTTON, BS_PUSHBUTTON | BS_HELP | WS_VISIBLE}}},
         // Shown by its own style, as the programs' templates are.
         {"Job Submission", ID_SHOWN, 20, 30, 160, 60, FS_DLGBORDER | WS_VISIBLE, FCF_TITLEBAR | FCF_SYSMENU, "",
          {{"Ok", DID_OK, 10, 8, 40, 14, WC_BUTTON, BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP | WS_VISIBLE}}}},
        // strings
        {{10, "Test"}, {11, "Zorquel Test Window"}, {70, "Job completed with no errors."}},
        // help table and subtable
        {{1, {{ID_FRAME, 1, 1}, {ID_NOTICE, 1, 102}, {111, 1, 111}}}},
        {{1, {{1050, 1050}, {111, 111}, {ID_HELP_BUTTON, 101}}}},
    };
    return res;
}

const char* const kLibrary =
    "lines before the first panel are ignored\n"
    ".panel 1 Zorquel Monitor\nThe main window.\n\nIts second paragraph.\n"
    ".panel 101 Job details\nWhat a job's details mean.\n"
    ".panel 102 Job end notice\nA job has ended.\n"
    ".panel 111 Cancel all jobs\nAnswer OK to cancel every job.\n"
    ".panel 999 Keys\nF7 moves to the job list.\n"
    ".panel 1050 Hold queue\nHolds the selected queue.\n";

class Layer : public pmtest::Session<Resources> {
protected:
    void TearDown() override {
        PmTestAnswerMessageBoxes({});
        PmTestSetTimerLimit(0);
        PmTestOnBeep({});
        Session::TearDown();
    }
};

// ---- posting from another thread ----------------------------------------------------

struct PostLog {
    std::vector<ULONG> seen;
    std::vector<bool> inDialog;
    bool wrongThread = false;
    std::thread::id windowThread;
    HWND dialog = 0;
} g_post;

MRESULT NestedDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_INITDLG) {
        g_post.dialog = hwnd;
        return MRFROMLONG(FALSE);
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT PostingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER + 1) {  // sent from the other thread: answered here
        if (std::this_thread::get_id() != g_post.windowThread) g_post.wrongThread = true;
        return MRFROMLONG(LONGFROMMP(mp1) + 1);
    }
    if (msg != WM_USER) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    if (std::this_thread::get_id() != g_post.windowThread) g_post.wrongThread = true;
    const ULONG n = LONGFROMMP(mp1);
    g_post.seen.push_back(n);
    g_post.inDialog.push_back(g_post.dialog != 0);
    // Halfway, a modal dialog runs its own loop: the posts keep arriving
    // there, in order, until the last one closes it.
    if (n == 500) {
        EXPECT_EQ(WinDlgBox(HWND_DESKTOP, hwnd, NestedDialogProc, 0, ID_NOTICE, nullptr), 42u);
        g_post.dialog = 0;
    }
    if (n == 999 && g_post.dialog) WinDismissDlg(g_post.dialog, 42);
    return nullptr;
}

TEST_F(Layer, PostingFromAnotherThreadArrivesInOrderOnTheWindowThread) {
    // Sent messages from the other thread are answered on the window thread too.
    ASSERT_TRUE(WinRegisterClass(hab, "Posting", PostingProc, 0, 0));
    const HWND w = WinCreateWindow(HWND_OBJECT, "Posting", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 7, nullptr, nullptr);
    ASSERT_NE(w, 0u);
    g_post = PostLog{};
    g_post.windowThread = std::this_thread::get_id();
    std::thread poster([w] {
        for (ULONG i = 0; i < 1000; ++i) {
            EXPECT_TRUE(WinPostMsg(w, WM_USER, MPFROMLONG(i), nullptr));
            if (i == 700) {
                EXPECT_EQ(LONGFROMMR(WinSendMsg(w, WM_USER + 1, MPFROMLONG(41), nullptr)), 42u);
            }
        }
        EXPECT_TRUE(WinPostMsg(w, WM_QUIT, nullptr, nullptr));
    });
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);
    poster.join();
    EXPECT_EQ(qmsg.msg, WM_QUIT);
    ASSERT_EQ(g_post.seen.size(), 1000u);
    for (ULONG i = 0; i < 1000; ++i) ASSERT_EQ(g_post.seen[i], i) << "out of order at " << i;
    EXPECT_FALSE(g_post.wrongThread);
    EXPECT_FALSE(g_post.inDialog[500]);
    EXPECT_TRUE(g_post.inDialog[501]);
    EXPECT_TRUE(g_post.inDialog[999]);

    // A destroyed window takes no more posts.
    EXPECT_TRUE(WinDestroyWindow(w));
    std::thread late([w] { EXPECT_FALSE(WinPostMsg(w, WM_USER, nullptr, nullptr)); });
    late.join();
}

// ---- dialogs ---------------------------------------------------------------------------

struct DialogCase {
    const char* name;
    ULONG action;  // what the procedure does once initialised
    ULONG expectedCommand;
    ULONG expectedResult;
};

struct DialogLog {
    DialogCase c{};
    bool initSeen = false;
    HWND focusArg = 0;
    std::string queueText, longText, labelText;
    LONG defaultLimitLength = 0;
    bool readOnly = false;
    std::vector<std::pair<USHORT, USHORT>> commands;  // id, source
    bool closeSeen = false;
} g_dlg;

constexpr ULONG ACT_CLICK_OK = 1, ACT_ESCAPE = 2, ACT_CLOSE = 3;
const std::string k40(40, 'x');

MRESULT NoticeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: {
        g_dlg.initSeen = true;
        g_dlg.focusArg = HWNDFROMMP(mp1);
        EXPECT_EQ(PVOIDFROMMP(mp2), &g_dlg);
        WinSetDlgItemText(hwnd, ID_QUEUE, "QUEUE-2");
        char buf[80] = {};
        WinQueryDlgItemText(hwnd, ID_QUEUE, sizeof buf, buf);
        g_dlg.queueText = buf;
        WinQueryDlgItemText(hwnd, ID_QUEUE_TEXT, sizeof buf, buf);
        g_dlg.labelText = buf;
        // An entry field holds 32 characters until told otherwise.
        WinSetDlgItemText(hwnd, ID_MESSAGE, k40.c_str());
        g_dlg.defaultLimitLength = WinQueryWindowTextLength(WinWindowFromID(hwnd, ID_MESSAGE));
        WinSendDlgItemMsg(hwnd, ID_MESSAGE, EM_SETTEXTLIMIT, MPFROMSHORT(55), nullptr);
        WinSetDlgItemText(hwnd, ID_MESSAGE, k40.c_str());
        WinQueryDlgItemText(hwnd, ID_MESSAGE, sizeof buf, buf);
        g_dlg.longText = buf;
        g_dlg.readOnly = LONGFROMMR(WinSendDlgItemMsg(hwnd, ID_MESSAGE, EM_QUERYREADONLY, nullptr, nullptr)) != 0;
        switch (g_dlg.c.action) {
        case ACT_CLICK_OK: WinPostMsg(WinWindowFromID(hwnd, DID_OK), BM_CLICK, nullptr, nullptr); break;
        case ACT_ESCAPE:
            QMetaObject::invokeMethod(qApp, [hwnd] {
                QTest::keyClick(PmWidgetFromHwnd(hwnd), Qt::Key_Escape);
            }, Qt::QueuedConnection);
            break;
        case ACT_CLOSE: WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr); break;
        }
        return MRFROMLONG(FALSE);
    }
    case WM_COMMAND:
        g_dlg.commands.emplace_back(SHORT1FROMMP(mp1), SHORT1FROMMP(mp2));
        if (SHORT1FROMMP(mp1) == DID_OK) {
            WinDismissDlg(hwnd, 7);
            return nullptr;
        }
        return WinDefDlgProc(hwnd, msg, mp1, mp2);  // Cancel: dismissed with its id
    case WM_CLOSE:
        g_dlg.closeSeen = true;
        WinDismissDlg(hwnd, 0);
        return nullptr;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

TEST_F(Layer, DialogProcedureSeesInitTextsCommandsAndGivesItsResult) {
    const DialogCase cases[] = {
        {"Ok pressed", ACT_CLICK_OK, DID_OK, 7},
        {"Escape is Cancel", ACT_ESCAPE, DID_CANCEL, DID_CANCEL},
        {"closed", ACT_CLOSE, 0, 0},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_dlg = DialogLog{};
        g_dlg.c = c;
        EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, NoticeProc, 0, ID_NOTICE, &g_dlg), c.expectedResult);
        EXPECT_TRUE(g_dlg.initSeen);
        EXPECT_NE(g_dlg.focusArg, 0u);  // the first control with a tab stop: Ok
        EXPECT_EQ(g_dlg.queueText, "QUEUE-2");
        EXPECT_EQ(g_dlg.labelText, "Queue Name:");
        EXPECT_EQ(g_dlg.defaultLimitLength, 32);
        EXPECT_EQ(g_dlg.longText, k40);
        EXPECT_TRUE(g_dlg.readOnly);
        if (c.expectedCommand) {
            ASSERT_EQ(g_dlg.commands.size(), 1u);
            EXPECT_EQ(g_dlg.commands[0].first, c.expectedCommand);
            EXPECT_EQ(g_dlg.commands[0].second, c.action == ACT_CLICK_OK ? CMDSRC_PUSHBUTTON : CMDSRC_OTHER);
        } else {
            EXPECT_TRUE(g_dlg.commands.empty());
            EXPECT_TRUE(g_dlg.closeSeen);
        }
    }
    // A template that does not exist gives no dialog.
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, NoticeProc, 0, 4711, nullptr), DID_ERROR);
}

// ---- the program's end reaches every modal loop ----------------------------------------

// A window opens the modal loops of a case, one inside the other; once the
// innermost runs, WM_QUIT is posted. Each loop must end with WM_QUIT still
// queued for the loop outside it, down to the program's WinGetMsg.
struct QuitLog {
    std::vector<char> kinds;  // 'd' a dialog, 'm' a message box, outermost first
    size_t depth = 0;
    std::vector<std::string> ended;  // "d <result>" / "m <answer>", innermost first
} g_quit;

void OpenModal();

MRESULT QuitDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_INITDLG) {
        WinPostMsg(hwnd, WM_USER, nullptr, nullptr);  // the next loop, from inside this one
        return MRFROMLONG(FALSE);
    }
    if (msg == WM_USER) {
        OpenModal();
        return nullptr;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void OpenModal() {
    if (g_quit.depth == g_quit.kinds.size()) {
        WinPostMsg(NULLHANDLE, WM_QUIT, nullptr, nullptr);
        return;
    }
    const char kind = g_quit.kinds[g_quit.depth++];
    if (kind == 'd') {
        g_quit.ended.push_back("d " + std::to_string(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, QuitDialogProc, 0,
                                                               ID_NOTICE, nullptr)));
    } else {
        // A message box runs no procedure of the program: the next loop or
        // the quit comes from the toolkit's queue, inside the box's loop.
        QTimer::singleShot(0, [] { OpenModal(); });
        g_quit.ended.push_back("m " + std::to_string(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Close?", "Zorquel",
                                                                   116, MB_YESNO)));
    }
}

MRESULT QuitStarterProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER) {
        OpenModal();
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(Layer, WmQuitEndsEveryModalLoopAndThenTheProgramsLoop) {
    ASSERT_TRUE(WinRegisterClass(hab, "QuitStarter", QuitStarterProc, 0, 0));
    const HWND w = WinCreateWindow(HWND_OBJECT, "QuitStarter", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 8, nullptr, nullptr);
    ASSERT_NE(w, 0u);
    const std::string dlg = "d " + std::to_string(DID_ERROR), box = "m " + std::to_string(MBID_ERROR);
    struct Case {
        const char* name;
        std::vector<char> kinds;
        std::vector<std::string> ended;
    } cases[] = {
        {"a dialog", {'d'}, {dlg}},
        {"a message box", {'m'}, {box}},
        {"a dialog in a dialog", {'d', 'd'}, {dlg, dlg}},
        {"a message box in a dialog", {'d', 'm'}, {box, dlg}},
    };
    // Should a loop not end, the watchdog ends what is open, so that the
    // test fails instead of hanging.
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible()) {
                if (HWND h = PmHwndFromWidget(d)) WinDismissDlg(h, 0);
                else d->done(0);
            }
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_quit = QuitLog{};
        g_quit.kinds = c.kinds;
        timedOut = false;
        watchdog.start(static_cast<int>(kWait));
        ASSERT_TRUE(WinPostMsg(w, WM_USER, nullptr, nullptr));
        QMSG qmsg{};
        while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);
        watchdog.stop();
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(qmsg.msg, WM_QUIT);
        EXPECT_EQ(g_quit.depth, c.kinds.size());
        EXPECT_EQ(g_quit.ended, c.ended);
        // Nothing of the program is left on the screen.
        for (QWidget* top : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QDialog*>(top) && top->isVisible());
    }
    // A dialog opened while WM_QUIT waits ends unseen, and leaves it waiting.
    WinPostMsg(NULLHANDLE, WM_QUIT, nullptr, nullptr);
    timedOut = false;
    watchdog.start(static_cast<int>(kWait));
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, QuitDialogProc, 0, ID_NOTICE, nullptr), DID_ERROR);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Close?", "Zorquel", 116, MB_YESNO), MBID_ERROR);
    EXPECT_FALSE(timedOut);
    watchdog.stop();
    QMSG qmsg{};
    EXPECT_FALSE(WinGetMsg(hab, &qmsg, 0, 0, 0));
    WinDestroyWindow(w);
}

// ---- timers ----------------------------------------------------------------------------

struct TimerLog {
    ULONG id = 0, timeout = 0;
    std::vector<USHORT> fired;
    bool stopped = false;
} g_timer;

MRESULT TimerDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        EXPECT_EQ(WinStartTimer(0, hwnd, g_timer.id, g_timer.timeout), g_timer.id);
        return MRFROMLONG(FALSE);
    case WM_TIMER:
        g_timer.fired.push_back(SHORT1FROMMP(mp1));
        WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr);
        return nullptr;
    case WM_CLOSE:
        g_timer.stopped = WinStopTimer(0, hwnd, g_timer.id);
        WinDismissDlg(hwnd, 0);
        return nullptr;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

TEST_F(Layer, DialogTimerFiresWmTimerAndTheDialogClosesItself) {
    struct Case {
        const char* name;
        ULONG id, timeout, limit;
    } cases[] = {
        {"a short timer", 5, 40, 0},
        {"a minute, shortened through the layer", 13, 60000, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_timer = TimerLog{};
        g_timer.id = c.id;
        g_timer.timeout = c.timeout;
        PmTestSetTimerLimit(c.limit);
        EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, TimerDialogProc, 0, ID_NOTICE, nullptr), 0u);
        ASSERT_EQ(g_timer.fired.size(), 1u);  // the close it posted came before any second tick
        EXPECT_EQ(g_timer.fired[0], c.id);
        EXPECT_TRUE(g_timer.stopped);
    }
}

// ---- message boxes -------------------------------------------------------------------------

TEST_F(Layer, MessageBoxesAreAnsweredProgrammatically) {
    const std::string log = ::testing::TempDir() + "pm-events-" + std::to_string(::getpid());
    std::filesystem::remove(log);
    ::setenv("PM_EVENT_LOG", log.c_str(), 1);
    std::vector<PMMSGBOXINFO> seen;
    PmTestAnswerMessageBoxes([&](const PMMSGBOXINFO& i) {
        seen.push_back(i);
        return i.idWindow == 111 ? MBID_CANCEL : i.idWindow == 112 ? MBID_OK : 0;
    });
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Are you sure you wish to cancel all jobs?", "Zorquel", 111,
                            MB_OKCANCEL | MB_QUERY | MB_HELP | MB_MOVEABLE),
              MBID_CANCEL);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Cancel this job?", "Zorquel", 112, MB_OKCANCEL), MBID_OK);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "Are you sure you wish to cancel all jobs?");
    EXPECT_EQ(seen[0].caption, "Zorquel");
    EXPECT_EQ(seen[0].flStyle, MB_OKCANCEL | MB_QUERY | MB_HELP | MB_MOVEABLE);

    // The environment answers what the function leaves, by id, '*' for the rest.
    ::setenv("PM_MSGBOX_ANSWERS", "114=OK,116=NO,*=7", 1);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Cannot close.", nullptr, 114, MB_OK | MB_ERROR), MBID_OK);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Close?", "Zorquel", 116, MB_YESNO), MBID_NO);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Other", "Zorquel", 1, MB_YESNO), MBID_NO);
    ::unsetenv("PM_MSGBOX_ANSWERS");
    ::unsetenv("PM_EVENT_LOG");

    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "msgbox 111 2 Zorquel|Are you sure you wish to cancel all jobs?");
    EXPECT_EQ(lines[2], "msgbox 114 1 Error|Cannot close.");  // no caption: "Error"
    std::filesystem::remove(log);
}

// ---- coordinates, fonts, list boxes ----------------------------------------------------------

struct ClientLog {
    HWND list = 0, mark = 0;
    std::vector<std::pair<LONG, LONG>> sizes;
    std::vector<USHORT> selections;
    std::vector<std::pair<USHORT, USHORT>> commands;  // id, source
    int paints = 0;
    USHORT dialogFor = 0;  // the command that opens a dialog, as Submit does
    bool inDialog = false;
    std::vector<USHORT> whileDialogOpen;  // commands run behind that dialog
} g_client;

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_SIZE:
        g_client.sizes.emplace_back(SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
        // As the monitor keeps its job list: full width, 28 pixels below the top.
        if (g_client.list)
            WinSetWindowPos(g_client.list, HWND_TOP, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2) - 28,
                            SWP_SIZE | SWP_MOVE);
        return nullptr;
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinQueryWindowRect(hwnd, &r);
        WinFillRect(hps, &r, SYSCLR_WINDOW);
        POINTL p{8, r.yTop - 12};
        GpiCharStringAt(hps, &p, 3, "Job");
        WinEndPaint(hps);
        ++g_client.paints;
        return nullptr;
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == ID_LIST && SHORT2FROMMP(mp1) == LN_SELECT)
            g_client.selections.push_back(SHORT1FROMMR(WinSendMsg(HWNDFROMMP(mp2), LM_QUERYSELECTION,
                                                                   MPFROMSHORT(static_cast<USHORT>(LIT_FIRST)),
                                                                   nullptr)));
        return nullptr;
    case WM_COMMAND:
        g_client.commands.emplace_back(SHORT1FROMMP(mp1), SHORT1FROMMP(mp2));
        if (g_client.inDialog) g_client.whileDialogOpen.push_back(SHORT1FROMMP(mp1));
        if (SHORT1FROMMP(mp1) == CMD_FOCUS_LIST) WinSetFocus(HWND_DESKTOP, g_client.list);
        if (g_client.dialogFor && SHORT1FROMMP(mp1) == g_client.dialogFor) {
            g_client.inDialog = true;
            WinDlgBox(HWND_DESKTOP, hwnd, WinDefDlgProc, 0, ID_NOTICE, nullptr);
            g_client.inDialog = false;
        }
        return nullptr;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

SWP PosOf(HWND h) {
    SWP swp{};
    EXPECT_TRUE(WinQueryWindowPos(h, &swp));
    return swp;
}

class Frame : public Layer {
protected:
    HWND frame = 0, client = 0;
    LONG W = 0, H = 0;  // the desktop font's average width and line height

    void SetUp() override {
        Layer::SetUp();
        g_client = ClientLog{};
        ASSERT_TRUE(WinRegisterClass(hab, "Test", ClientProc, CS_SIZEREDRAW, 0));
        ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                    FCF_SHELLPOSITION | FCF_ICON | FCF_ACCELTABLE;
        ASSERT_EQ(fcf, 0xC43Fu);
        frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "Test", "Zorquel Test Window", 0, 0, ID_FRAME, &client);
        ASSERT_NE(frame, 0u);
        ASSERT_NE(client, 0u);
        HPS hps = WinGetPS(HWND_DESKTOP);
        FONTMETRICS fm;
        ASSERT_TRUE(GpiQueryFontMetrics(hps, sizeof fm, &fm));
        WinReleasePS(hps);
        W = fm.lAveCharWidth;
        H = fm.lMaxBaselineExt;
        ASSERT_GT(W, 0);
        ASSERT_GT(H, 0);
        // Placed as the monitor places its main window, in font units.
        ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, 12 * W / 4, 67 * H / 8, 410 * W / 4, 169 * H / 8,
                                    SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ZORDER | SWP_ACTIVATE));
    }
};

TEST_F(Frame, CoordinatesInFontUnitsLandWherePmArithmeticPutsThem) {
    const SWP f = PosOf(frame);
    EXPECT_EQ(f.x, 12 * W / 4);
    EXPECT_EQ(f.y, 67 * H / 8);
    EXPECT_EQ(f.cx, 410 * W / 4);
    EXPECT_EQ(f.cy, 169 * H / 8);
    EXPECT_TRUE(f.fl & SWP_SHOW);
    // On the toolkit's screen, y counts down from the top.
    const LONG screenH = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    EXPECT_EQ(PmWidgetFromHwnd(frame)->geometry().bottom() + 1, screenH - f.y);

    // The client fills the frame below the menu bar and heard its size.
    RECTL rc;
    ASSERT_TRUE(WinQueryWindowRect(client, &rc));
    EXPECT_EQ(rc.xRight, f.cx);
    EXPECT_LT(rc.yTop, f.cy);
    ASSERT_FALSE(g_client.sizes.empty());
    EXPECT_EQ(g_client.sizes.back(), std::make_pair(rc.xRight, rc.yTop));

    // A list box at the bottom, 28 pixels lower than the client; a mark
    // 10 pixels above the bottom edge.
    g_client.list = WinCreateWindow(client, WC_LISTBOX, "", WS_VISIBLE | WS_TABSTOP | LS_NOADJUSTPOS, 0, 0,
                                    rc.xRight, rc.yTop - 28, client, HWND_TOP, ID_LIST, nullptr, nullptr);
    g_client.mark = WinCreateWindow(client, WC_STATIC, "x", WS_VISIBLE | SS_TEXT, 8, 10, 20, 10, client, HWND_TOP,
                                    ID_MARK, nullptr, nullptr);
    ASSERT_NE(g_client.list, 0u);
    EXPECT_EQ(PmWidgetFromHwnd(g_client.list)->y(), 28);
    EXPECT_EQ(PmWidgetFromHwnd(g_client.mark)->y(), rc.yTop - 10 - 10);

    // The frame grows upwards by 50: the client hears its new size, the list
    // follows through the procedure, the mark keeps its distance from the bottom.
    ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, 0, 0, f.cx, f.cy + 50, SWP_SIZE));
    EXPECT_EQ(PosOf(frame).y, f.y);
    EXPECT_EQ(PosOf(frame).cy, f.cy + 50);
    EXPECT_EQ(g_client.sizes.back(), std::make_pair(rc.xRight, rc.yTop + 50));
    const SWP l = PosOf(g_client.list);
    EXPECT_EQ(l.y, 0);
    EXPECT_EQ(l.cy, rc.yTop + 50 - 28);
    EXPECT_EQ(PmWidgetFromHwnd(g_client.list)->y(), 28);
    const SWP m = PosOf(g_client.mark);
    EXPECT_EQ(m.x, 8);
    EXPECT_EQ(m.y, 10);

    // Dialog units: a quarter of the dialog font's average width, an eighth of its height.
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, frame, WinDefDlgProc, 0, ID_NOTICE, nullptr);
    ASSERT_NE(dlg, 0u);
    HPS hps = WinGetPS(dlg);
    FONTMETRICS fm;
    ASSERT_TRUE(GpiQueryFontMetrics(hps, sizeof fm, &fm));
    WinReleasePS(hps);
    const LONG dw = fm.lAveCharWidth, dh = fm.lMaxBaselineExt;
    const SWP d = PosOf(dlg);
    EXPECT_EQ(d.x, 20 * dw / 4);
    EXPECT_EQ(d.y, 30 * dh / 8);
    EXPECT_EQ(d.cx, 220 * dw / 4);
    EXPECT_EQ(d.cy, 90 * dh / 8);
    const SWP q = PosOf(WinWindowFromID(dlg, ID_QUEUE));
    EXPECT_EQ(q.x, 80 * dw / 4);
    EXPECT_EQ(q.y, 70 * dh / 8);
    EXPECT_EQ(q.cx, 60 * dw / 4);
    POINTL pts[1] = {{80, 70}};
    ASSERT_TRUE(WinMapDlgPoints(dlg, pts, 1, TRUE));
    EXPECT_EQ(pts[0].x, q.x);
    EXPECT_EQ(pts[0].y, q.y);
    WinDestroyWindow(dlg);

    // The screen is what the programs centre on.
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), QGuiApplication::primaryScreen()->geometry().width());
}

TEST_F(Frame, ListBoxLinesSelectionAndMonospacedFont) {
    RECTL rc;
    WinQueryWindowRect(client, &rc);
    g_client.list = WinCreateWindow(client, WC_LISTBOX, "", WS_VISIBLE | WS_TABSTOP | LS_NOADJUSTPOS, 0, 0,
                                    rc.xRight, rc.yTop - 28, client, HWND_TOP, ID_LIST, nullptr, nullptr);
    const HWND lb = g_client.list;
    const char font[] = "10.System Monospaced";
    ASSERT_TRUE(WinSetPresParam(lb, PP_FONTNAMESIZE, sizeof font, const_cast<char*>(font)));
    const QFont f = PmWidgetFromHwnd(lb)->font();
    EXPECT_TRUE(QFontInfo(f).fixedPitch());
    EXPECT_EQ(f.pointSize(), 10);

    WinEnableWindowUpdate(lb, FALSE);
    for (const char* line : {"QUEUE-1                   Active", "1   JOB-A", "QUEUE-2                   Holding"})
        WinSendMsg(lb, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP(line));
    WinEnableWindowUpdate(lb, TRUE);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(lb, LM_QUERYITEMCOUNT, nullptr, nullptr)), 3);
    char buf[64];
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(lb, LM_QUERYITEMTEXT, MPFROM2SHORT(1, sizeof buf), buf)), 9);
    EXPECT_STREQ(buf, "1   JOB-A");

    // No selection yet; selecting tells the owner, who reads the index.
    EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(
                  WinSendMsg(lb, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(LIT_FIRST)), nullptr))),
              LIT_NONE);
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE))));
    ASSERT_EQ(g_client.selections.size(), 1u);
    EXPECT_EQ(g_client.selections[0], 1);
    // A click by the user does the same.
    auto* view = static_cast<QListWidget*>(PmWidgetFromHwnd(lb));
    const QRect r2 = view->visualItemRect(view->item(2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r2.center());
    ASSERT_EQ(g_client.selections.size(), 2u);
    EXPECT_EQ(g_client.selections[1], 2);
    // Deleting every line neither selects nor notifies.
    WinSendMsg(lb, LM_DELETEALL, nullptr, nullptr);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(lb, LM_QUERYITEMCOUNT, nullptr, nullptr)), 0);
    EXPECT_EQ(g_client.selections.size(), 2u);
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE))));

    // The client paints its heading through its procedure.
    PmTestRunUntil([] { return g_client.paints > 0; }, kWait);
    EXPECT_GT(g_client.paints, 0);
}

// ---- menus and accelerators ------------------------------------------------------------------

TEST_F(Frame, MenuAttributesAreFoundThroughSubmenusAndRuleTheCommands) {
    const HWND menu = WinWindowFromID(frame, FID_MENU);
    ASSERT_NE(menu, 0u);
    auto attr = [&](USHORT id, bool deep) {
        return SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(id, deep), MPFROMSHORT(MIA_DISABLED)));
    };
    auto set = [&](USHORT id, bool deep, USHORT value) {
        return LONGFROMMR(WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, deep), MPFROM2SHORT(MIA_DISABLED, value)));
    };
    struct Case {
        const char* name;
        USHORT id;
        bool deep, found;
    } cases[] = {
        {"a bar item", 1000, false, true},
        {"an item of a submenu, searched", 1050, true, true},
        {"an item of a submenu, not searched", 1050, false, false},
        {"an item two submenus down", 2550, true, true},
        {"no such item", 4711, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set(c.id, c.deep, MIA_DISABLED) != 0, c.found);
        EXPECT_EQ(attr(c.id, c.deep), c.found ? MIA_DISABLED : 0);
        EXPECT_EQ(set(c.id, c.deep, 0) != 0, c.found);
        EXPECT_EQ(attr(c.id, c.deep), 0);
    }

    // The toolkit's menu follows: the Queue menu disabled on the bar.
    QMenuBar* bar = static_cast<QMenuBar*>(PmWidgetFromHwnd(menu));
    ASSERT_TRUE(set(1000, true, MIA_DISABLED));
    QAction* queue = bar->actions().at(0);
    EXPECT_EQ(queue->text(), "&Queue");
    EXPECT_FALSE(queue->isEnabled());
    set(1000, true, 0);
    EXPECT_TRUE(queue->isEnabled());

    // Choosing an item posts its command to the client; so do accelerators,
    // except for a disabled item.
    QAction* hold = queue->menu()->actions().at(0);
    EXPECT_EQ(hold->text(), "&Hold queue");
    hold->trigger();
    QWidget* top = PmWidgetFromHwnd(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    QTest::keyClick(top, Qt::Key_F7);
    set(1050, true, MIA_DISABLED);
    QTest::keyClick(top, Qt::Key_F8);  // the disabled Hold queue: nothing
    // A command posted last shows that nothing came between.
    ASSERT_TRUE(WinPostMsg(frame, WM_COMMAND, MPFROMSHORT(4242), MPFROM2SHORT(CMDSRC_OTHER, FALSE)));
    PmTestRunUntil([] { return !g_client.commands.empty() && g_client.commands.back().first == 4242; }, kWait);
    ASSERT_EQ(g_client.commands.size(), 3u);
    EXPECT_EQ(g_client.commands[0], std::make_pair(USHORT(1050), CMDSRC_MENU));
    EXPECT_EQ(g_client.commands[1], std::make_pair(USHORT(CMD_FOCUS_LIST), CMDSRC_ACCELERATOR));
    // Strings come from the table by id, cut to the buffer.
    char s[8];
    EXPECT_EQ(WinLoadString(hab, 0, 11, sizeof s, s), 7);
    EXPECT_STREQ(s, "Zorquel");
    EXPECT_EQ(WinLoadString(hab, 0, 4711, sizeof s, s), 0);
}

// The action bar by keyboard: F10 or Alt alone highlights its first item
// without opening it; arrows move; Enter or Down opens; Esc closes the
// submenu, then leaves the bar and gives the keyboard back.
TEST_F(Frame, F10AndAltAloneReachTheActionBarAndEscLeavesIt) {
    QWidget* top = PmWidgetFromHwnd(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    auto* bar = static_cast<QMenuBar*>(PmWidgetFromHwnd(WinWindowFromID(frame, FID_MENU)));
    const HWND list = WinCreateWindow(client, WC_LISTBOX, "", WS_VISIBLE | WS_TABSTOP, 0, 0, 100, 50, client,
                                      HWND_TOP, ID_LIST, nullptr, nullptr);
    QWidget* listWidget = PmWidgetFromHwnd(list);
    auto open = [&]() -> std::string {
        QWidget* popup = QApplication::activePopupWidget();
        auto* menu = qobject_cast<QMenu*>(popup);
        return menu ? menu->title().toStdString() : "";
    };
    auto highlighted = [&]() -> std::string {
        return bar->activeAction() ? bar->activeAction()->text().toStdString() : "";
    };
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QWidget* to = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
        QTest::keyClick(to ? to : top, key, mods);
    };
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::string highlighted, open;
        bool listHasFocus;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"F10, arrows, Down opens, Esc twice",
         {{Qt::Key_F10, {}, "&Queue", "", false},
          {Qt::Key_Right, {}, "&Job", "", false},
          {Qt::Key_Down, {}, "&Job", "&Job", false},
          {Qt::Key_Escape, {}, "&Job", "", false},
          {Qt::Key_Escape, {}, "", "", true}}},
        {"Alt alone, Left wraps round, Enter opens, Esc twice",
         {{Qt::Key_Alt, Qt::AltModifier, "&Queue", "", false},
          {Qt::Key_Left, {}, "&Help", "", false},
          {Qt::Key_Return, {}, "&Help", "&Help", false},
          {Qt::Key_Escape, {}, "&Help", "", false},
          {Qt::Key_Escape, {}, "", "", true}}},
        {"F10 again leaves the bar", {{Qt::Key_F10, {}, "&Queue", "", false}, {Qt::Key_F10, {}, "", "", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listWidget->setFocus();
        ASSERT_TRUE(PmTestRunUntil([&] { return listWidget->hasFocus(); }, kWait));
        for (const Step& st : c.steps) {
            SCOPED_TRACE(QKeySequence(st.key).toString().toStdString());
            press(st.key, st.mods);
            EXPECT_TRUE(PmTestRunUntil([&] { return open() == st.open; }, kWait)) << open();
            EXPECT_EQ(highlighted(), st.highlighted);
            EXPECT_EQ(listWidget->hasFocus(), st.listHasFocus);
        }
    }
    // Nothing was chosen on the way: a command posted last is the only one.
    ASSERT_TRUE(WinPostMsg(frame, WM_COMMAND, MPFROMSHORT(4242), MPFROM2SHORT(CMDSRC_OTHER, FALSE)));
    PmTestRunUntil([] { return !g_client.commands.empty(); }, kWait);
    EXPECT_EQ(g_client.commands, (std::vector<std::pair<USHORT, USHORT>>{{4242, CMDSRC_OTHER}}));

    // An item chosen by keys ends the bar's turn: the keyboard is back where
    // it was, so the next F10 reaches the bar again instead of leaving it.
    g_client.commands.clear();
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    listWidget->setFocus();
    ASSERT_TRUE(PmTestRunUntil([&] { return listWidget->hasFocus(); }, kWait));
    for (Qt::Key key : {Qt::Key_F10, Qt::Key_Right, Qt::Key_Down}) press(key);
    ASSERT_TRUE(PmTestRunUntil([&] { return open() == "&Job"; }, kWait));
    press(Qt::Key_Return);
    ASSERT_TRUE(PmTestRunUntil([] { return !g_client.commands.empty(); }, kWait));
    EXPECT_EQ(g_client.commands.front().second, CMDSRC_MENU);
    // The window's keyboard is the list's again (this platform leaves no
    // window active once a menu closes; a desktop activates it again).
    EXPECT_TRUE(PmTestRunUntil([&] { return top->focusWidget() == listWidget; }, kWait));
    EXPECT_EQ(highlighted(), "");
}

// Keys typed ahead after a key that opens a dialog belong to the dialog:
// the command of the chosen item runs before them, so that none of them
// reaches the main window (its menus, its accelerators) behind the dialog.
TEST_F(Frame, KeysTypedAfterAMenuKeyThatOpensADialogNeverReachTheMainWindow) {
    QWidget* top = PmWidgetFromHwnd(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    g_client.list = WinCreateWindow(client, WC_LISTBOX, "", WS_VISIBLE | WS_TABSTOP, 0, 0, 100, 50, client,
                                    HWND_TOP, ID_LIST, nullptr, nullptr);
    QWidget* listWidget = PmWidgetFromHwnd(g_client.list);
    listWidget->setFocus();
    ASSERT_TRUE(PmTestRunUntil([&] { return listWidget->hasFocus(); }, kWait));
    g_client.dialogFor = 2150;
    // The user answers the dialog as soon as it shows.
    int dialogs = 0;
    std::vector<std::string> menusOpen;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* d = QApplication::activeModalWidget();
        if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget()); m && d)
            menusOpen.push_back(m->title().toStdString());
        if (d && d->isVisible()) {
            ++dialogs;
            WinDismissDlg(PmHwndFromWidget(d), 1);
        }
    });
    user.start(5);
    // Job > Hold job opens the dialog; Queue > Hold queue is typed at once
    // after it, before the command posted has been taken.
    auto type = [&](Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QWidget* to = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
        QTest::keyClick(to ? to : top, key, mods);
    };
    type(Qt::Key_J, Qt::AltModifier);
    type(Qt::Key_H);
    type(Qt::Key_Q, Qt::AltModifier);
    type(Qt::Key_H);
    ASSERT_TRUE(PmTestRunUntil([&] { return dialogs > 0; }, kWait)) << "no dialog opened";
    // Anything else typed has had its chance to arrive.
    ASSERT_TRUE(WinPostMsg(frame, WM_COMMAND, MPFROMSHORT(4242), MPFROM2SHORT(CMDSRC_OTHER, FALSE)));
    ASSERT_TRUE(PmTestRunUntil([] { return !g_client.commands.empty() && g_client.commands.back().first == 4242; }, kWait));
    user.stop();
    g_client.dialogFor = 0;
    EXPECT_EQ(g_client.commands.front(), (std::pair<USHORT, USHORT>{2150, CMDSRC_MENU}));
    // The user answered the dialog at once, so keys still to come may reach
    // the main window after it; none ran behind the open dialog.
    EXPECT_EQ(g_client.whileDialogOpen, std::vector<USHORT>{}) << "a command ran behind the dialog";
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(menusOpen, std::vector<std::string>{}) << "a menu of the main window opened behind the dialog";
}

// A dismissed dialog or message box gives the keyboard back to the window
// that had it, else to its owner.
TEST_F(Frame, TheFocusGoesBackWhenADialogOrMessageBoxEnds) {
    QWidget* top = PmWidgetFromHwnd(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    const HWND list = WinCreateWindow(client, WC_LISTBOX, "", WS_VISIBLE | WS_TABSTOP, 0, 0, 100, 50, client,
                                      HWND_TOP, ID_LIST, nullptr, nullptr);
    QWidget* listWidget = PmWidgetFromHwnd(list);
    // The box or dialog is ended from inside its loop, once it has the keyboard.
    auto endWhenActive = [](std::function<void(QWidget*)> end) {
        QTimer::singleShot(0, [end] {
            QWidget* modal = nullptr;
            PmTestRunUntil([&] {
                modal = QApplication::activeModalWidget();
                return modal && modal->isActiveWindow();
            }, kWait);
            if (modal) end(modal);
        });
    };
    struct Case {
        const char* name;
        QWidget* focusBefore;  // nullptr: none in the program
        std::function<void()> run;
        QWidget* focusAfter;
    } cases[] = {
        {"a dialog, back to the list that had the focus", listWidget,
         [&] {
             endWhenActive([](QWidget* d) { WinDismissDlg(PmHwndFromWidget(d), 1); });
             EXPECT_EQ(WinDlgBox(HWND_DESKTOP, client, WinDefDlgProc, 0, ID_NOTICE, nullptr), 1u);
         },
         listWidget},
        {"a message box, back to the list", listWidget,
         [&] {
             endWhenActive([](QWidget* b) { QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : b, Qt::Key_Return); });
             EXPECT_EQ(WinMessageBox(HWND_DESKTOP, client, "Close?", "Zorquel", 116, MB_YESNO), MBID_YES);
         },
         listWidget},
        {"a dialog opened when no window had the focus: its owner gets it", nullptr,
         [&] {
             endWhenActive([](QWidget* d) { WinDismissDlg(PmHwndFromWidget(d), 1); });
             WinDlgBox(HWND_DESKTOP, client, WinDefDlgProc, 0, ID_NOTICE, nullptr);
         },
         PmWidgetFromHwnd(client)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.focusBefore) {
            c.focusBefore->setFocus();
        } else if (QApplication::focusWidget()) {
            QApplication::focusWidget()->clearFocus();
        }
        c.run();
        EXPECT_TRUE(PmTestRunUntil([&] { return QApplication::focusWidget() == c.focusAfter; }, kWait))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
        EXPECT_TRUE(top->isActiveWindow());
    }
}

// Every dialog and message box blocks its owner from the moment it shows:
// also a template shown by its own WS_VISIBLE before its loop runs.
TEST_F(Frame, DialogsAndBoxesAreModalFromTheMomentTheyShow) {
    QWidget* top = PmWidgetFromHwnd(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    // Inside the loop, once the window shows: is it the modal one, and
    // is the owner's window blocked? Then it is ended.
    auto checkInside = [&](std::function<void(QWidget*)> end) {
        QTimer::singleShot(0, [&, end] {
            QWidget* shown = nullptr;
            PmTestRunUntil([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w != top && w->isVisible()) shown = w;
                return shown != nullptr;
            }, kWait);
            EXPECT_NE(shown, nullptr);
            if (!shown) return;
            EXPECT_EQ(QApplication::activeModalWidget(), shown) << "not modal";
            EXPECT_NE(shown->windowModality(), Qt::NonModal);
            end(shown);
        });
    };
    struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"a template with WS_VISIBLE through WinDlgBox",
         [&] {
             checkInside([](QWidget* d) { WinDismissDlg(PmHwndFromWidget(d), 1); });
             EXPECT_EQ(WinDlgBox(HWND_DESKTOP, frame, WinDefDlgProc, 0, ID_SHOWN, nullptr), 1u);
         }},
        {"loaded and shown modeless, then run modally",
         [&] {
             const HWND d = WinLoadDlg(HWND_DESKTOP, frame, WinDefDlgProc, 0, ID_SHOWN, nullptr);
             ASSERT_NE(d, 0u);
             EXPECT_EQ(PmWidgetFromHwnd(d)->windowModality(), Qt::NonModal);
             checkInside([](QWidget* w) { WinDismissDlg(PmHwndFromWidget(w), 1); });
             EXPECT_EQ(WinProcessDlg(d), 1u);
             WinDestroyWindow(d);
         }},
        {"a message box",
         [&] {
             checkInside([](QWidget* b) { static_cast<QDialog*>(b)->done(MBID_NO); });
             EXPECT_EQ(WinMessageBox(HWND_DESKTOP, client, "Close?", "Zorquel", 116, MB_YESNO), MBID_NO);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// The modal dialog on show, once there is one (nullptr when none comes).
QDialog* ShownModalDialog() {
    QDialog* box = nullptr;
    PmTestRunUntil([&] {
        box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        return box && box->isVisible();
    }, kWait);
    return box;
}

// Counts the times the toolkit gives a window the keyboard.
struct FocusSeen : QObject {
    explicit FocusSeen(QWindow* w) : window(w) { w->installEventFilter(this); }
    ~FocusSeen() override { window->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusIn) ++count;
        return false;
    }
    QWindow* window;
    int count = 0;
};

// A notice opened over a message box, from inside the box's loop, as a job's
// end is announced: it is the newest window, modal, with the keyboard; the
// box's answer is given back at once, not when the notice closes; the notice
// goes once dismissed.
TEST_F(Frame, ANoticeOverAMessageBoxHoldsNothingBack) {
    QWidget* top = PmWidgetFromHwnd(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    HWND notice = 0;
    bool openWhenAnswered = false;
    QTimer::singleShot(0, [&] {
        QDialog* box = ShownModalDialog();
        ASSERT_NE(box, nullptr);
        notice = PmOpenDlg(HWND_DESKTOP, frame, WinDefDlgProc, 0, ID_NOTICE, nullptr);
        ASSERT_NE(notice, 0u) << "the call returns at once, the notice open";
        QWidget* n = PmWidgetFromHwnd(notice);
        EXPECT_TRUE(n->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), n) << "the newest window is the modal one";
        EXPECT_TRUE(PmTestRunUntil([&] { return n->isActiveWindow(); }, kWait)) << "the notice has the keyboard";
        // The box under it activated (a click on it under a window manager):
        // the box and the window behind it are blocked, so the keyboard goes
        // back to the notice.
        for (QWidget* under : {static_cast<QWidget*>(box), top}) {
            FocusSeen seen(under->windowHandle());
            under->activateWindow();
            EXPECT_TRUE(PmTestRunUntil([&] { return seen.count > 0 && n->isActiveWindow(); }, kWait))
                << "the keyboard stayed on " << qPrintable(under->windowTitle()) << " (activated: " << seen.count << ")";
        }
        box->done(MBID_YES);
    });
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, client, "Are you sure you wish to cancel this job?", "Zorquel", 116,
                            MB_YESNO),
              MBID_YES);
    ASSERT_NE(notice, 0u);
    openWhenAnswered = WinIsWindowVisible(notice);
    EXPECT_TRUE(openWhenAnswered) << "the box's answer waited for the notice";
    WinPostMsg(notice, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    EXPECT_TRUE(PmTestRunUntil([&] { return !WinIsWindow(hab, notice); }, kWait)) << "the notice stays";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Message boxes are of one size (nothing to maximise), wide enough for their
// whole title in a bold face beside a window manager's buttons; dialogs offer
// no minimise or maximise button.
TEST_F(Frame, MessageBoxesFitTheirTitleAndDialogsHaveNoMinMax) {
    QWidget* top = PmWidgetFromHwnd(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    QTimer::singleShot(0, [&] {
        QDialog* box = ShownModalDialog();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->minimumSize(), box->maximumSize()) << "a box that can be resized";
        QFont bold = box->font();
        bold.setBold(true);
        const QFontMetrics fm(bold);
        // The title beside an icon and three or four buttons, each about
        // as wide as the bar is high.
        EXPECT_GE(box->width(), fm.horizontalAdvance(box->windowTitle()) + 6 * fm.height()) << "a title cut short";
        EXPECT_FALSE(box->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        box->done(MBID_OK);
    });
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, client, "x", "Zorquel Job Submission/Update/Requeue", 1, MB_OK), MBID_OK);

    const HWND d = WinLoadDlg(HWND_DESKTOP, frame, WinDefDlgProc, 0, ID_SHOWN, nullptr);
    ASSERT_NE(d, 0u);
    QWidget* dw = PmWidgetFromHwnd(d);
    EXPECT_FALSE(dw->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(dw->minimumSize(), dw->maximumSize());
    WinDestroyWindow(d);
}

// The action bar item that has the keyboard is drawn highlighted, not only
// once its submenu opens.
TEST_F(Frame, TheActionBarItemWithTheKeyboardIsDrawnHighlighted) {
    QWidget* top = PmWidgetFromHwnd(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    auto* bar = static_cast<QMenuBar*>(PmWidgetFromHwnd(WinWindowFromID(frame, FID_MENU)));
    QAction* first = bar->actions().front();
    const QRect item = bar->actionGeometry(first);
    auto picture = [&] { return bar->grab(item).toImage(); };
    const QImage plain = picture();
    PmWidgetFromHwnd(client)->setFocus();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : top, Qt::Key_F10);
    ASSERT_TRUE(PmTestRunUntil([&] { return bar->hasFocus() && bar->activeAction() == first; }, kWait));
    EXPECT_NE(picture(), plain) << "the item with the keyboard looks as it did";
    QTest::keyClick(bar, Qt::Key_Escape);
    ASSERT_TRUE(PmTestRunUntil([&] { return !bar->hasFocus(); }, kWait));
    EXPECT_EQ(picture(), plain) << "still highlighted after leaving the bar";
}

// ---- help ------------------------------------------------------------------------------------

MRESULT HelpClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == HM_QUERY_KEYS_HELP) return MRFROMSHORT(999);
    return ClientProc(hwnd, msg, mp1, mp2);
}

MRESULT HelpButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_INITDLG) {
        WinPostMsg(WinWindowFromID(hwnd, ID_HELP_BUTTON), BM_CLICK, nullptr, nullptr);
        return MRFROMLONG(FALSE);
    }
    if (msg == WM_HELP) {
        WinDefDlgProc(hwnd, msg, mp1, mp2);
        WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr);
        return nullptr;
    }
    if (msg == WM_CLOSE) {
        WinDismissDlg(hwnd, 0);
        return nullptr;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

TEST_F(Frame, HelpPanelsByIdThroughTheHelpTable) {
    WinSubclassWindow(client, HelpClientProc);
    char title[] = "ZORQUEL", library[] = "TEST.HLP", missing[] = "MISSING.HLP";
    HELPINIT hi{};
    hi.cb = sizeof hi;
    hi.phtHelpTable = PHELPTABLE_FROMID(1);
    hi.pszHelpWindowTitle = title;
    hi.fShowPanelId = CMIC_HIDE_PANEL_ID;
    hi.pszHelpLibraryName = missing;
    HWND gone = WinCreateHelpInstance(hab, &hi);
    EXPECT_NE(hi.ulReturnCode, 0u);  // no such library
    WinDestroyHelpInstance(gone);
    {
        // Looked for also in a current directory that was removed meanwhile.
        const std::filesystem::path here = std::filesystem::current_path();
        char removed[] = "/tmp/zq-cwd-XXXXXX";
        ASSERT_NE(mkdtemp(removed), nullptr);
        ASSERT_EQ(chdir(removed), 0);
        ASSERT_EQ(rmdir(removed), 0);
        gone = WinCreateHelpInstance(hab, &hi);
        EXPECT_NE(hi.ulReturnCode, 0u);
        WinDestroyHelpInstance(gone);
        ASSERT_EQ(chdir(here.c_str()), 0);
    }

    PmRegisterHelpLibrary(library, kLibrary);
    hi.pszHelpLibraryName = library;
    const HWND help = WinCreateHelpInstance(hab, &hi);
    ASSERT_NE(help, 0u);
    ASSERT_EQ(hi.ulReturnCode, 0u);
    ASSERT_TRUE(WinAssociateHelpInstance(help, frame));
    EXPECT_EQ(PmQueryHelpPanel(help), 0u);
    EXPECT_EQ(PmQueryHelpPanelText(help, 1), "The main window.\n\nIts second paragraph.");

    // Box 111 is shown and answered by keys; the others are answered at once.
    PmTestAnswerMessageBoxes([](const PMMSGBOXINFO& i) { return i.idWindow == 111 ? 0 : MBID_OK; });
    struct Case {
        const char* name;
        std::function<void()> ask;
        ULONG panel;
    } cases[] = {
        {"a panel by id", [&] { WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(1050), MPFROMSHORT(HM_RESOURCEID)); },
         1050},
        {"using help", [&] { WinSendMsg(help, HM_DISPLAY_HELP, nullptr, nullptr); }, PMHELP_PANEL_USINGHELP},
        {"extended help of the main window", [&] { WinSendMsg(help, HM_EXT_HELP, nullptr, nullptr); }, 1},
        {"keys help, as the client answers", [&] { WinSendMsg(help, HM_KEYS_HELP, nullptr, nullptr); }, 999},
        {"the index", [&] { WinSendMsg(help, HM_HELP_INDEX, nullptr, nullptr); }, PMHELP_PANEL_INDEX},
        {"a help menu item", [&] { WinSendMsg(frame, WM_HELP, MPFROMSHORT(SC_HELPINDEX), MPFROM2SHORT(CMDSRC_MENU, 0)); },
         PMHELP_PANEL_INDEX},
        {"a menu item through the subtable", [&] { WinSendMsg(frame, WM_HELP, MPFROMSHORT(1050), nullptr); }, 1050},
        {"the Help button of a dialog", [&] {
             WinDlgBox(HWND_DESKTOP, frame, HelpButtonProc, 0, ID_NOTICE, nullptr);
         }, 101},
        {"F1 in a message box with a Help button", [&] {
             QTimer::singleShot(0, [&] {
                 QWidget* box = nullptr;
                 PmTestRunUntil([&] {
                     box = QApplication::activeModalWidget();
                     return box && box->isActiveWindow();
                 }, kWait);
                 if (!box) return;
                 QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_F1);
                 PmTestRunUntil([&] { return PmQueryHelpPanel(help) != 0; }, kWait);
                 if (auto* d = qobject_cast<QDialog*>(box)) d->done(MBID_CANCEL);
             });
             EXPECT_EQ(WinMessageBox(HWND_DESKTOP, client, "Answer OK to cancel every job.", "Zorquel", 111,
                                     MB_OKCANCEL | MB_HELP),
                       MBID_CANCEL);
         }, 111},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinSendMsg(help, HM_DISMISS_WINDOW, nullptr, nullptr);
        EXPECT_EQ(PmQueryHelpPanel(help), 0u);
        c.ask();
        PmTestRunUntil([&] { return PmQueryHelpPanel(help) == c.panel; }, kWait);
        EXPECT_EQ(PmQueryHelpPanel(help), c.panel);
    }
    // Esc closes the panel and the keyboard goes back where it was.
    {
        WinSendMsg(help, HM_DISMISS_WINDOW, nullptr, nullptr);
        QWidget* top = PmWidgetFromHwnd(frame);
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
        const HWND list = WinCreateWindow(client, WC_LISTBOX, "", WS_VISIBLE | WS_TABSTOP, 0, 0, 100, 50, client,
                                          HWND_TOP, ID_LIST, nullptr, nullptr);
        QWidget* listWidget = PmWidgetFromHwnd(list);
        listWidget->setFocus();
        ASSERT_TRUE(PmTestRunUntil([&] { return QApplication::focusWidget() == listWidget; }, kWait));
        WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(1050), MPFROMSHORT(HM_RESOURCEID));
        QWidget* panel = nullptr;
        ASSERT_TRUE(PmTestRunUntil([&] {
            panel = QApplication::activeWindow();
            return panel && panel != top;
        }, kWait)) << "the panel never had the keyboard";
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : panel, Qt::Key_Escape);
        EXPECT_EQ(PmQueryHelpPanel(help), 0u);
        EXPECT_TRUE(PmTestRunUntil([&] { return QApplication::focusWidget() == listWidget; }, kWait))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
        WinDestroyWindow(list);
    }

    // A panel the library lacks: the client hears HM_ERROR.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(4711), MPFROMSHORT(HM_RESOURCEID))),
              HMERR_PANEL_NOT_FOUND);

    // A destroyed instance is gone: the frame has none, its handle answers nothing.
    EXPECT_TRUE(WinDestroyHelpInstance(help));
    EXPECT_EQ(WinQueryHelpInstance(frame), 0u);
    EXPECT_FALSE(WinDestroyHelpInstance(help));
    EXPECT_EQ(PmQueryHelpPanel(help), 0u);
}

}  // namespace
