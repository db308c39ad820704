// The main window's procedure: the list's size and headings, the commands,
// the help manager's messages and the closing.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "dragdrop.h"
#include "infodlgs.h"
#include "listener.h"
#include "monglobals.h"
#include "monitor.h"
#include "monstrings.h"
#include "resources.h"
#include "zqclient.h"

namespace qd {

USHORT SelPDC = 0;

namespace {

constexpr LONG LIST_TOP_GAP = 28;
// Where the heading lines are painted. The right-hand pair stands over the
// time column, which the five-digit job numbers moved two columns right.
constexpr LONG HEADING_LEFT_X = 8;
constexpr LONG HEADING_RIGHT_X = 336;
constexpr LONG HEADING_COLUMN_SHIFT = 2;

JobListLines CurrentLines;
ChosenLine Chosen;
// The connection the line was chosen on: a service started again numbers
// its jobs afresh, so the chosen number may name another job there.
std::uint32_t ChosenOn = 0;
// While the list is refilled, its own selection changes are not the user's.
bool Refreshing = false;


ULONG ShowBox(PCSZ text, PCSZ caption, ULONG id, ULONG style) {
    return WinMessageBox(HWND_DESKTOP, hWndClient, text, caption, id, style);
}

// What the commands need of the window.
class WindowHost : public CommandHost {
public:
    const zq::D_LIST* SelectedLine() override {
        // No selection, or an index past the lines now shown, is no line.
        if (CurrLBItem < 0 || static_cast<std::size_t>(CurrLBItem) >= CurrentLines.Text.size()) return nullptr;
        return &ListBoxInfo[CurrLBItem];
    }
    bool Confirm(std::uint16_t boxId, const char* text) override {
        return ShowBox(text, "Zorquel", boxId, MB_OKCANCEL | MB_QUERY | MB_HELP | MB_MOVEABLE) == MBID_OK;
    }
    void NoJobSelected(const char* caption) override {
        ShowBox("No job selected!", caption, MSG_NO_JOB, MB_OK | MB_ERROR | MB_HELP | MB_MOVEABLE);
    }
    void OpenDialog(std::uint16_t dialogId, std::uint16_t selPDC) override {
        if (dialogId == DLG_SUBMIT) {
            SelPDC = selPDC;
            OpenSubmitDialog(hWndFrame);
            return;
        }
        if (PFNWP proc = InfoDialogProc(dialogId)) WinDlgBox(HWND_DESKTOP, hWndFrame, proc, 0, dialogId, nullptr);
    }
    void ShowUsingHelp() override {
        if (hWndQD4006Help != NULLHANDLE) WinSendMsg(hWndQD4006Help, HM_DISPLAY_HELP, MPVOID, MPVOID);
    }
    void RefreshList() override {
        // The service's last post as it stops, or a service started again:
        // no answer for this connection, so see what became of the service.
        if (UpdateJobList() == static_cast<ULONG>(zq::ZQE_NOT_CONNECTED)) CheckService();
    }
    void ShowJobEndNotice(std::uintptr_t key) override {
        NoticeTexts texts{};
        if (!TakeNotice(key, texts)) return;
        // Modal, but not waited for: a notice that opens over a message box
        // must not hold back that box's answer until the notice closes.
        PmOpenDlg(HWND_DESKTOP, hWndFrame, KV53136MsgProc, 0, DLG_JOB_END_NOTICE, &texts);
    }
    void Beep() override { DosBeep(1000, 500); }
    void FocusJobList() override { WinSetFocus(HWND_DESKTOP, hWndListBox); }
    void ChangeRefused(std::uint32_t code) override {
        char text[80];
        std::snprintf(text, sizeof text, "The change was not made: OS/2 error %lu.", static_cast<unsigned long>(code));
        ShowBox(text, "Zorquel", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
    }
    void ServiceRestarted() override {
        char text[80] = {};
        WinLoadString(hAB, 0, STR_SERVICE_RESTARTED, sizeof text, text);
        ShowBox(text, "Zorquel", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
    }
};

WindowHost Host;

void Paint(HWND hWnd) {
    RECTL update{};
    const HPS hps = WinBeginPaint(hWnd, NULLHANDLE, &update);
    RECTL all{};
    WinQueryWindowRect(hWnd, &all);
    WinFillRect(hps, &all, SYSCLR_WINDOW);
    FONTMETRICS fm{};
    GpiQueryFontMetrics(hps, sizeof fm, &fm);
    const LONG right = HEADING_RIGHT_X + HEADING_COLUMN_SHIFT * fm.lAveCharWidth;
    const LONG top = all.yTop;
    const struct {
        LONG x, y;
        const char* text;
    } headings[] = {
        {HEADING_LEFT_X, top - 12, JobListHdg1},
        {HEADING_LEFT_X, top - 24, JobListHdg2},
        {right, top - 12, JobListHdg3},
        {right, top - 24, JobListHdg4},
    };
    for (const auto& h : headings) {
        POINTL at{h.x, h.y};
        GpiCharStringAt(hps, &at, static_cast<LONG>(std::strlen(h.text)), h.text);
    }
    WinEndPaint(hps);
}

MRESULT Close(HWND hWnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // The service this window shows as it is asked to close: the only one
    // its close may stop, whatever connects while the question is open.
    const std::uint32_t token = ZQTerminated ? 0 : ServiceToken;
    if (ShowBox("Are you sure you wish to close Zorquel?", "Zorquel", MSG_CLOSE,
                MB_OKCANCEL | MB_QUERY | MB_HELP | MB_MOVEABLE) != MBID_OK)
        return MRFROMLONG(0);
    // That service gone, nothing is stopped: a service started since is not
    // the one this window showed.
    if (!ServiceStillAnswers(token)) return WinDefWindowProc(hWnd, msg, mp1, mp2);
    std::uint32_t ErrorCode = 0;
    ZQTerminate(&ErrorCode);
    if (ErrorCode == static_cast<std::uint32_t>(zq::ZQE_ACTIVE_JOBS)) {
        char text[40];
        WinLoadString(hAB, 0, STR_CLOSE_REFUSED, sizeof text, text);
        ShowBox(text, szAppName, MSG_CLOSE_REFUSED, MB_OK | MB_ERROR | MB_HELP | MB_MOVEABLE);
        return MRFROMLONG(0);
    }
    // Stopped, or the service no longer answers: the loop ends.
    return WinDefWindowProc(hWnd, msg, mp1, mp2);
}

MRESULT HelpError(MPARAM mp1) {
    if (hWndQD4006Help != NULLHANDLE && LONGFROMMP(mp1) == HMERR_NO_MEMORY) {
        ShowBox("Help Terminated Due to Error", "Help Error", 1, MB_OK | MB_HELP | MB_MOVEABLE);
        WinDestroyHelpInstance(hWndQD4006Help);
        hWndQD4006Help = NULLHANDLE;
    } else {
        ShowBox("Help Error Occurred", "Help Error", 1, MB_OK | MB_MOVEABLE);
    }
    return MRFROMLONG(0);
}

}  // namespace

const JobListLines& CurrentJobList() { return CurrentLines; }

void ShowServiceLost() {
    char text[80] = {};
    WinLoadString(hAB, 0, STR_SERVICE_LOST, sizeof text, text);
    Refreshing = true;
    WinSendMsg(hWndListBox, LM_DELETEALL, MPVOID, MPVOID);
    WinSendMsg(hWndListBox, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP(text));
    // The line is no job: nothing is selected and no command finds a line.
    CurrentLines = JobListLines{};
    CurrLBItem = LIT_NONE;
    Refreshing = false;
}

ULONG UpdateJobList() {
    Refreshing = true;
    WinSendMsg(hWndListBox, LM_DELETEALL, MPVOID, MPVOID);
    const CountrySettings country = QueryCountrySettings();
    std::vector<zq::D_LIST> area;
    std::uint16_t UserExpJobs = 0, NumberOfJobs = 0;
    std::uint32_t ErrorCode = FetchJobList(area, UserExpJobs, NumberOfJobs);

    WinEnableWindowUpdate(hWndListBox, FALSE);
    if (ErrorCode == 0 || ErrorCode == static_cast<std::uint32_t>(zq::ZQE_QUEUE_EMPTY)) {
        CurrentLines = WalkJobList(area.data(), UserExpJobs, NumberOfJobs, country);
        for (std::size_t i = 0; i < CurrentLines.Text.size(); ++i) {
            ListBoxInfo[i] = CurrentLines.Info[i];
            WinSendMsg(hWndListBox, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)),
                       MPFROMP(CurrentLines.Text[i].c_str()));
        }
        ErrorCode = 0;
    } else {
        // No service: the list stays empty; ListBoxInfo keeps what it had.
        CurrentLines = JobListLines{};
    }
    WinEnableWindowUpdate(hWndListBox, TRUE);

