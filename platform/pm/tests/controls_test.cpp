// The dialog controls driven through their messages and through real key
// presses and clicks on the offscreen platform: check boxes and radio buttons,
// combination boxes, multiple-selection lists, multi-line edits, entry-field
// focus and selection, enabling, a dialog's action bar and the dialog
// manager's keys. The dialog procedure writes down every notice it hears, in
// order.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pm.h"
#include "pm/pmqt.h"
#include "session.h"

namespace {

constexpr ULONG kWait = 30000;  // ms for anything that must happen

// Declared as USHORT because the ids travel in the low word of mp1 and are compared there. ID_OPT1
// to ID_OPT4 must stay consecutive: ControlsProc loops over the range to move the check, and the
// tests write 102 and 103 as plain numbers.
enum : USHORT {
    ID_DLG = 500,
    ID_NAME = 279,
    ID_DATE = 266,
    ID_QUEUE = 264,
    ID_SINGLE = 262,
    ID_RECUR = 263,
    ID_AUTOCHECK = 258,
    ID_MANUALCHECK = 259,
    ID_PERIODS = 268,
    ID_OPT1 = 101,  // manual radio buttons 101-104, one group
    ID_OPT4 = 104,
    ID_LOG = 300,
    ID_TYPED = 301,
    ID_MENU = 6000,
    ID_COPY = 6100,
};

// Short forms for the template below. GRP starts a group, which runs on over the following
// controls until the next one that has GRP.
constexpr ULONG VIS = WS_VISIBLE, TAB = WS_TABSTOP, GRP = WS_GROUP;

// Goes into the session as a template argument. The order of the controls is itself under test: it
// gives the Tab order and the two radio groups, Single and Recurring, and 101 to 104. ID_TYPED has
// no TAB, so the Tab key passes it by. Positions are in dialog units counted from the bottom left,
// so the entry fields at y 200 stand above the buttons at y 8.
const PMRESOURCES& Resources() {
    // A function static is built at the first call and lives to the end of the program, so the
    // returned reference stays good across all tests.
    static const PMRESOURCES res{
        {{ID_MENU, {{"~Copy", ID_COPY}}}},
        {},
        {},
        {{"Controls", ID_DLG, 10, 10, 300, 225, FS_DLGBORDER, FCF_TITLEBAR | FCF_SYSMENU, "",
          {
              {"", ID_NAME, 10, 200, 100, 10, WC_ENTRYFIELD, ES_MARGIN | TAB | VIS},
              {"", ID_DATE, 120, 200, 60, 10, WC_ENTRYFIELD, ES_MARGIN | TAB | VIS},
              {"", ID_QUEUE, 10, 150, 80, 45, WC_COMBOBOX, CBS_DROPDOWNLIST | GRP | TAB | VIS},
              {"~Single", ID_SINGLE, 120, 180, 80, 10, WC_BUTTON, BS_AUTORADIOBUTTON | GRP | TAB | VIS},
              {"~Recurring", ID_RECUR, 120, 168, 80, 10, WC_BUTTON, BS_AUTORADIOBUTTON | VIS},
              {"Auto", ID_AUTOCHECK, 210, 180, 70, 10, WC_BUTTON, BS_AUTOCHECKBOX | GRP | TAB | VIS},
              {"Manual", ID_MANUALCHECK, 210, 168, 70, 10, WC_BUTTON, BS_CHECKBOX | TAB | VIS},
              {"", ID_PERIODS, 10, 90, 80, 50, WC_LISTBOX, LS_MULTIPLESEL | GRP | TAB | VIS},
              {" One", 101, 120, 150, 80, 10, WC_BUTTON, BS_RADIOBUTTON | GRP | TAB | VIS},
              {" Two", 102, 120, 138, 80, 10, WC_BUTTON, BS_RADIOBUTTON | VIS},
              {" Three", 103, 120, 126, 80, 10, WC_BUTTON, BS_RADIOBUTTON | VIS},
              {" Four", 104, 120, 114, 80, 10, WC_BUTTON, BS_RADIOBUTTON | VIS},
              {"", ID_LOG, 100, 40, 190, 65, WC_MLE, MLS_BORDER | MLS_VSCROLL | MLS_HSCROLL | MLS_READONLY | GRP | TAB | VIS},
              {"", ID_TYPED, 210, 120, 80, 40, WC_COMBOBOX, CBS_DROPDOWN | GRP | VIS},
              {"Ok", DID_OK, 10, 8, 40, 14, WC_BUTTON, BS_PUSHBUTTON | BS_DEFAULT | GRP | TAB | VIS},
              {"Cancel", DID_CANCEL, 60, 8, 40, 14, WC_BUTTON, BS_PUSHBUTTON | TAB | VIS},
          }}},
        {},
        {},
        {},
    };
    return res;
}

// What the procedure heard, in order: "ctl <id> <code>" (a button's notice
// with "=<check state>" at that moment) and "cmd <id> <source>".
struct Heard {
    // Kept in a global because the window procedure is a plain function that cannot see the
    // fixture. Tests clear it just before the step they measure.
    std::vector<std::string> notices;
    ULONG disableAtInit = 0;  // a control WM_INITDLG disables
} g;

// The state is read at the moment of the call. The result has the form of the third argument of
// Ctl, so "=1" can be compared directly.
std::string Check(HWND dlg, USHORT id) {
    return "=" + std::to_string(WinQueryButtonCheckstate(dlg, id));
}

// Each notice is written down before the procedure acts on it, so the recorded check state is the
// one from before the program's own change. With 102 checked, a click on 104 is heard as "=0", and
// 104 is checked only after that. The action bar test also uses this procedure for the client of a
// frame.
MRESULT ControlsProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        // Done during WM_INITDLG so that the control is already disabled when the dialog picks its
        // first focus.
        if (g.disableAtInit) WinEnableControl(hwnd, g.disableAtInit, FALSE);
        // FALSE says the procedure has not set a focus of its own, which leaves the choice to the
        // dialog manager.
        return MRFROMLONG(FALSE);
    case WM_CONTROL: {
        const USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        std::string line = "ctl " + std::to_string(id) + " " + std::to_string(code);
        // Lists and entry fields have no check state, so their lines end after the code.
        const bool button = id == ID_SINGLE || id == ID_RECUR || id == ID_AUTOCHECK || id == ID_MANUALCHECK ||
                            (id >= ID_OPT1 && id <= ID_OPT4);
        if (button) line += Check(hwnd, id);
        // mp2 must carry the window of the control that mp1 names. EXPECT is used because an
        // ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(HWNDFROMMP(mp2), WinWindowFromID(hwnd, id));
        g.notices.push_back(line);
        // As a program does with manual radio buttons: the clicked one alone.
        if (id >= ID_OPT1 && id <= ID_OPT4 && code == BN_CLICKED)
            for (USHORT o = ID_OPT1; o <= ID_OPT4; ++o) WinCheckButton(hwnd, o, o == id);
        // As a date field does: its own limit and the whole text selected.
        if (id == ID_DATE && code == EN_SETFOCUS) {
            // The limit comes first, so the selection then covers the text already cut:
            // "2026121799" becomes "20261217", and the range 0 to 0xFFFF is read back as 0 to 8.
            WinSendDlgItemMsg(hwnd, ID_DATE, EM_SETTEXTLIMIT, MPFROMSHORT(8), nullptr);
            WinSendDlgItemMsg(hwnd, ID_DATE, EM_SETSEL, MPFROM2SHORT(0, 0xFFFF), nullptr);
        }
        return nullptr;
    }
    case WM_COMMAND:
        // Commands are answered here and not handed to WinDefDlgProc, which would dismiss the
        // dialog. So a test can press Ok or Cancel and go on with the same dialog.
        g.notices.push_back("cmd " + std::to_string(SHORT1FROMMP(mp1)) + " " + std::to_string(SHORT1FROMMP(mp2)));
        return nullptr;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// Builds an expected line in the form ControlsProc writes. Button notices need the check argument
// for an exact match; without it the result still serves as a prefix, as the double-click check
// uses it.
std::string Ctl(USHORT id, USHORT code, const char* check = "") {
    return "ctl " + std::to_string(id) + " " + std::to_string(code) + check;
}
std::string Cmd(USHORT id, USHORT src) { return "cmd " + std::to_string(id) + " " + std::to_string(src); }

using Notices = std::vector<std::string>;

// Only the notices of the given codes, for checks that ignore focus notices.
Notices Without(const Notices& all, std::initializer_list<std::string> dropped) {
    // Drops every line that begins with one of the given strings and keeps the rest in order.
    // "ctl" removes all control notices and leaves the commands, "ctl 266" removes whatever the
    // date field sent, and "ctl 266 4" removes one code of that field.
    Notices out;
    for (const std::string& n : all) {
        bool drop = false;
        // Searching backwards from position 0 can match only at the start, so a dropped string
        // found later in a line does not count.
        for (const std::string& d : dropped) drop = drop || n.rfind(d, 0) == 0;
        if (!drop) out.push_back(n);
    }
    return out;
}

// Gives each test a fresh notice log and a place for one dialog. Tests call Open themselves,
// because some need to set up the log or a disabled control first. Input goes to the Qt widgets
// and results are mostly read through PM calls, so the tests cover the way between the two.
class Controls : public pmtest::Session<Resources> {
protected:
    // 0 means no dialog. A test that destroys the dialog itself must set this back to 0, or
    // TearDown would destroy it a second time.
    HWND dlg = 0;
    // The widget behind dlg, of use only while that dialog exists.
    QWidget* top = nullptr;

