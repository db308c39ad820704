// Calls of this layer for tests and tools; none of them is needed to run a
// program. The environment variables act the same for a program run as a
// separate process.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pmdrag.h"
#include "pmwin.h"

// Message boxes answered without showing them. The answerer sees every box;
// returning an MBID_* answers it, returning 0 shows the box as usual. An
// empty function removes the answerer.
// Environment: PM_MSGBOX_ANSWERS="111=OK,116=CANCEL,*=OK" answers boxes by
// window id ('*': any other), with the names OK CANCEL YES NO RETRY ABORT
// IGNORE ENTER or a number.
struct PMMSGBOXINFO {
    HWND hwndOwner;
    std::string text;
    std::string caption;
    ULONG idWindow;
    ULONG flStyle;
};
void PmTestAnswerMessageBoxes(std::function<ULONG(const PMMSGBOXINFO&)> answerer);

// Every timer started from now on fires after at most ms milliseconds
// (0: no limit). Environment: PM_TIMER_LIMIT_MS.
void PmTestSetTimerLimit(ULONG ms);

// Called on every DosBeep and WinAlarm (WinAlarm reports frequency 0), on the
// calling thread. An empty function removes it.
void PmTestOnBeep(std::function<void(ULONG frequency, ULONG duration)> hook);

// Environment: PM_EVENT_LOG=<host file> appends one line per event:
//   msgbox <idWindow> <answer> <caption>|<text>
//   beep <frequency> <duration>
//   dialog <id> open
//   dialog <id> dismiss <result>
//   help <panel id>

// The panel the help instance shows now, 0 when its window is closed; the
// layer's own views have these ids.
inline constexpr ULONG PMHELP_PANEL_USINGHELP = 0xFFFF;
inline constexpr ULONG PMHELP_PANEL_INDEX = 0xFFFE;
inline constexpr ULONG PMHELP_PANEL_CONTENTS = 0xFFFD;
ULONG PmQueryHelpPanel(HWND hwndHelpInstance);
// The text of a panel of the instance's library ("" when there is none).
std::string PmQueryHelpPanelText(HWND hwndHelpInstance, ULONG idPanel);

// Saves what the window shows, with its children, as a PNG file (host path).
BOOL PmSaveWindowImage(HWND hwnd, PCSZ pszHostPath);

// Runs the calling thread's events and messages until done() is true or
// timeoutMs have passed; gives done()'s last value.
BOOL PmTestRunUntil(const std::function<bool()>& done, ULONG timeoutMs);

// Drags files over a window as a file manager would, through the toolkit's
// own drag events (enter, then move): each host path becomes a local file of
// the drag's uri list (an entry not starting with '/' is taken as an address
// as it stands). The events reach the widget under the point (x, y) of hwnd
// (lower-left origin), or its nearest ancestor taking drops, as a real drag's
// do. op chooses the keys held (DO_DEFAULT none, DO_COPY Ctrl, DO_MOVE Shift,
// DO_LINK both); fromThisProgram makes the drag one started in this program.
// Gives the action the toolkit was told (DO_COPY, DO_MOVE, DO_LINK), 0 when
// the window refused the drop. A drag still in progress leaves first.
ULONG PmTestDragOver(HWND hwnd, LONG x, LONG y, const std::vector<std::string>& hostPaths,
                     USHORT op = DO_DEFAULT, BOOL fromThisProgram = FALSE);
// Drops the drag in progress where it is; gives the action accepted, 0 when
// the drop was refused.
ULONG PmTestDrop();
// The drag in progress leaves the window.
void PmTestDragLeave();
// DM_DROPHELP for the drag in progress, sent as the layer sends it; FALSE
// when no drag is over a window.
BOOL PmTestDropHelp();
