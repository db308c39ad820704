// QD4006: the main window, its procedure and the start and end of the
// program. The steps are split so a test can start the monitor in its own
// process, drive it, and end it as the program would.
#pragma once

#include <cstdint>
#include <string>

#include "joblist.h"
#include "paths.h"
#include "pm.h"

namespace qd {

// ---- the window thread's globals
extern HAB hAB;
extern HMQ hMQ;
extern HWND hWndFrame;
extern HWND hWndClient;
extern HWND hWndListBox;
extern PFNWP pfnwpList;
extern HWND hWndQD4006Help;
extern char szAppName[20];
extern char szTitle[42];
extern char JobListHdg1[10], JobListHdg2[60], JobListHdg3[75], JobListHdg4[75];
extern char RecurPeriods[43][30];
extern char QueueTable[3][8];
extern char PriorityTable[4][20];
extern bool ZQTerminated;
extern MonitorPaths Paths;
// The line last reported selected, LIT_NONE for none.
extern LONG CurrLBItem;
// The submission dialog's mode: 0 new job, 1 update of the selected job.
extern USHORT SelPDC;

// Start-up up to the running message loop. Gives -1 when the monitor runs
// (its windows made, the listener started), else the exit code.
int MonitorStart(int argc, char** argv);
// The message loop, until WM_QUIT.
void MonitorLoop();
// The shutdown: the listener ended first, then help, windows and queue.
// Gives the exit code.
int MonitorEnd();
// All three.
int MonitorMain(int argc, char** argv);

// ---- window routines
BOOL cwRegisterClass();
HWND cwCreateWindow(HWND hWndParent, ULONG ctldata, PCSZ appname, PCSZ title, ULONG ResID, LONG x, LONG y,
                    LONG cx, LONG cy, PHWND hWndClient, ULONG lfStyle, USHORT uSizeStyle);
BOOL cwCenter(HWND hWnd, HWND hWndParent);

MRESULT WndProc(HWND hWnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The job list box's procedure: passes the drag messages on to the client.
MRESULT ListSubclassProc(HWND hWnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The job-end notice, dialog 102.
MRESULT KV53136MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// The submission dialog, modal, owned by `owner`, in the mode SelPDC gives
// (filled in from a dropped file while DropFlag is set). The menu command and
// the drop both open it here.
void OpenSubmitDialog(HWND owner);

// Refills the list box and ListBoxInfo; the selection follows the chosen line.
ULONG UpdateJobList();
// The lines of the latest refresh.
const JobListLines& CurrentJobList();

// Connects when not connected, makes the first refresh and enables the Queue
// and Job menus, or disables them and shows that the service is lost when
// there is no connection.
void ConnectToZorquel();

// The token of the service's start the monitor is connected to (0 while it
// is not): a service started again answers with another.
extern std::uint32_t ServiceToken;
// True when the service that answers now is the start named by `token`.
bool ServiceStillAnswers(std::uint32_t token);
// Notices a service that has ended (or was replaced by another start) and
// connects to one that answers again. The window's timer and every refresh
// that finds no service call it.
void CheckService();
// The job list's one line for a lost service, in place of the jobs.
void ShowServiceLost();
// The window timer that calls CheckService, and how often.
inline constexpr ULONG TIMER_SERVICE_CHECK = 1;
inline constexpr ULONG SERVICE_CHECK_MS = 2000;

struct MODATTRINFO {
    USHORT WinID;
    USHORT NumOfSubs;
    USHORT SubMenuID[10];
    USHORT SubMenuStat[10];
};
MRESULT ModWinAttr(HWND hWndFrame, USHORT ChildWinID, MODATTRINFO* ModStruct);

}  // namespace qd