    void SetUp() override {
        Session::SetUp();
        g = Heard{};
    }
    void TearDown() override {
        // The dialog goes before the session it was made in is taken down.
        if (dlg) WinDestroyWindow(dlg);
        Session::TearDown();
    }

    // Loads the dialog and shows it active, as WinProcessDlg would.
    void Open() {
        // WinLoadDlg returns without running a message loop of its own, which leaves the test free
        // to send input and look at the state in between.
        dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, ControlsProc, 0, ID_DLG, nullptr);
        ASSERT_NE(dlg, 0u);
        top = PmWidgetFromHwnd(dlg);
        top->show();
        top->activateWindow();
        // Qt gives a widget the keyboard focus only in the active window, so focus notices and key
        // tests depend on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    }
    HWND Item(USHORT id) { return WinWindowFromID(dlg, id); }
    QWidget* W(USHORT id) { return PmWidgetFromHwnd(Item(id)); }
    USHORT FocusId() { return WinQueryWindowID(WinQueryFocus(HWND_DESKTOP)); }
    MRESULT Send(USHORT id, ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr) {
        return WinSendDlgItemMsg(dlg, id, msg, mp1, mp2);
    }
    // Returns the first selected entry after the given one, or the first of all by default. The
    // result is cast to signed because LIT_NONE is -1, which would otherwise read as 65535.
    SHORT Selection(USHORT id, SHORT after = LIT_FIRST) {
        return static_cast<SHORT>(SHORT1FROMMR(Send(id, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(after)))));
    }
    // Clicks near the left edge because a Qt check box or radio button reacts on its indicator and
    // label, not on its whole width. The middle of a wide control with a short label could miss.
    void Click(USHORT id) { QTest::mouseClick(W(id), Qt::LeftButton, {}, QPoint(6, W(id)->height() / 2)); }
    // Posted notices (push buttons, menus) are in once a later post is.
    void Drain() {
        // 9999 belongs to no control or menu item, so this line cannot be mistaken for a real
        // command. Posted messages arrive in order, so once it is heard, the ones posted before it
        // have been heard too.
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(9999), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        ASSERT_TRUE(PmTestRunUntil([] { return !g.notices.empty() && g.notices.back() == "cmd 9999 0"; }, kWait));
        // The marker is taken off again, so expected lists need not mention it.
        g.notices.pop_back();
    }
};

// ---- check boxes and radio buttons ------------------------------------------------------

