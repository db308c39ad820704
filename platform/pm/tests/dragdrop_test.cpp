// Files dragged onto a window and its list box through the toolkit's own drag
// events: the items and their OS/2 names, the procedure's answers turned into
// the toolkit's accept or ignore, and the drag information's rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pm.h"
#include "world.h"


namespace {

namespace fs = std::filesystem;

constexpr USHORT ID_DROP_LIST = 269;
constexpr LONG kListGap = 28;  // the client's strip above the list box

using Names = std::vector<std::pair<std::string, std::string>>;

// What a procedure saw of one drag message.
struct Seen {
    HWND hwnd = 0;
    ULONG msg = 0;
    USHORT operation = 0;
    HWND source = 0;
    Names names;            // container and source name of each item
    ERRORID freeError = 0;  // of DrgFreeDraginfo, 0 when it succeeded
};

struct DropLog {
    std::vector<Seen> seen;
    MRESULT answer = nullptr;  // to DM_DRAGOVER
    PFNWP listProc = nullptr;
    PDRAGINFO last = nullptr;
} g_drop;

std::string Name(HSTR h) {
    char buf[300];
    return DrgQueryStrName(h, sizeof buf, buf) ? buf : "";
}

MRESULT Record(HWND hwnd, ULONG msg, MPARAM mp1) {
    Seen s;
    s.hwnd = hwnd;
    s.msg = msg;
    auto* info = static_cast<PDRAGINFO>(PVOIDFROMMP(mp1));
    g_drop.last = info;
    if (DrgAccessDraginfo(info)) {
        s.operation = info->usOperation;
        s.source = info->hwndSource;
        for (ULONG i = 0; i < DrgQueryDragitemCount(info); ++i) {
            const PDRAGITEM item = DrgQueryDragitemPtr(info, i);
            s.names.emplace_back(Name(item->hstrContainerName), Name(item->hstrSourceName));
        }
        if (!DrgFreeDraginfo(info)) s.freeError = WinGetLastError(0);
    }
    g_drop.seen.push_back(s);
    return msg == DM_DRAGOVER ? g_drop.answer : nullptr;
}

bool IsDragMessage(ULONG msg) { return msg >= DM_DROPHELP && msg <= DM_DROP; }

MRESULT DropClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (IsDragMessage(msg)) return Record(hwnd, msg, mp1);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The list box's messages reach the procedure that subclasses it.
MRESULT DropListProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (IsDragMessage(msg)) return Record(hwnd, msg, mp1);
    return g_drop.listProc(hwnd, msg, mp1, mp2);
}

class DragDrop : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Drive C alone: the rest of the host lies outside every drive.
        world.emplace(zqtest::Drives{"C", false});
        root = world->Root();
        fs::create_directories(root / "c" / "JOBS" / "SUB");
        fs::create_directories(root / "elsewhere");
        for (const char* f : {"c/JOBS/A.CMD", "c/B.txt", "elsewhere/X.CMD"}) std::ofstream(root / f) << "x";

        hab = WinInitialize(0);
        ASSERT_NE(hab, 0u);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_NE(hmq, 0u);
        g_drop = DropLog{};
        ASSERT_TRUE(WinRegisterClass(hab, "DropTest", DropClientProc, CS_SIZEREDRAW, 0));
        ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
        frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "DropTest", "Drop", 0, 0, 1, &client);
        ASSERT_NE(frame, 0u);
        ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, 40, 40, 400, 300, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ZORDER));
        RECTL rc{};
        WinQueryWindowRect(client, &rc);
        clientHeight = rc.yTop;
        list = WinCreateWindow(client, WC_LISTBOX, "", WS_VISIBLE | LS_NOADJUSTPOS, 0, 0, rc.xRight,
                               rc.yTop - kListGap, client, HWND_TOP, ID_DROP_LIST, nullptr, nullptr);
        ASSERT_NE(list, 0u);
        g_drop.listProc = WinSubclassWindow(list, DropListProc);
    }

    void TearDown() override {
        PmTestDragLeave();
        WinDestroyWindow(frame);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        world.reset();
    }

    std::string Host(const char* rel) const { return (root / rel).string(); }

    // A drag over the heading strip of the client, and over the list.
    ULONG OverClient(const std::vector<std::string>& paths, USHORT op = DO_DEFAULT, BOOL same = FALSE) {
        return PmTestDragOver(client, 10, clientHeight - kListGap / 2, paths, op, same);
    }
    ULONG OverList(const std::vector<std::string>& paths, USHORT op = DO_DEFAULT) {
        return PmTestDragOver(list, 20, 20, paths, op);
    }

    std::vector<ULONG> Messages(HWND hwnd) const {
        std::vector<ULONG> out;
        for (const Seen& s : g_drop.seen)
            if (s.hwnd == hwnd) out.push_back(s.msg);
        return out;
    }

    std::optional<zqtest::TempWorld> world;
    fs::path root;
    HAB hab = 0;
    HMQ hmq = 0;
    HWND frame = 0, client = 0, list = 0;
    LONG clientHeight = 0;
};

