// Files dropped on the main window: through the toolkit's drag events onto
// the job list and onto the heading area above it, and as drags the program
// makes itself for names no file manager would give.
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "dragdrop.h"
#include "monitor_fixture.h"
#include "monstrings.h"
#include "resources.h"
#include "submitdlg.h"

namespace {

using namespace montest;

// What the submission dialog shows as it opens: job name and command file.
struct Opening {
    std::string jobName;
    std::string cmdFile;
    bool operator==(const Opening&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Opening& o) { return os << o.jobName << " | " << o.cmdFile; }

// The client's drag-over answers, seen by a subclass in front of it.
struct DragSpy {
    PFNWP next = nullptr;
    std::vector<ULONG> answers;  // indicator | operation << 16
    std::vector<ULONG> routes;   // DM_DRAGOVER, or the list's notice code
    std::vector<USHORT> commands;
} g_spy;

MRESULT SpyProc(HWND hWnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND) g_spy.commands.push_back(SHORT1FROMMP(mp1));
    const MRESULT r = g_spy.next(hWnd, msg, mp1, mp2);
    if (msg == DM_DRAGOVER || (msg == WM_CONTROL && SHORT2FROMMP(mp1) == qd::LN_DRAGOVER)) {
        g_spy.answers.push_back(LONGFROMMR(r));
        g_spy.routes.push_back(msg == DM_DRAGOVER ? msg : MAKEULONG(SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)));
    }
    return r;
}

constexpr ULONG DROP_COPY = MAKEULONG(DOR_DROP, DO_COPY);

class MonitorDrop : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        PmTestAnswerMessageBoxes([this](const PMMSGBOXINFO& info) -> ULONG {
            std::lock_guard lock(boxLock);
            boxes.push_back({info.idWindow, info.caption, info.text});
            return MBID_OK;
        });
        g_spy = DragSpy{};
    }
    void TearDown() override {
        actor.reset();
        PmTestDragLeave();
        MonitorTest::TearDown();
    }

    // The one place that reads what the submission dialog shows as it opens.
    void RecordOpening(HWND dlg) {
        char name[64] = "", file[300] = "";
        const bool submit = WinWindowFromID(dlg, qd::ID_SUB_JOBNAME) != NULLHANDLE;
        WinQueryDlgItemText(dlg, qd::ID_SUB_JOBNAME, sizeof name, name);
        WinQueryDlgItemText(dlg, qd::ID_SUB_CMDFILE, sizeof file, file);
        std::lock_guard lock(boxLock);
        openings.push_back(submit ? Opening{name, file} : Opening{"(not the submission dialog)", ""});
    }
    std::vector<Opening> Openings() {
        std::lock_guard lock(boxLock);
        return openings;
    }
    bool WaitForOpenings(std::size_t n) {
        return RunUntil([&] { return Openings().size() >= n; });
    }

    void StartSpied(std::vector<std::string> args = {"C:\\ZQ"}) {
        ASSERT_TRUE(service.Start()) << "ZQSched did not start";
        ASSERT_EQ(Start(args), -1);
        g_spy.next = WinSubclassWindow(qd::hWndClient, SpyProc);
        ASSERT_NE(g_spy.next, nullptr);
        // Each submission dialog that opens is read, then cancelled.
        actor = std::make_unique<DialogActor>([this](HWND dlg) {
            RecordOpening(dlg);
            if (auto act = std::exchange(whileOpen, nullptr)) act(dlg);
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        });
    }

    // A file under C:\JOBS; its host path.
    std::string File(const std::string& name) {
        const fs::path p = world.Drive() / "JOBS" / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "exit 0\n";
        return p.string();
    }

    static ULONG OverList(const std::vector<std::string>& paths, USHORT op = DO_DEFAULT, BOOL same = FALSE) {
        return PmTestDragOver(qd::hWndListBox, 20, 20, paths, op, same);
    }
    // The two heading lines above the list.
    static ULONG OverHeading(const std::vector<std::string>& paths, USHORT op = DO_DEFAULT) {
        RECTL rc{};
        WinQueryWindowRect(qd::hWndClient, &rc);
        return PmTestDragOver(qd::hWndClient, 10, rc.yTop - 14, paths, op);
    }

    std::string Trace() const { return ReadFile(service.ProductHost() / "MONTRACE.TRC"); }

    std::vector<Opening> openings;
    std::function<void(HWND)> whileOpen;  // runs once, while the next dialog is open
    std::unique_ptr<DialogActor> actor;
};