TEST_F(Controls, CheckBoxesAndRadioButtonsFollowTheirStylesAndGroups) {
    Open();
    EXPECT_NE(qobject_cast<QCheckBox*>(W(ID_AUTOCHECK)), nullptr);
    EXPECT_NE(qobject_cast<QRadioButton*>(W(ID_SINGLE)), nullptr);
    // The PM mnemonic mark "~" has become Qt's "&".
    EXPECT_EQ(qobject_cast<QRadioButton*>(W(ID_SINGLE))->text(), "&Single");
    g.notices.clear();

    // The program sets checks quietly and reads them back.
    EXPECT_EQ(WinCheckButton(dlg, ID_SINGLE, 1), 0);
    // WinCheckButton returns the state from before the call: 0 the first time, 1 now.
    EXPECT_EQ(WinCheckButton(dlg, ID_SINGLE, 1), 1);
    EXPECT_EQ(WinQueryButtonCheckstate(dlg, ID_SINGLE), 1);
    EXPECT_EQ(SHORT1FROMMR(Send(ID_RECUR, BM_QUERYCHECKINDEX)), 0);  // asked of any button of the group
    WinCheckButton(dlg, 102, 1);
    // The index counts from 0 at the start of the group, so 102 gives 1, whichever button of the
    // group is asked.
    EXPECT_EQ(SHORT1FROMMR(Send(104, BM_QUERYCHECKINDEX)), 1);
    // -1 comes back as an unsigned 16-bit value, hence the cast to SHORT.
    EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(Send(ID_AUTOCHECK, BM_QUERYCHECKINDEX))), -1);  // no radio buttons
    EXPECT_TRUE(g.notices.empty());

    // The cases run in order on one dialog, and each starts from the checks the one before left.
    // Moving or removing a case changes what the later ones must expect.
    struct Case {
        const char* name;
        std::function<void()> act;
        Notices heard;                           // the check state each notice saw
        std::vector<std::pair<USHORT, int>> checks;  // afterwards
    } cases[] = {
        {"a click on an automatic radio button moves the check within its group only",
         [&] { Click(ID_RECUR); }, {Ctl(ID_RECUR, BN_CLICKED, "=1")},
         {{ID_SINGLE, 0}, {ID_RECUR, 1}, {102, 1}}},
        {"BM_CLICK does as a click", [&] { Send(ID_SINGLE, BM_CLICK, MPFROMSHORT(TRUE)); },
         {Ctl(ID_SINGLE, BN_CLICKED, "=1")}, {{ID_SINGLE, 1}, {ID_RECUR, 0}}},
        {"an automatic check box turns over", [&] { Click(ID_AUTOCHECK); }, {Ctl(ID_AUTOCHECK, BN_CLICKED, "=1")},
         {{ID_AUTOCHECK, 1}}},
        {"and back, with the space bar", [&] { QTest::keyClick(W(ID_AUTOCHECK), Qt::Key_Space); },
         {Ctl(ID_AUTOCHECK, BN_CLICKED, "=0")}, {{ID_AUTOCHECK, 0}}},
        {"a manual check box only tells", [&] { Click(ID_MANUALCHECK); }, {Ctl(ID_MANUALCHECK, BN_CLICKED, "=0")},
         {{ID_MANUALCHECK, 0}}},
        {"a manual radio button only tells: the program moves the check", [&] { Click(104); },
         {Ctl(104, BN_CLICKED, "=0")}, {{102, 0}, {104, 1}, {ID_SINGLE, 1}}},
        {"a checked manual radio button clicked again stays checked", [&] { Click(104); },
         {Ctl(104, BN_CLICKED, "=1")}, {{104, 1}}},
        {"an arrow key moves to the next radio button of the group and clicks it",
         [&] {
             // Focus alone does not click a button, so the notice expected here comes from the
             // arrow key.
             W(ID_SINGLE)->setFocus();
             QTest::keyClick(W(ID_SINGLE), Qt::Key_Down);
         },
         {Ctl(ID_RECUR, BN_CLICKED, "=1")}, {{ID_SINGLE, 0}, {ID_RECUR, 1}}},
        {"and round from the last to the first", [&] { QTest::keyClick(W(ID_RECUR), Qt::Key_Down); },
         {Ctl(ID_SINGLE, BN_CLICKED, "=1")}, {{ID_SINGLE, 1}, {ID_RECUR, 0}}},
        {"up from the first of manual ones: the last, which stays checked",
         [&] {
             W(101)->setFocus();
             QTest::keyClick(W(101), Qt::Key_Up);
         },
         {Ctl(104, BN_CLICKED, "=1")}, {{101, 0}, {104, 1}}},
        {"down from there: the first, which the program checks", [&] { QTest::keyClick(W(104), Qt::Key_Down); },
         {Ctl(101, BN_CLICKED, "=0")}, {{101, 1}, {104, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.notices.clear();
        c.act();
        // Moving the focus to a button makes an entry field report its loss. Those lines are no
        // part of these cases and are left out by id. No Drain is needed, as button notices are
        // there when the click returns.
        EXPECT_EQ(Without(g.notices, {"ctl 266", "ctl 279"}), c.heard);
        for (auto [id, state] : c.checks) EXPECT_EQ(WinQueryButtonCheckstate(dlg, id), state) << id;
    }
    // The last arrow key took the focus along with the check, from 104 round to 101.
    EXPECT_EQ(FocusId(), 101);
    EXPECT_EQ(SHORT1FROMMR(Send(103, BM_QUERYCHECKINDEX)), 0);

    // A double click is told as such.
    g.notices.clear();
    // The simulated double click also sends an ordinary press and release, so plain click notices
    // may stand beside the double-click one. The check therefore looks for one matching line,
    // whatever its check state.
    QTest::mouseDClick(W(ID_AUTOCHECK), Qt::LeftButton, {}, QPoint(6, W(ID_AUTOCHECK)->height() / 2));
    EXPECT_TRUE(std::any_of(g.notices.begin(), g.notices.end(), [](const std::string& n) {
        return n.rfind(Ctl(ID_AUTOCHECK, BN_DBLCLICKED), 0) == 0;
    }));
}

// ---- combination boxes ----------------------------------------------------------------

TEST_F(Controls, CombinationBoxTellsSelectionAndConfirmationApart) {
    Open();
    auto* box = qobject_cast<QComboBox*>(W(ID_QUEUE));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isEditable());
    // Its area is the template's; the box shows at the top of it.
    SWP swp{};
    ASSERT_TRUE(WinQueryWindowPos(Item(ID_QUEUE), &swp));
    // The first point is the template's position and the second its size. Both can be mapped as
    // points because the change from dialog units to pixels is a plain scaling.
    POINTL pt[2] = {{10, 150}, {80, 45}};
    WinMapDlgPoints(dlg, pt, 2, TRUE);
    EXPECT_EQ(swp.y, pt[0].y);
    EXPECT_EQ(swp.cy, pt[1].y);
    // The template's height includes room for the dropped list; the closed widget takes up less of
    // it.
    EXPECT_LT(box->height(), swp.cy);
    g.notices.clear();
    // PM counts y upwards from the bottom and Qt downwards from the top. The top edge of the area
    // is at swp.y + swp.cy in PM, which is the dialog height less that sum in Qt.
    EXPECT_EQ(box->y(), top->height() - swp.y - swp.cy);

    // Filled by the program: no notices, no selection, an empty field.
    for (const char* q : {"QUEUE-1", "QUEUE-2", "QUEUE-3"})
        Send(ID_QUEUE, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP(q));
    EXPECT_EQ(SHORT1FROMMR(Send(ID_QUEUE, LM_QUERYITEMCOUNT)), 3);
    EXPECT_EQ(Selection(ID_QUEUE), LIT_NONE);
    EXPECT_EQ(WinQueryWindowTextLength(Item(ID_QUEUE)), 0);
    char buf[32];
    // mp1 holds the entry index and the buffer size. The result is the length without the closing
    // zero: 7 for "QUEUE-3".
    EXPECT_EQ(SHORT1FROMMR(Send(ID_QUEUE, LM_QUERYITEMTEXT, MPFROM2SHORT(2, sizeof buf), buf)), 7);
    EXPECT_STREQ(buf, "QUEUE-3");
    // With no option for case given, the search ignores it, so "queue-2" finds entry 1.
    EXPECT_EQ(SHORT1FROMMR(Send(ID_QUEUE, LM_SEARCHSTRING, MPFROM2SHORT(0, static_cast<USHORT>(LIT_FIRST)),
                                MPFROMP("queue-2"))),
              1);
    EXPECT_TRUE(g.notices.empty());

    box->setFocus();
    // The cases below compare the notices unfiltered, so the box must already have the focus
    // before the first one clears the log.
    ASSERT_TRUE(PmTestRunUntil([&] { return box->hasFocus(); }, kWait));
    QAbstractItemView* list = box->view();
    auto openList = [&] {
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        ASSERT_TRUE(PmTestRunUntil([&] { return list->isVisible(); }, kWait));
        EXPECT_TRUE(LONGFROMMR(Send(ID_QUEUE, CBM_ISLISTSHOWING)));
        // A move away from where the list opened lets its next click count.
        QTest::mouseMove(list->viewport(), QPoint(5, 2));
    };
    // The pointer is moved onto the entry before the click, as a user's would be. Row rectangles
    // are in the coordinates of the viewport, so the mouse events go there and not to the list
    // itself.
    auto clickEntry = [&](int row) {
        const QRect r = list->visualRect(list->model()->index(row, 0));
        QTest::mouseMove(list->viewport(), r.center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    };
    // Each case starts from the selection the one before left: the program selects 1, the arrow
    // moves to 2, the click goes to 0, and so on.
    struct Case {
        const char* name;
        std::function<void()> act;
        Notices heard;
        SHORT selected;
    } cases[] = {
        {"the program selects: a selection notice", [&] { Send(ID_QUEUE, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE)); },
         {Ctl(ID_QUEUE, CBN_LBSELECT)}, 1},
        {"the down arrow on the closed box: selected, not confirmed", [&] { QTest::keyClick(box, Qt::Key_Down); },
         {Ctl(ID_QUEUE, CBN_LBSELECT)}, 2},
        {"a click on an entry of the dropped list: selected and confirmed",
         [&] {
             openList();
             clickEntry(0);
         },
         {Ctl(ID_QUEUE, CBN_SHOWLIST), Ctl(ID_QUEUE, CBN_LBSELECT), Ctl(ID_QUEUE, CBN_ENTER)}, 0},
        {"a click on the entry already selected: confirmed again",
         [&] {
             openList();
             clickEntry(0);
         },
         {Ctl(ID_QUEUE, CBN_SHOWLIST), Ctl(ID_QUEUE, CBN_ENTER)}, 0},
        {"arrow and Enter in the dropped list: confirmed, no default button",
         [&] {
             openList();
             QTest::keyClick(list, Qt::Key_Down);
             QTest::keyClick(list, Qt::Key_Return);
             // A default button would post its command, which could arrive after the comparison.
             // Draining first makes a stray "cmd" line show up.
             Drain();
         },
         {Ctl(ID_QUEUE, CBN_SHOWLIST), Ctl(ID_QUEUE, CBN_LBSELECT), Ctl(ID_QUEUE, CBN_ENTER)}, 1},
        {"the list closed with Escape: nothing chosen, the next arrow key not confirmed",
         [&] {
             openList();
             QTest::keyClick(list, Qt::Key_Escape);
             // The list must be closed before the next key, which has to reach the closed box. Up
             // then moves from entry 1 to 0 with a selection notice and no CBN_ENTER.
             ASSERT_TRUE(PmTestRunUntil([&] { return !list->isVisible(); }, kWait));
             QTest::keyClick(box, Qt::Key_Up);
         },
         {Ctl(ID_QUEUE, CBN_SHOWLIST), Ctl(ID_QUEUE, CBN_LBSELECT)}, 0},
        {"Enter on the closed box confirms and belongs to the box: no default button",
         [&] {
             // Return is the main key and Enter the one on the keypad. Both must confirm, hence
             // two CBN_ENTER notices and no command.
             QTest::keyClick(box, Qt::Key_Return);
             QTest::keyClick(box, Qt::Key_Enter);
             Drain();
         },
         {Ctl(ID_QUEUE, CBN_ENTER), Ctl(ID_QUEUE, CBN_ENTER)}, 0},
        {"the program deselects", [&] { Send(ID_QUEUE, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_NONE))); },
         {Ctl(ID_QUEUE, CBN_LBSELECT)}, LIT_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.notices.clear();
        c.act();
        EXPECT_EQ(c.heard, g.notices);
        EXPECT_EQ(Selection(ID_QUEUE), c.selected);
        // The window text is the entry shown.
        char text[16] = {};
        WinQueryWindowText(Item(ID_QUEUE), sizeof text, text);
        // Entries are numbered from 0 and their names from 1, so selection 2 shows "QUEUE-3".
        // LIT_NONE is negative and stands for an empty field.
        EXPECT_EQ(std::string(text), c.selected < 0 ? "" : "QUEUE-" + std::to_string(c.selected + 1));
    }

    // Emptied by the program: quietly.
    Send(ID_QUEUE, LM_SELECTITEM, MPFROMSHORT(2), MPFROMLONG(TRUE));
    // Entry 2 was selected just before so that emptying the list has a selection to lose. That
    // selection's own notice is cleared here.
    g.notices.clear();
    EXPECT_TRUE(LONGFROMMR(Send(ID_QUEUE, LM_DELETEALL)));
    EXPECT_EQ(SHORT1FROMMR(Send(ID_QUEUE, LM_QUERYITEMCOUNT)), 0);
    EXPECT_EQ(Selection(ID_QUEUE), LIT_NONE);
    EXPECT_TRUE(g.notices.empty());
}