    // The selection follows the line the user chose; gone, or chosen on the
    // connection before this one, there is none.
    if (ChosenOn != ZQConnectedToken()) Chosen = ChosenLine{};
    const long at = FindChosen(CurrentLines, Chosen);
    CurrLBItem = at >= 0 ? at : LIT_NONE;
    if (at >= 0)
        WinSendMsg(hWndListBox, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(at)), MPFROMLONG(TRUE));
    else
        WinSendMsg(hWndListBox, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_NONE)), MPFROMLONG(FALSE));
    Refreshing = false;
    return ErrorCode;
}

MRESULT WndProc(HWND hWnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_SIZE:
            if (hWndListBox != NULLHANDLE)
                WinSetWindowPos(hWndListBox, NULLHANDLE, 0, 0, SHORT1FROMMP(mp2),
                                static_cast<SHORT>(SHORT2FROMMP(mp2)) - LIST_TOP_GAP, SWP_MOVE | SWP_SIZE);
            return MRFROMLONG(0);
        case WM_PAINT:
            Paint(hWnd);
            return MRFROMLONG(0);
        case WM_CONTROL:
            if (SHORT1FROMMP(mp1) == ID_JOB_LIST)
                if (const ULONG dm = DragMessageOfNotice(SHORT2FROMMP(mp1)))
                    return DragMessage(hWnd, dm, static_cast<PDRAGINFO>(PVOIDFROMMP(mp2)));
            if (SHORT1FROMMP(mp1) == ID_JOB_LIST && SHORT2FROMMP(mp1) == LN_SELECT && !Refreshing) {
                const MRESULT sel =
                    WinSendMsg(hWndListBox, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(LIT_FIRST)), MPVOID);
                CurrLBItem = static_cast<SHORT>(SHORT1FROMMR(sel));
                Chosen = ChosenOf(CurrentLines, CurrLBItem);
                ChosenOn = ZQConnectedToken();
            }
            return MRFROMLONG(0);
        case DM_DRAGOVER:
        case DM_DRAGLEAVE:
        case DM_DROPHELP:
        case DM_DROP:
            return DragMessage(hWnd, msg, static_cast<PDRAGINFO>(PVOIDFROMMP(mp1)));
        case WM_COMMAND:
            if (SHORT1FROMMP(mp1) == CMD_OPEN_DROPPED) {
                OpenDroppedFiles();
                return MRFROMLONG(0);
            }
            RunMenuCommand(SHORT1FROMMP(mp1), reinterpret_cast<std::uintptr_t>(mp2), Host);
            return MRFROMLONG(0);
        case WM_TIMER:
            if (LONGFROMMP(mp1) == TIMER_SERVICE_CHECK) {
                CheckService();
                return MRFROMLONG(0);
            }
            return WinDefWindowProc(hWnd, msg, mp1, mp2);
        case WM_CLOSE:
            return Close(hWnd, msg, mp1, mp2);
        case HM_QUERY_KEYS_HELP:
            return MRFROMSHORT(static_cast<USHORT>(KEYS_HELP_PANEL));
        case HM_ERROR:
            return HelpError(mp1);
        default:
            return WinDefWindowProc(hWnd, msg, mp1, mp2);
    }
}

}  // namespace qd
