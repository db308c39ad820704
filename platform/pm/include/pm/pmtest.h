// Calls of this layer for tests and tools; none of them is needed to run a
// program. The environment variables act the same for a program run as a
// separate process.
#pragma once

#include <functional>
#include <string>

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