TEST_F(Controls, CombinationBoxWithAFieldToTypeIn) {
    Open();
    auto* box = qobject_cast<QComboBox*>(W(ID_TYPED));
    ASSERT_TRUE(box && box->isEditable());
    for (const char* q : {"C:\\", "D:\\"})
        Send(ID_TYPED, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_SORTASCENDING)), MPFROMP(q));
    WinSetWindowText(Item(ID_TYPED), "C:\\JOBS");
    // The text set equals neither entry, so it shows in the field without selecting anything.
    EXPECT_EQ(Selection(ID_TYPED), LIT_NONE);
    EXPECT_TRUE(LONGFROMMR(Send(ID_TYPED, EM_SETTEXTLIMIT, MPFROMSHORT(11))));
    box->lineEdit()->setFocus();
    // Cleared after the focus change, so only what the keys cause is counted.
    g.notices.clear();
    // "C:\JOBS" has 7 characters and the limit is 11, so 4 of the 8 typed ones fit and the field
    // ends as "C:\JOBS\RUN".
    QTest::keyClicks(box->lineEdit(), "\\RUN.CMD");  // cut at the limit
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    // Enter in the field belongs to the box. A command from the default button would be in the log
    // after this.
    Drain();
    char text[32] = {};
    WinQueryWindowText(Item(ID_TYPED), sizeof text, text);
    EXPECT_STREQ(text, "C:\\JOBS\\RUN");
    EXPECT_EQ(Without(g.notices, {Ctl(ID_TYPED, CBN_EFCHANGE)}),
              (Notices{Ctl(ID_TYPED, CBN_ENTER)}));
    // One change notice for each character taken in; the four refused ones send none.
    EXPECT_EQ(std::count(g.notices.begin(), g.notices.end(), Ctl(ID_TYPED, CBN_EFCHANGE)), 4);
}