// Every entry of the uri list is an item; a file on a drive has its directory
// in OS/2 form and its name, anything else has no names to read.
TEST_F(DragDrop, ItemsCarryTheFilesOs2NamesAndOthersNone) {
    g_drop.answer = MRFROM2SHORT(DOR_DROP, DO_COPY);
    const ULONG action = OverClient({Host("c/JOBS/A.CMD"), Host("c/B.txt"), Host("elsewhere/X.CMD"),
                                     "https://example.org/Y.CMD", Host("c/JOBS/SUB") + "/", Host("c/JOBS/../B.txt")});
    EXPECT_EQ(action, DO_COPY);
    ASSERT_FALSE(g_drop.seen.empty());
    EXPECT_EQ(Messages(list), std::vector<ULONG>{}) << "the heading strip is the client's";
    for (const Seen& s : g_drop.seen) {
        EXPECT_EQ(s.msg, DM_DRAGOVER);
        EXPECT_EQ(s.hwnd, client);
        EXPECT_EQ(s.operation, DO_DEFAULT);
        EXPECT_EQ(s.source, 0u) << "another program drags";
        EXPECT_EQ(s.freeError, 0u);
        EXPECT_EQ(s.names, (Names{{"C:\\JOBS\\", "A.CMD"},
                                  {"C:\\", "B.txt"},
                                  {"", ""},
                                  {"", ""},
                                  {"C:\\JOBS\\", "SUB"},
                                  {"C:\\", "B.txt"}}));
    }
    // A name that cannot be read says why.
    ASSERT_TRUE(DrgAccessDraginfo(g_drop.last));
    const PDRAGITEM outside = DrgQueryDragitemPtr(g_drop.last, 2);
    ASSERT_NE(outside, nullptr);
    char buf[20] = "junk";
    EXPECT_EQ(DrgQueryStrName(outside->hstrSourceName, sizeof buf, buf), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(WinGetLastError(hab), MAKEERRORID(SEVERITY_ERROR, PMERR_INVALID_PARAMETERS));
    EXPECT_EQ(WinGetLastError(hab), 0u) << "read once";
    EXPECT_EQ(DrgQueryStrNameLen(DrgQueryDragitemPtr(g_drop.last, 0)->hstrContainerName), 8u);
    EXPECT_TRUE(DrgFreeDraginfo(g_drop.last));

    EXPECT_EQ(PmTestDrop(), DO_COPY);
    EXPECT_EQ(Messages(client).back(), DM_DROP);
    EXPECT_EQ(g_drop.seen.back().names.size(), 6u) << "read again at the drop";
    // The drag is over: its information is gone.
    EXPECT_FALSE(DrgAccessDraginfo(g_drop.last));
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_INVALID_PARAMETERS);
}

// The drag-over answer decides what the toolkit shows and whether the drop
// reaches the procedure; the keys held are the drag's operation.
TEST_F(DragDrop, TheDragOverAnswerBecomesTheToolkitsAcceptOrIgnore) {
    const struct {
        USHORT indicator, operation, keys;
        ULONG action;     // told to the toolkit, 0 refused
        ULONG afterDrop;  // the window's last message once dropped
    } cases[] = {
        {DOR_DROP, DO_COPY, DO_DEFAULT, DO_COPY, DM_DROP},
        {DOR_DROP, DO_MOVE, DO_COPY, DO_MOVE, DM_DROP},
        {DOR_DROP, DO_LINK, DO_DEFAULT, DO_LINK, DM_DROP},
        {DOR_DROP, DO_DEFAULT, DO_MOVE, DO_MOVE, DM_DROP},  // what the keys ask for
        {DOR_DROP, DO_DEFAULT, DO_COPY, DO_COPY, DM_DROP},
        {DOR_NODROP, 0, DO_DEFAULT, 0, DM_DRAGLEAVE},
        {DOR_NODROPOP, DO_COPY, DO_COPY, 0, DM_DRAGLEAVE},
        {DOR_NEVERDROP, DO_COPY, DO_DEFAULT, 0, DM_DRAGOVER},  // asked once, then left alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "indicator " << c.indicator << " operation " << c.operation);
        g_drop.seen.clear();
        g_drop.answer = MRFROM2SHORT(c.indicator, c.operation);
        EXPECT_EQ(OverClient({Host("c/JOBS/A.CMD")}, c.keys), c.action);
        ASSERT_FALSE(g_drop.seen.empty());
        EXPECT_EQ(g_drop.seen.front().operation, c.keys);
        EXPECT_EQ(PmTestDrop(), c.action);
        // Refused, the drop is a drag-leave.
        EXPECT_EQ(Messages(client).back(), c.afterDrop);
        if (c.indicator == DOR_NEVERDROP) {
            EXPECT_EQ(Messages(client).size(), 1u);
        }
    }
}

