// What the layer's windows show, rendered on the offscreen platform and read
// back as pixels: multi-line static text, entry fields given long texts, list
// box lines wider than the box, the window colour, message boxes sized to
// their texts and help panels that keep their laid-out lines.
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pm.h"
#include "pm/pmqt.h"
#include "session.h"

namespace {

constexpr ULONG kWait = 30000;  // ms for anything that must happen

enum : USHORT {
    ID_DLG = 600,
    ID_ROOMY = 256,  // a text with room to spare below it
    ID_SHORT = 257,  // the same text in a rectangle one line high
    ID_NAME = 262,
    ID_LIST = 269,
};

constexpr ULONG VIS = WS_VISIBLE;
constexpr ULONG WRAPPED = SS_TEXT | DT_LEFT | DT_TOP | DT_WORDBREAK | VIS;
const char* const kSentences = "Stage 1 is now complete.  Next the files are unpacked.  Then reboot the computer.";

const PMRESOURCES& Resources() {
    static const PMRESOURCES res{
        {},
        {},
        {},
        {{"Drawing", ID_DLG, 10, 10, 240, 130, FS_DLGBORDER, FCF_TITLEBAR, "",
          {
              {kSentences, ID_ROOMY, 8, 40, 100, 80, WC_STATIC, WRAPPED},
              {kSentences, ID_SHORT, 120, 110, 100, 8, WC_STATIC, WRAPPED},
              {"", ID_NAME, 8, 20, 60, 8, WC_ENTRYFIELD, ES_READONLY | ES_MARGIN | VIS},
              {"", ID_LIST, 120, 20, 100, 40, WC_LISTBOX, VIS},
          }}},
        {},
        {},
        {},
    };
    return res;
}

QImage Image(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The first row of the image holding a dark pixel (text), -1 when none does.
int FirstInkRow(const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 96) return y;
    return -1;
}

// The images agree on the rectangle (the same pixels there).
bool SameIn(const QImage& a, const QImage& b, const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

class Drawing : public pmtest::Session<Resources> {
protected:
    HWND dlg = 0;

    void SetUp() override {
        Session::SetUp();
        if (HasFatalFailure()) return;
        dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, ID_DLG, nullptr);
        ASSERT_NE(dlg, 0u);
        PmWidgetFromHwnd(dlg)->show();
    }
    void TearDown() override {
        if (dlg) WinDestroyWindow(dlg);
        Session::TearDown();
    }
    QWidget* W(USHORT id) { return PmWidgetFromHwnd(WinWindowFromID(dlg, id)); }
};

// ---- static text ------------------------------------------------------------------------

TEST_F(Drawing, WordBrokenTextStartsAtTheTopAndIsCutAtTheBottom) {
    const QFontMetrics fm(W(ID_ROOMY)->font());
    // Three or so lines in a rectangle of ten: the first line at the top,
    // not moved down to the middle.
    const QImage roomy = Image(W(ID_ROOMY));
    ASSERT_GT(roomy.height(), 4 * fm.height());
    const int first = FirstInkRow(roomy);
    ASSERT_GE(first, 0);
    EXPECT_LT(first, fm.height());
    // In a rectangle too low for it, the text still starts at the top: the
    // rectangle shows the same first line and loses the rest below.
    const QImage cut = Image(W(ID_SHORT));
    ASSERT_EQ(cut.width(), roomy.width());
    ASSERT_LT(cut.height(), 2 * fm.height());
    EXPECT_GE(FirstInkRow(cut), 0);
    EXPECT_TRUE(SameIn(cut, roomy, cut.rect()));
}

// ---- entry field ------------------------------------------------------------------------

TEST_F(Drawing, AnEntryFieldGivenALongTextShowsItsStart) {
    QWidget* field = W(ID_NAME);
    const QFontMetrics fm(field->font());
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // 32 characters
    ASSERT_GT(fm.horizontalAdvance(QString::fromLatin1(name.c_str())), field->width());
    WinSetDlgItemText(dlg, ID_NAME, "ABC");
    const QImage start = Image(field);
    WinSetDlgItemText(dlg, ID_NAME, name.c_str());
    const QImage whole = Image(field);
    // Where "ABC" stands alone, the long name shows the same "ABC".
    EXPECT_TRUE(SameIn(whole, start, QRect(0, 0, fm.horizontalAdvance("AB"), field->height())));
    char buf[40] = {};
    WinQueryDlgItemText(dlg, ID_NAME, sizeof buf, buf);
    EXPECT_EQ(std::string(buf), name);
}

// ---- list box ---------------------------------------------------------------------------

TEST_F(Drawing, ListBoxLinesWiderThanTheBoxAreCutAtItsEdge) {
    const HWND list = WinWindowFromID(dlg, ID_LIST);
    const char* line = "QUEUE-1                   Active   a line that runs on past the edge";
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP(line));
    auto* view = static_cast<QListWidget*>(PmWidgetFromHwnd(list));
    SWP swp{};
    WinQueryWindowPos(list, &swp);
    // Each size shown as the box lays its lines out for it.
    auto at = [&](LONG cx) {
        WinSetWindowPos(list, HWND_TOP, swp.x, swp.y, cx, swp.cy, SWP_SIZE);
        view->doItemsLayout();
        return Image(view->viewport());
    };
    const QImage wide = at(1000), narrow = at(120);
    ASSERT_LT(QFontMetrics(view->font()).horizontalAdvance(QString::fromLatin1(line)), wide.width());
    // The narrow box shows the left part of the wide one's line, no "...".
    const QRect row = view->visualItemRect(view->item(0));
    EXPECT_TRUE(SameIn(narrow, wide, QRect(0, row.top(), narrow.width() - 1, row.height())));
}