// ---- multiple-selection list box ------------------------------------------------------

TEST_F(Controls, MultipleSelectionListKeepsEverySelectedEntry) {
    Open();
    for (const char* p : {"Every Day", "Every Other Day", "Sunday", "Monday", "Tuesday"})
        Send(ID_PERIODS, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP(p));
    // Walks the selection by asking for the next selected entry after the last one found, until
    // LIT_NONE. The result is in list order, whatever the order of selecting.
    auto selected = [&] {
        std::vector<SHORT> out;
        for (SHORT i = Selection(ID_PERIODS); i != LIT_NONE; i = Selection(ID_PERIODS, i)) out.push_back(i);
        return out;
    };
    EXPECT_EQ(selected(), std::vector<SHORT>{});
    // Selected in the order 3, 1 and read back as 1, 3: the second does not replace the first.
    for (SHORT i : {3, 1}) EXPECT_TRUE(LONGFROMMR(Send(ID_PERIODS, LM_SELECTITEM, MPFROMSHORT(i), MPFROMLONG(TRUE))));
    EXPECT_EQ(selected(), (std::vector<SHORT>{1, 3}));
    EXPECT_EQ(Selection(ID_PERIODS, 3), LIT_NONE);
    Send(ID_PERIODS, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(FALSE));
    EXPECT_EQ(selected(), (std::vector<SHORT>{3}));

    // Clicks add to the selection and take out of it.
    auto* view = qobject_cast<QListWidget*>(W(ID_PERIODS));
    auto click = [&](int row) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->item(row)).center());
    };
    g.notices.clear();
    // No modifier key is held, yet each click turns over its own entry alone. With 3 selected,
    // clicks on 0 and 4 give 0, 3, 4, and a click on 3 then takes it out.
    click(0);
    click(4);
    EXPECT_EQ(selected(), (std::vector<SHORT>{0, 3, 4}));
    click(3);
    EXPECT_EQ(selected(), (std::vector<SHORT>{0, 4}));
    // Three clicks, three notices: taking an entry out of the selection is told as well.
    EXPECT_EQ(std::count(g.notices.begin(), g.notices.end(), Ctl(ID_PERIODS, LN_SELECT)), 3);

    // LIT_NONE as the index clears all selected entries at once.
    Send(ID_PERIODS, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_NONE)), MPFROMLONG(FALSE));
    EXPECT_EQ(selected(), std::vector<SHORT>{});
}

// ---- multi-line edit ------------------------------------------------------------------

TEST_F(Controls, MultiLineEditImportsTextPieceByPiece) {
    Open();
    auto* mle = qobject_cast<QAbstractScrollArea*>(W(ID_LOG));
    ASSERT_NE(mle, nullptr);
    EXPECT_TRUE(LONGFROMMR(Send(ID_LOG, MLM_QUERYREADONLY)));
    EXPECT_EQ(mle->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(mle->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    const std::string line1 = "12-17-2026 09:30.00                ZORQUEL started.";
    // A piece must fit the 132-byte transfer buffer below. In the first case it is one byte longer
    // than the line, so the CR ends the first piece and its LF starts the second, and the two must
    // still give one line break.
    struct Case {
        const char* name;
        std::string bytes;
        size_t piece;  // bytes taken from the file at a time
        std::string shown;
    } cases[] = {
        {"CR LF lines, a pair split between two pieces", line1 + "\r\nQUEUE-1 12 JOB\r\n", line1.size() + 1,
         line1 + "\nQUEUE-1 12 JOB\n"},
        {"LF lines in 132-byte pieces, longer than one piece", std::string(200, 'a') + "\n" + std::string(70, 'b') + "\n",
         132, std::string(200, 'a') + "\n" + std::string(70, 'b') + "\n"},
        {"a lone CR, and the characters of the layer's set", "caf\xe9\rend", 3, "caf\xe9\nend"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinSetWindowText(Item(ID_LOG), "");
        char xfer[132];
        // Names the buffer that the imports below read from, so it has to come before them.
        ASSERT_TRUE(LONGFROMMR(Send(ID_LOG, MLM_SETIMPORTEXPORT, MPFROMP(xfer), MPFROMLONG(sizeof xfer))));
        IPT ipt = 0;
        for (size_t at = 0; at < c.bytes.size(); at += c.piece) {
            const size_t n = std::min(c.piece, c.bytes.size() - at);
            // Wipes what a longer earlier piece left behind, so the bytes after n are zeros.
            std::memset(xfer, 0, sizeof xfer);
            std::memcpy(xfer, c.bytes.data() + at, n);
            // The result counts the bytes taken from the file, so it is n even where a CR LF pair
            // shrinks to one character in the text.
            EXPECT_EQ(LONGFROMMR(Send(ID_LOG, MLM_IMPORT, MPFROMP(&ipt), MPFROMLONG(n))), n);
        }
        // The insertion point moves on with each import and counts characters as shown, with one
        // for a line break. In the third case 8 bytes in pieces of 3, 3 and 2 end at 8.
        EXPECT_EQ(ipt, static_cast<IPT>(c.shown.size()));
        char text[400] = {};
        WinQueryWindowText(Item(ID_LOG), sizeof text, text);
        EXPECT_EQ(std::string(text), c.shown);
        EXPECT_EQ(LONGFROMMR(Send(ID_LOG, MLM_QUERYTEXTLENGTH)), c.shown.size());
    }

    // A selection copied to the clipboard; read-only means no typing.
    Send(ID_LOG, MLM_SETSEL, MPFROMLONG(5), MPFROMLONG(2));
    // The text is still the last case's, "caf\xe9\nend". The selection was set with its anchor at
    // 5 and its cursor at 2, so the pair comes back in rising order while anchor and cursor each
    // keep their own end.
    EXPECT_EQ(LONGFROMMR(Send(ID_LOG, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MINMAXSEL))), MAKEULONG(2, 5));
    EXPECT_EQ(LONGFROMMR(Send(ID_LOG, MLM_QUERYSEL, MPFROMSHORT(MLFQS_ANCHORSEL))), 5u);
    EXPECT_EQ(LONGFROMMR(Send(ID_LOG, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL))), 2u);
    QApplication::clipboard()->clear();
    EXPECT_EQ(LONGFROMMR(Send(ID_LOG, MLM_COPY)), 3u);
    // Characters 2 to 4 are f, the accented e and the line break. The e is one byte in the layer's
    // set and a two-byte UTF-8 sequence in this literal, so the copy has to convert it.
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("f\xc3\xa9\n"));
    mle->setFocus();
    QTest::keyClicks(mle, "xy");
    // Still the 8 characters from before the keys.
    EXPECT_EQ(WinQueryWindowTextLength(Item(ID_LOG)), 8);
    // Writable again: typing replaces the selection.
    EXPECT_TRUE(LONGFROMMR(Send(ID_LOG, MLM_SETREADONLY, MPFROMLONG(FALSE))));
    EXPECT_FALSE(LONGFROMMR(Send(ID_LOG, MLM_QUERYREADONLY)));
    Send(ID_LOG, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(3));
    QTest::keyClicks(mle, "xy");
    char text[32] = {};
    WinQueryWindowText(Item(ID_LOG), sizeof text, text);
    // The first three characters, "caf", were selected and gave way to "xy".
    EXPECT_STREQ(text, "xy\xe9\nend");

    // Selected as a user does: a click at the start of the second line and
    // Shift+End; Ctrl+Home and Shift+Down take the first line with its break.
    const int line = mle->fontMetrics().lineSpacing();
    // One and a half line heights down, plus a little for the margin, lies within the second line.
    // An x of 1 is before its first character.
    QTest::mouseClick(mle->viewport(), Qt::LeftButton, {}, QPoint(1, line + line / 2 + 2));
    QTest::keyClick(mle, Qt::Key_End, Qt::ShiftModifier);
    // The first line takes 0 to 2 and its break 3, so "end" runs from 4 to 7.
    EXPECT_EQ(LONGFROMMR(Send(ID_LOG, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MINMAXSEL))), MAKEULONG(4, 7));
    QTest::keyClick(mle, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(mle, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(LONGFROMMR(Send(ID_LOG, MLM_COPY)), 4u);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("xy\xc3\xa9\n"));
}