// The list box's procedure gets the list's drags; leaving, dropping and the
// drop help reach the window the drag is over.
TEST_F(DragDrop, TheListBoxAnswersItsOwnDragsAndHearsLeaveAndHelp) {
    g_drop.answer = MRFROM2SHORT(DOR_DROP, DO_COPY);
    EXPECT_EQ(OverList({Host("c/JOBS/A.CMD")}, DO_COPY), DO_COPY);
    ASSERT_FALSE(Messages(list).empty());
    EXPECT_TRUE(Messages(client).empty());
    EXPECT_EQ(g_drop.seen.back().names, (Names{{"C:\\JOBS\\", "A.CMD"}}));

    ASSERT_TRUE(PmTestDropHelp());
    EXPECT_EQ(g_drop.seen.back().msg, DM_DROPHELP);
    EXPECT_EQ(g_drop.seen.back().hwnd, list);
    EXPECT_EQ(g_drop.seen.back().operation, DO_COPY) << "Ctrl is held";

    PmTestDragLeave();
    EXPECT_EQ(g_drop.seen.back().msg, DM_DRAGLEAVE);
    EXPECT_EQ(g_drop.seen.back().hwnd, list);
    EXPECT_FALSE(PmTestDropHelp()) << "no drag is over a window";

    // The default processing of a list box refuses.
    WinSubclassWindow(list, g_drop.listProc);
    g_drop.seen.clear();
    EXPECT_EQ(OverList({Host("c/JOBS/A.CMD")}), 0u);
    EXPECT_EQ(PmTestDrop(), 0u);
    EXPECT_TRUE(g_drop.seen.empty());
}

// A drag that started in this program stays its source's: the target cannot
// free it, and says why. Deleted string handles no longer read.
TEST_F(DragDrop, ADragOfThisProgramIsNotFreedByTheTarget) {
    g_drop.answer = MRFROM2SHORT(DOR_DROP, DO_COPY);
    EXPECT_EQ(OverClient({Host("c/JOBS/A.CMD")}, DO_DEFAULT, TRUE), DO_COPY);
    ASSERT_FALSE(g_drop.seen.empty());
    EXPECT_EQ(g_drop.seen.back().freeError, MAKEERRORID(SEVERITY_ERROR, PMERR_SOURCE_SAME_AS_TARGET));
    EXPECT_NE(g_drop.seen.back().source, 0u);
    EXPECT_EQ(g_drop.seen.back().names, (Names{{"C:\\JOBS\\", "A.CMD"}}));

    PDRAGINFO info = g_drop.last;
    ASSERT_TRUE(DrgAccessDraginfo(info));
    const HSTR container = DrgQueryDragitemPtr(info, 0)->hstrContainerName;
    EXPECT_TRUE(DrgDeleteDraginfoStrHandles(info));
    EXPECT_EQ(Name(container), "");

    // A drag the program makes itself reaches its windows as a message.
    const PDRAGINFO own = DrgAllocDraginfo(2);
    ASSERT_NE(own, nullptr);
    DRAGITEM item{};
    item.hstrContainerName = DrgAddStrHandle("D:\\");
    item.hstrSourceName = DrgAddStrHandle("\\RUN.BAT");
    EXPECT_TRUE(DrgSetDragitem(own, &item, sizeof item, 1));
    EXPECT_FALSE(DrgSetDragitem(own, &item, sizeof item, 2));
    g_drop.seen.clear();
    WinSendMsg(list, DM_DRAGOVER, MPFROMP(own), MPVOID);
    ASSERT_EQ(g_drop.seen.size(), 1u);
    EXPECT_EQ(g_drop.seen[0].names, (Names{{"", ""}, {"D:\\", "\\RUN.BAT"}}));
    EXPECT_EQ(ERRORIDERROR(g_drop.seen[0].freeError), PMERR_SOURCE_SAME_AS_TARGET);
    EXPECT_TRUE(DrgFreeDraginfo(own)) << "the source ends it";
    EXPECT_EQ(Name(item.hstrSourceName), "");
    EXPECT_FALSE(DrgAccessDraginfo(own));
    DRAGINFO stranger{};
    EXPECT_FALSE(DrgAccessDraginfo(&stranger));
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_INVALID_PARAMETERS);
}

}  // namespace