// A.CMD, B.txt and C.exe dropped together open the submission dialog twice,
// in order, only after the drop has returned; on the list and on the heading
// area alike.
TEST_F(MonitorDrop, EachAcceptedFileOpensTheSubmissionDialogAfterTheDrop) {
    StartSpied();
    const std::vector<std::string> files{File("A.CMD"), File("B.txt"), File("C.exe")};
    const struct {
        const char* where;
        ULONG (*over)(const std::vector<std::string>&, USHORT);
        ULONG route;
    } targets[] = {
        {"job list", [](const std::vector<std::string>& p, USHORT op) { return OverList(p, op); },
         MAKEULONG(qd::ID_JOB_LIST, qd::LN_DRAGOVER)},
        {"heading area", OverHeading, DM_DRAGOVER},
    };
    for (const auto& t : targets) {
        SCOPED_TRACE(t.where);
        {
            std::lock_guard lock(boxLock);
            openings.clear();
        }
        g_spy.answers.clear();
        g_spy.routes.clear();
        qd::SelPDC = 1;  // as an update left it
        EXPECT_EQ(t.over(files, DO_DEFAULT), DO_COPY);
        ASSERT_FALSE(g_spy.answers.empty());
        EXPECT_EQ(g_spy.answers.back(), DROP_COPY);
        EXPECT_EQ(g_spy.routes.back(), t.route);
        EXPECT_EQ(PmTestDrop(), DO_COPY);
        EXPECT_TRUE(Openings().empty()) << "the drop returns before any dialog opens";
        ASSERT_TRUE(WaitForOpenings(2));
        EXPECT_EQ(Openings(), (std::vector<Opening>{{"A.CMD", "C:\\JOBS\\A.CMD"}, {"C.exe", "C:\\JOBS\\C.exe"}}));
        EXPECT_FALSE(qd::DropFlag);
    }
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(Beeps().empty());
}

// Only .CMD, .BAT and .EXE written all in capitals or all in small letters
// are taken; a drag of nothing else is refused for good and opens nothing.
TEST_F(MonitorDrop, OnlyTheSixExtensionFormsAreTaken) {
    StartSpied();
    const struct {
        const char* name;
        bool taken;
    } cases[] = {
        {"D.Cmd", false}, {"E.CMDX", false}, {"NOEXT", false},  {"F.cmd.txt", false}, {"G.eXe", false},
        {"H.cm", false},  {"a.cmd", true},   {"B.CMD", true},   {"c.bat", true},      {"D.BAT", true},
        {"e.exe", true},  {"F.EXE", true},   {"G.txt.CMD", true},
    };
    std::vector<std::string> refused;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = File(c.name);
        EXPECT_EQ(OverList({path}), c.taken ? DO_COPY : 0u);
        ASSERT_FALSE(g_spy.answers.empty());
        EXPECT_EQ(SHORT1FROMMP(MPFROMLONG(g_spy.answers.back())), c.taken ? DOR_DROP : DOR_NEVERDROP);
        PmTestDragLeave();
        if (!c.taken) refused.push_back(path);
    }
    EXPECT_EQ(OverHeading(refused), 0u);
    EXPECT_EQ(SHORT1FROMMP(MPFROMLONG(g_spy.answers.back())), DOR_NEVERDROP);
    EXPECT_EQ(PmTestDrop(), 0u);
    // Nothing opened for the refused drag: the next drop's file is the first.
    EXPECT_EQ(OverList({File("LAST.CMD")}), DO_COPY);
    EXPECT_EQ(PmTestDrop(), DO_COPY);
    ASSERT_TRUE(WaitForOpenings(1));
    EXPECT_EQ(Openings(), (std::vector<Opening>{{"LAST.CMD", "C:\\JOBS\\LAST.CMD"}}));
    EXPECT_TRUE(Boxes().empty());
}

// A drag that leaves opens nothing, though its files were taken: only the
// later drop's file opens.
TEST_F(MonitorDrop, ADragThatLeavesOpensNothing) {
    StartSpied();
    EXPECT_EQ(OverList({File("GONE.CMD")}), DO_COPY);
    PmTestDragLeave();
    EXPECT_EQ(OverHeading({File("KEPT.BAT")}), DO_COPY);
    EXPECT_EQ(PmTestDrop(), DO_COPY);
    ASSERT_TRUE(WaitForOpenings(1));
    EXPECT_EQ(Openings(), (std::vector<Opening>{{"KEPT.BAT", "C:\\JOBS\\KEPT.BAT"}}));
}

// Names as a source may give them: a leading backslash is dropped; a name
// that cannot be read, or a full path over 259 characters, is skipped and
// traced, with no message box while the pointer drags.
TEST_F(MonitorDrop, OddNamesAreSkippedOrMendedWithoutABox) {
    StartSpied({"C:\\ZQ", "T2"});
    const std::string dir200 = "C:\\" + std::string(196, 'D') + "\\";  // 200 characters
    ASSERT_EQ(dir200.size(), 200u);
    const std::string name59 = std::string(55, 'N') + ".CMD";
    const struct {
        const char* container;  // null: cannot be read
        std::string source;
    } items[] = {
        {"C:\\JOBS\\", "\\A.CMD"},
        {nullptr, "B.CMD"},
        {"C:\\JOBS\\", "C.CMD"},
        {dir200.c_str(), name59},        // 259 characters
        {dir200.c_str(), "X" + name59},  // 260
    };
    const PDRAGINFO info = DrgAllocDraginfo(std::size(items));
    ASSERT_NE(info, nullptr);
    for (ULONG i = 0; i < std::size(items); ++i) {
        DRAGITEM item{};
        item.hstrContainerName = items[i].container ? DrgAddStrHandle(items[i].container) : 0;
        item.hstrSourceName = DrgAddStrHandle(items[i].source.c_str());
        ASSERT_TRUE(DrgSetDragitem(info, &item, sizeof item, i));
    }
    // Made by this program, the drag stays its own: the window cannot free it.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(qd::hWndClient, DM_DRAGOVER, MPFROMP(info), MPVOID)), DROP_COPY);
    EXPECT_EQ(qd::cItems, 3);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(qd::hWndClient, DM_DROP, MPFROMP(info), MPVOID)), 0u);
    EXPECT_TRUE(DrgFreeDraginfo(info));
    ASSERT_TRUE(WaitForOpenings(3));
    EXPECT_EQ(Openings(), (std::vector<Opening>{{"A.CMD", "C:\\JOBS\\A.CMD"},
                                                {"C.CMD", "C:\\JOBS\\C.CMD"},
                                                // as far as the fields' limits of 32 and 120 show it
                                                {name59.substr(0, 32), (dir200 + name59).substr(0, 120)}}));
    EXPECT_TRUE(Boxes().empty());
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Drag query string is empty.\r\nError Code: "), std::string::npos) << trace;
    EXPECT_NE(trace.find("Dragged file name too long\r\nError Code: 260\r\n"), std::string::npos) << trace;
}