TEST_F(Controls, MultiLineEditHoldsALargeTextExactly) {
    Open();
    // Some 4 MB of log lines of many lengths, CR LF as the log has them.
    std::string file, shown;
    std::vector<size_t> starts;  // where each line starts in the shown text
    // The filler runs from 0 to 196 characters, so line starts fall at uneven distances and no
    // fixed line length would find them. file and shown differ in their line breaks only.
    for (int i = 0; shown.size() < (4u << 20); ++i) {
        const std::string line = "12-17-2026 09:30.00  QUEUE-1 " + std::to_string(i) + " " +
                                 std::string(static_cast<size_t>(i % 197), static_cast<char>('a' + i % 26));
        starts.push_back(shown.size());
        file += line + "\r\n";
        shown += line + "\n";
    }
    // Imported as the log display imports it, 132 bytes at a time.
    char xfer[132];
    ASSERT_TRUE(LONGFROMMR(Send(ID_LOG, MLM_SETIMPORTEXPORT, MPFROMP(xfer), MPFROMLONG(sizeof xfer))));
    IPT ipt = 0;
    for (size_t at = 0; at < file.size(); at += sizeof xfer) {
        const size_t n = std::min(sizeof xfer, file.size() - at);
        std::memcpy(xfer, file.data() + at, n);
        // ASSERT stops at the first failure; otherwise tens of thousands of pieces could each
        // report one.
        ASSERT_EQ(LONGFROMMR(Send(ID_LOG, MLM_IMPORT, MPFROMP(&ipt), MPFROMLONG(n))), n);
    }
    EXPECT_EQ(ipt, static_cast<IPT>(shown.size()));
    EXPECT_EQ(LONGFROMMR(Send(ID_LOG, MLM_QUERYTEXTLENGTH)), shown.size());
    // The text ends in a line break, and what follows the break counts as a line of its own.
    EXPECT_EQ(LONGFROMMR(Send(ID_LOG, MLM_QUERYLINECOUNT)), starts.size() + 1);  // and the empty last line

    // Read back whole, through the window text and through exports.
    std::string text(shown.size() + 1, '\0');
    // The buffer has one byte more than the text, for the closing zero, which is not part of the
    // length returned.
    EXPECT_EQ(WinQueryWindowText(Item(ID_LOG), static_cast<LONG>(text.size()), text.data()),
              static_cast<LONG>(shown.size()));
    text.pop_back();
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 4 MB.
    EXPECT_TRUE(text == shown);
    std::string exported;
    IPT from = 0;
    for (;;) {
        // Set anew each round because the call gets its address. The exported bytes land in xfer,
        // the buffer named for the imports, and the loop relies on from moving forward until
        // nothing is left.
        ULONG want = sizeof xfer;
        const ULONG got = LONGFROMMR(Send(ID_LOG, MLM_EXPORT, MPFROMP(&from), MPFROMP(&want)));
        if (got == 0) break;
        exported.append(xfer, got);
    }
    EXPECT_TRUE(exported == shown);

    // The lines stay where they are, deep in the text, also after an edit
    // before them: Home and End reach the ends of a line near the end.
    auto* mle = W(ID_LOG);
    mle->setFocus();
    const size_t k = starts.size() * 3 / 4;
    // The distance between two line starts includes the line break, so one is taken off.
    const size_t length = starts[k + 1] - starts[k] - 1;
    // Puts the cursor 5 characters into the line, which is inside it because every line begins
    // with the same longer prefix. It then returns where Home and End take the cursor.
    auto ends = [&](size_t start) {
        Send(ID_LOG, MLM_SETSEL, MPFROMLONG(start + 5), MPFROMLONG(start + 5));
        QTest::keyClick(mle, Qt::Key_Home);
        const ULONG home = LONGFROMMR(Send(ID_LOG, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL)));
        QTest::keyClick(mle, Qt::Key_End);
        const ULONG end = LONGFROMMR(Send(ID_LOG, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL)));
        return std::make_pair(static_cast<size_t>(home), static_cast<size_t>(end));
    };
    EXPECT_EQ(ends(starts[k]), std::make_pair(starts[k], starts[k] + length));
    const size_t firstLine = starts[1];
    // Removes the first line with its break, so every later start moves back by firstLine. The
    // text is still read-only here: that stops typing, not the program's own messages.
    EXPECT_EQ(LONGFROMMR(Send(ID_LOG, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(firstLine))), firstLine);
    EXPECT_EQ(ends(starts[k] - firstLine), std::make_pair(starts[k] - firstLine, starts[k] - firstLine + length));
    EXPECT_EQ(LONGFROMMR(Send(ID_LOG, MLM_QUERYLINECOUNT)), starts.size());
    Send(ID_LOG, MLM_SETREADONLY, MPFROMLONG(FALSE));
    Send(ID_LOG, MLM_SETSEL, MPFROMLONG(3), MPFROMLONG(3));
    char two[] = "one\r\ntwo\n";
    // The 9 bytes become 8 characters, as CR LF counts as one break. Later starts move on by 8,
    // and the two breaks add two lines.
    EXPECT_EQ(LONGFROMMR(Send(ID_LOG, MLM_INSERT, MPFROMP(two))), 8u);
    EXPECT_EQ(ends(starts[k] - firstLine + 8), std::make_pair(starts[k] - firstLine + 8, starts[k] - firstLine + 8 + length));
    EXPECT_EQ(LONGFROMMR(Send(ID_LOG, MLM_QUERYLINECOUNT)), starts.size() + 2);
    // The sum of both edits: firstLine characters gone and 8 added.
    EXPECT_EQ(LONGFROMMR(Send(ID_LOG, MLM_QUERYTEXTLENGTH)), shown.size() - firstLine + 8);
}