// ---- the window colour ------------------------------------------------------------------

LONG g_fill = SYSCLR_WINDOW;

MRESULT FillProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    RECTL r;
    HPS hps = WinBeginPaint(hwnd, 0, &r);
    WinQueryWindowRect(hwnd, &r);
    WinFillRect(hps, &r, g_fill);
    WinEndPaint(hps);
    return nullptr;
}

TEST_F(Drawing, TheWindowColourIsWhiteOnTheDefaultScheme) {
    ASSERT_TRUE(WinRegisterClass(hab, "Fill", FillProc, CS_SIZEREDRAW, 0));
    ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
    HWND client = 0;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "Fill", "Fill", 0, 0, 0, &client);
    ASSERT_NE(frame, 0u);
    WinSetWindowPos(frame, HWND_TOP, 10, 10, 200, 100, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    struct Case {
        const char* name;
        LONG colour;
        QColor shown;
    } cases[] = {
        {"the system window colour", SYSCLR_WINDOW, Qt::white},
        {"the background colour, the window colour by default", CLR_BACKGROUND, Qt::white},
        {"black", CLR_BLACK, Qt::black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_fill = c.colour;
        const QImage img = Image(PmWidgetFromHwnd(client));
        EXPECT_EQ(QColor(img.pixel(img.width() / 2, img.height() / 2)), c.shown);
    }
    WinDestroyWindow(frame);
}

// ---- message boxes ----------------------------------------------------------------------

struct BoxSeen {
    int width = 0;
    int textWidth = 0, textHeight = 0;
};

// Shows a box and reads its size once it is up, then closes it.
BoxSeen ShowBox(const std::string& text, const std::string& caption) {
    BoxSeen seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QDialog*>(w);
            if (!box || !box->isVisible() || box->windowTitle() != QString::fromLatin1(caption.c_str())) continue;
            auto* label = box->findChild<QLabel*>();
            seen = BoxSeen{box->width(), label->width(), label->height()};
            box->reject();
            poll.stop();
        }
    });
    poll.start(10);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text.c_str(), caption.c_str(), 114, MB_OK), MBID_OK);
    return seen;
}

TEST_F(Drawing, AMessageBoxIsAsWideAsItsLongestLineAndCaption) {
    const QFontMetrics fm(QApplication::font());
    const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
    std::string endless;
    while (fm.horizontalAdvance(QString::fromStdString(endless)) < 2 * screen) endless += "more words ";
    struct Case {
        const char* name;
        std::string text, caption;
        int lines;  // the text's lines when shown, 0: wrapped to more than it has
    } cases[] = {
        {"a short text under a long caption", "Cannot close with active jobs in queue.",
         "\"ZORQUEL\" Installation - a caption longer than the text", 1},
        {"two lines, the second the longest", "Cannot copy C:\\CONFIG.SYS.\n(OS/2 return code 2: the file is not there.)",
         "Zorquel", 2},
        {"a line longer than the screen wraps within it", endless, "Zorquel", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoxSeen seen = ShowBox(c.text, c.caption);
        ASSERT_GT(seen.width, 0) << "the box did not show";
        EXPECT_LE(seen.width, screen);
        EXPECT_GE(seen.width, fm.horizontalAdvance(QString::fromStdString(c.caption)));
        if (c.lines) {
            int longest = 0;
            for (const QString& l : QString::fromStdString(c.text).split('\n'))
                longest = std::max(longest, fm.horizontalAdvance(l));
            EXPECT_GE(seen.textWidth, longest);
            EXPECT_LT(seen.textHeight, (c.lines + 1) * fm.lineSpacing());
        } else {
            EXPECT_GT(seen.textHeight, 2 * fm.lineSpacing());
        }
    }
}

// ---- help panels ------------------------------------------------------------------------

TEST_F(Drawing, HelpPanelsKeepTheirLaidOutLines) {
    PmRegisterHelpLibrary("DRAW.HLP",
                          ".panel 999 Keys\n"
                          "F1      help for the item you are on\n"
                          "F10     move to the menu bar\n"
                          "Arrow keys move through the list;\n"
                          "Enter chooses.  Esc leaves.\n"
                          "\n"
                          "A second paragraph.\n");
    HELPTABLE table{};
    char title[] = "ZORQUEL", library[] = "DRAW.HLP";
    HELPINIT hi{};
    hi.cb = sizeof hi;
    hi.phtHelpTable = &table;
    hi.pszHelpWindowTitle = title;
    hi.pszHelpLibraryName = library;
    const HWND help = WinCreateHelpInstance(hab, &hi);
    ASSERT_NE(help, 0u);
    ASSERT_EQ(hi.ulReturnCode, 0u);
    WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(999), MPFROMSHORT(HM_RESOURCEID));
    ASSERT_EQ(PmQueryHelpPanel(help), 999u);
    QTextBrowser* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = w->findChild<QTextBrowser*>(); b && w->isVisible()) shown = b;
    ASSERT_NE(shown, nullptr);
    // The table keeps its lines and columns; the sentences flow into one
    // line each paragraph, a wide gap after a full stop included.
    EXPECT_EQ(shown->toPlainText().toStdString(),
              "Keys\n"
              "F1      help for the item you are on\n"
              "F10     move to the menu bar\n"
              "Arrow keys move through the list; Enter chooses. Esc leaves.\n"
              "A second paragraph.");
    WinDestroyHelpInstance(help);
}

}  // namespace