// While a dialog for a dropped file is open its loop runs the window's
// messages: the files of the drop still open one at a time, in order.
TEST_F(MonitorDrop, DialogsForADropOpenOneAfterAnother) {
    StartSpied();
    static constexpr USHORT MARK = 4999;  // a command the window ignores
    bool nested = true;
    whileOpen = [&](HWND dlg) {
        WinPostMsg(qd::hWndClient, WM_COMMAND, MPFROMSHORT(qd::CMD_OPEN_DROPPED), MPVOID);
        WinPostMsg(qd::hWndClient, WM_COMMAND, MPFROMSHORT(MARK), MPVOID);
        RunUntil([] { return !g_spy.commands.empty() && g_spy.commands.back() == MARK; });
        nested = WinQueryActiveWindow(HWND_DESKTOP) != dlg;
    };
    EXPECT_EQ(OverList({File("A.CMD"), File("B.BAT"), File("C.EXE")}), DO_COPY);
    EXPECT_EQ(PmTestDrop(), DO_COPY);
    ASSERT_TRUE(WaitForOpenings(3));
    EXPECT_FALSE(nested) << "no second dialog inside the first";
    EXPECT_EQ(Openings(), (std::vector<Opening>{{"A.CMD", "C:\\JOBS\\A.CMD"},
                                                {"B.BAT", "C:\\JOBS\\B.BAT"},
                                                {"C.EXE", "C:\\JOBS\\C.EXE"}}));
}

// Of 51 files dropped, the first 50 open, in order.
TEST_F(MonitorDrop, FiftyOneFilesKeepTheFirstFifty) {
    StartSpied({"C:\\ZQ", "T2"});
    std::vector<std::string> files;
    std::vector<Opening> expected;
    for (int i = 0; i < 51; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "N%02d.CMD", i);
        files.push_back(File(name));
        if (i < 50) expected.push_back({name, std::string("C:\\JOBS\\") + name});
    }
    EXPECT_EQ(OverList(files), DO_COPY);
    EXPECT_EQ(qd::cItems, 50);
    EXPECT_EQ(PmTestDrop(), DO_COPY);
    ASSERT_TRUE(WaitForOpenings(50));
    EXPECT_EQ(Openings(), expected);
    EXPECT_NE(Trace().find("Dragged files beyond the first 50 are ignored\r\nError Code: 1\r\n"), std::string::npos);
}

// Help during a drag names the operation the keys ask for; a drag of this
// program's own, which the window cannot release, adds string 208 with the
// error alarm.
TEST_F(MonitorDrop, DropHelpNamesTheOperation) {
    StartSpied();
    const std::string file = File("A.CMD");
    const struct {
        USHORT keys;
        BOOL ownDrag;
        std::vector<std::string> texts;
    } cases[] = {
        {DO_COPY, FALSE, {"Dropping here would perform a copy operation."}},
        {DO_MOVE, FALSE, {"Dropping here would perform a move operation."}},
        {DO_DEFAULT, FALSE, {"Dropping here would perform the default operation."}},
        {DO_LINK, FALSE, {"Dropping here would perform operation."}},
        {DO_COPY, TRUE, {"Dropping here would perform a copy operation.", "A direct manipulation error occurred."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        ClearRecords();
        OverList({file}, c.keys, c.ownDrag);
        ASSERT_TRUE(PmTestDropHelp());
        std::vector<std::string> texts;
        for (const Box& b : Boxes()) texts.push_back(b.text);
        EXPECT_EQ(texts, c.texts);
        const auto boxes = Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].id, 0u);
        EXPECT_EQ(boxes[0].caption, "");
        if (boxes.size() > 1) {
            EXPECT_EQ(boxes[1].id, 1u);
        }
        EXPECT_EQ(Beeps().size(), c.ownDrag ? 1u : 0u);
        PmTestDragLeave();
    }
    EXPECT_TRUE(Openings().empty());
}

}  // namespace