// ---- entry fields, enabling -------------------------------------------------------------

TEST_F(Controls, EntryFieldsTellFocusAndKeepSelectionAndLimits) {
    Open();
    // Ten characters go in, as the field gets its limit of 8 only when it first gains the focus.
    WinSetDlgItemText(dlg, ID_DATE, "2026121799");
    EXPECT_EQ(FocusId(), ID_NAME);  // the first tab stop

    // Tab: the field left hears first, then the one reached, which limits
    // itself to 8 and selects its whole text.
    g.notices.clear();
    QTest::keyClick(W(ID_NAME), Qt::Key_Tab);
    EXPECT_EQ(FocusId(), ID_DATE);
    // Setting the limit on arrival cuts the text, so the date field's code 4 lines are left out
    // and only the order of the focus notices is compared.
    EXPECT_EQ(Without(g.notices, {"ctl 266 4"}), (Notices{Ctl(ID_NAME, EN_KILLFOCUS), Ctl(ID_DATE, EN_SETFOCUS)}));
    char buf[16] = {};
    WinQueryDlgItemText(dlg, ID_DATE, sizeof buf, buf);
    EXPECT_STREQ(buf, "20261217");
    EXPECT_EQ(LONGFROMMR(Send(ID_DATE, EM_QUERYSEL)), MAKEULONG(0, 8));
    // Nine digits are typed over the selected eight; the ninth is over the limit and is dropped.
    QTest::keyClicks(W(ID_DATE), "123456789");  // replaces the selection, up to the limit
    WinQueryDlgItemText(dlg, ID_DATE, sizeof buf, buf);
    EXPECT_STREQ(buf, "12345678");

    // An end of 0xFFFF means the end of the text and is read back as the real length, 8. Equal
    // ends give an empty selection at that place.
    struct Case {
        USHORT first, end;
        ULONG expected;
        const char* text;
    } sels[] = {{2, 5, MAKEULONG(2, 5), "345"}, {0, 0xFFFF, MAKEULONG(0, 8), "12345678"}, {6, 6, MAKEULONG(6, 6), ""}};
    auto* date = qobject_cast<QLineEdit*>(W(ID_DATE));
    for (const auto& s : sels) {
        SCOPED_TRACE(s.text);
        EXPECT_TRUE(LONGFROMMR(Send(ID_DATE, EM_SETSEL, MPFROM2SHORT(s.first, s.end))));
        EXPECT_EQ(LONGFROMMR(Send(ID_DATE, EM_QUERYSEL)), s.expected);
        EXPECT_EQ(date->selectedText().toStdString(), s.text);
    }

    // Read-only: typing changes nothing.
    EXPECT_FALSE(LONGFROMMR(Send(ID_DATE, EM_SETREADONLY, MPFROMSHORT(TRUE))));
    QTest::keyClicks(W(ID_DATE), "9");
    WinQueryDlgItemText(dlg, ID_DATE, sizeof buf, buf);
    EXPECT_STREQ(buf, "12345678");
    Send(ID_DATE, EM_SETREADONLY, MPFROMSHORT(FALSE));

    // Disabling the field that has the focus moves the focus on; a disabled
    // field takes no keys, no clicks and no Tab.
    g.notices.clear();
    EXPECT_TRUE(WinEnableControl(dlg, ID_DATE, FALSE));
    EXPECT_FALSE(WinIsControlEnabled(dlg, ID_DATE));
    // The next tab stop after the date field takes over the focus.
    EXPECT_EQ(FocusId(), ID_QUEUE);
    // Compared without a filter: the field left tells its loss, and the combination box reached
    // sends no notice of its own.
    EXPECT_EQ(g.notices, Notices{Ctl(ID_DATE, EN_KILLFOCUS)});
    // The events are sent straight to the disabled widget, past the focus, so it is the widget
    // that has to refuse them.
    QTest::keyClicks(W(ID_DATE), "0");
    QTest::mouseClick(W(ID_DATE), Qt::LeftButton);
    WinQueryDlgItemText(dlg, ID_DATE, sizeof buf, buf);
    EXPECT_STREQ(buf, "12345678");
    EXPECT_EQ(FocusId(), ID_QUEUE);
    W(ID_NAME)->setFocus();
    QTest::keyClick(W(ID_NAME), Qt::Key_Tab);
    // Tab from the name field now passes over the date field. Once that is enabled again,
    // Shift+Tab from the box finds it.
    EXPECT_EQ(FocusId(), ID_QUEUE);
    WinEnableControl(dlg, ID_DATE, TRUE);
    QTest::keyClick(W(ID_QUEUE), Qt::Key_Backtab);
    EXPECT_EQ(FocusId(), ID_DATE);
}

// ---- the dialog manager's keys ----------------------------------------------------------

TEST_F(Controls, DialogKeysMoveAmongTabStopsAndPressButtons) {
    Open();
    WinCheckButton(dlg, ID_RECUR, 1);
    // In both groups a button other than the first is checked, which shows that Tab enters at the
    // check and not at the start of the group.
    WinCheckButton(dlg, 103, 1);
    // Tab visits the tab stops in template order; a group of radio buttons is
    // entered at its checked button; Shift+Tab goes back the same way.
    const std::vector<USHORT> order = {ID_NAME, ID_DATE, ID_QUEUE, ID_RECUR, ID_AUTOCHECK, ID_MANUALCHECK,
                                       ID_PERIODS, 103, ID_LOG, DID_OK, DID_CANCEL, ID_NAME};
    // Starts at 1 because the dialog opened with the focus on order[0]. The last entry is the
    // first control again, so the round from Cancel back to the start is tested too.
    for (size_t i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(FocusId(), order[i]) << "Tab number " << i;
    }
    // The test lowers i before the body runs, so with 12 entries it goes from 10 down to 0 and the
    // unsigned index is not used below 0. The focus is on order[11] when it begins.
    for (size_t i = order.size() - 1; i-- > 0;) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(FocusId(), order[i]) << "back to " << order[i];
    }
    EXPECT_EQ(WinQueryButtonCheckstate(dlg, ID_RECUR), 1);  // landing on a button does not click it

    struct Case {
        const char* name;
        USHORT focus;
        Qt::Key key;
        Notices heard;
    } cases[] = {
        {"Enter in an entry field presses the default button", ID_NAME, Qt::Key_Return,
         {Cmd(DID_OK, CMDSRC_PUSHBUTTON)}},
        {"Enter on a check box too", ID_AUTOCHECK, Qt::Key_Enter, {Cmd(DID_OK, CMDSRC_PUSHBUTTON)}},
        {"Enter on another push button presses that one", DID_CANCEL, Qt::Key_Return,
         {Cmd(DID_CANCEL, CMDSRC_PUSHBUTTON)}},
        {"Escape is Cancel", ID_DATE, Qt::Key_Escape, {Cmd(DID_CANCEL, CMDSRC_OTHER)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Focus is set before the log is cleared, so the cases see only what the key does.
        W(c.focus)->setFocus();
        g.notices.clear();
        QTest::keyClick(W(c.focus), c.key);
        Drain();
        // Only commands are compared. The source tells a pressed Cancel button, CMDSRC_PUSHBUTTON,
        // from Escape, CMDSRC_OTHER, though both carry DID_CANCEL.
        EXPECT_EQ(Without(g.notices, {"ctl"}), c.heard);
    }
}

TEST_F(Controls, DialogOpensWithTheFocusOnTheFirstTabStopThatCanTakeIt) {
    struct Case {
        ULONG disabled;
        USHORT focus;
    } cases[] = {{0, ID_NAME}, {ID_NAME, ID_DATE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disabled);
        // Reset before Open, because the notices sent while the dialog opens are what is checked.
        g = Heard{};
        g.disableAtInit = c.disabled;
        Open();
        EXPECT_EQ(FocusId(), c.focus);
        // Exactly one notice: with the name field disabled, the focus goes straight to the date
        // field and does not pass through the name field.
        EXPECT_EQ(g.notices, Notices{Ctl(c.focus, EN_SETFOCUS)});
        WinDestroyWindow(dlg);
        // Lets the next round open a new dialog and tells TearDown that there is none left to
        // destroy.
        dlg = 0;
    }
}

// ---- a dialog's action bar --------------------------------------------------------------

TEST_F(Controls, ActionBarSitsAboveTheControlsAndSendsCommandsToTheDialog) {
    Open();
    // Positions from before the bar exists, compared with those taken after the frame update.
    SWP before{}, okBefore{}, nameBefore{};
    WinQueryWindowPos(dlg, &before);
    WinQueryWindowPos(Item(DID_OK), &okBefore);
    WinQueryWindowPos(Item(ID_NAME), &nameBefore);

    const HWND menu = WinLoadMenu(dlg, 0, ID_MENU);
    ASSERT_NE(menu, 0u);
    EXPECT_EQ(WinWindowFromID(dlg, FID_MENU), menu);
    // The update is posted, so the layout has changed only after the Drain that follows.
    WinPostMsg(dlg, WM_UPDATEFRAME, MPFROMLONG(FCF_MENU), nullptr);
    Drain();

    auto* bar = qobject_cast<QMenuBar*>(PmWidgetFromHwnd(menu));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    SWP after{}, okAfter{}, nameAfter{};
    WinQueryWindowPos(dlg, &after);
    WinQueryWindowPos(Item(DID_OK), &okAfter);
    WinQueryWindowPos(Item(ID_NAME), &nameAfter);
    // The dialog grew upwards by the bar; the controls kept their places.
    EXPECT_EQ(after.y, before.y);
    // PM positions count from the bottom, so growing at the top leaves the dialog's y and those of
    // its controls as they were. Only the height gains the bar's.
    EXPECT_EQ(after.cy, before.cy + bar->height());
    EXPECT_EQ(okAfter.y, okBefore.y);
    EXPECT_EQ(nameAfter.y, nameBefore.y);
    // Qt counts from the top, so the bar's lower edge must come no further down than the top of
    // the highest control.
    EXPECT_LE(bar->geometry().bottom(), W(ID_NAME)->geometry().top());
    EXPECT_EQ(bar->y(), 0);

    // Its item reaches the dialog procedure as a menu command.
    g.notices.clear();
    QAction* copy = bar->actions().at(0);
    EXPECT_EQ(copy->text(), "&Copy");
    copy->trigger();
    Drain();
    EXPECT_EQ(g.notices, Notices{Cmd(ID_COPY, CMDSRC_MENU)});

    // Chosen by its mnemonic (Alt held, C, Alt let go): the keyboard stays
    // with the text, so the next keys select in it and Esc is the dialog's.
    QWidget* text = W(ID_LOG);
    WinSetWindowText(Item(ID_LOG), "one\ntwo\nthree\n");
    // The cursor goes to the start so that Shift+Down below has a line to select.
    Send(ID_LOG, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(0));
    text->setFocus();
    ASSERT_TRUE(PmTestRunUntil([&] { return text->hasFocus(); }, kWait));
    g.notices.clear();
    QTest::keyPress(text, Qt::Key_Alt, Qt::AltModifier);
    // Alt may move the focus to the bar, so each later key goes to whichever widget has the focus
    // at that moment, as a real keyboard's would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt);
    Drain();
    EXPECT_EQ(Without(g.notices, {"ctl"}), Notices{Cmd(ID_COPY, CMDSRC_MENU)});
    EXPECT_FALSE(bar->hasFocus()) << "the keyboard stayed on the action bar";
    EXPECT_EQ(QApplication::focusWidget(), text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_NE(LONGFROMMR(Send(ID_LOG, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MINMAXSEL))), MAKEULONG(0, 0))
        << "Shift+Down selected nothing";
    g.notices.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Escape must arrive as the dialog's Cancel; a bar that still held the keyboard could take it
    // for itself.
    Drain();
    EXPECT_EQ(Without(g.notices, {"ctl"}), Notices{Cmd(DID_CANCEL, CMDSRC_OTHER)}) << "Esc did not reach the dialog";
    // An action bar of a menu that does not exist: none.
    EXPECT_EQ(WinLoadMenu(dlg, 0, 4711), 0u);

    // A frame takes one the same way; its commands reach the client.
    ASSERT_TRUE(WinRegisterClass(hab, "BarClient", ControlsProc, 0, 0));
    ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
    HWND client = 0;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "BarClient", "Bar", 0, 0, 77, &client);
    ASSERT_NE(frame, 0u);
    ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, 10, 10, 300, 200, SWP_SIZE | SWP_MOVE | SWP_SHOW));
    const HWND frameMenu = WinLoadMenu(frame, 0, ID_MENU);
    ASSERT_NE(frameMenu, 0u);
    EXPECT_EQ(WinWindowFromID(frame, FID_MENU), frameMenu);
    auto* frameBar = qobject_cast<QMenuBar*>(PmWidgetFromHwnd(frameMenu));
    ASSERT_NE(frameBar, nullptr);
    SWP c{};
    WinQueryWindowPos(client, &c);
    // The client has the whole frame height of 200 except the bar.
    EXPECT_EQ(c.cy, 200 - frameBar->height());
    g.notices.clear();
    frameBar->actions().at(0)->trigger();
    // Drain posts to the dialog, not to this client, so the wait is for the first command in the
    // log. Control notices do not end it.
    ASSERT_TRUE(PmTestRunUntil([] { return !Without(g.notices, {"ctl"}).empty(); }, kWait));
    EXPECT_EQ(Without(g.notices, {"ctl"}), Notices{Cmd(ID_COPY, CMDSRC_MENU)});
    WinDestroyWindow(frame);
}

}  // namespace
