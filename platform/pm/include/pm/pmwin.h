// Windows, messages and the message queue.
//
// Every window belongs to the thread that created it, the one that called
// WinCreateMsgQueue (in a program: the thread that also called
// WinInitialize). Window procedures run on that thread only. WinPostMsg and
// WinPostQueueMsg may be called from any thread: the message joins the owning
// thread's queue behind every message posted before it and is dispatched
// there, also while a modal dialog or message box runs its own loop.
// WinSendMsg from another thread waits until the owning thread has run the
// procedure.
//
// Coordinates are those of the programs: origin at the lower-left corner of
// the parent (the screen for a top-level window), y growing upwards, in
// pixels. The layer converts them to the toolkit's own once, when it places a
// window, and keeps a child at its distance from the parent's lower edge when
// the parent changes height.
#pragma once

#include "pmdef.h"

// ---- special window handles
inline constexpr HWND HWND_DESKTOP = 1;
inline constexpr HWND HWND_OBJECT = 2;
inline constexpr HWND HWND_TOP = 3;
inline constexpr HWND HWND_BOTTOM = 4;

// ---- window messages
inline constexpr ULONG WM_NULL = 0x0000;
inline constexpr ULONG WM_CREATE = 0x0001;      // mp1 control data, mp2 0
inline constexpr ULONG WM_DESTROY = 0x0002;
inline constexpr ULONG WM_ENABLE = 0x0004;
inline constexpr ULONG WM_SHOW = 0x0005;
inline constexpr ULONG WM_MOVE = 0x0006;
inline constexpr ULONG WM_SIZE = 0x0007;        // mp1 old (cx, cy), mp2 new (cx, cy)
inline constexpr ULONG WM_SETFOCUS = 0x000F;    // mp1 other window, mp2 TRUE when gaining
inline constexpr ULONG WM_COMMAND = 0x0020;     // mp1 (id), mp2 (CMDSRC_*, pointer flag)
inline constexpr ULONG WM_SYSCOMMAND = 0x0021;  // mp1 (SC_* id), mp2 (CMDSRC_*, pointer flag)
inline constexpr ULONG WM_HELP = 0x0022;        // mp1 (id), mp2 (CMDSRC_*, pointer flag)
inline constexpr ULONG WM_PAINT = 0x0023;
inline constexpr ULONG WM_TIMER = 0x0024;       // mp1 (timer id)
inline constexpr ULONG WM_CLOSE = 0x0029;
inline constexpr ULONG WM_QUIT = 0x002A;
inline constexpr ULONG WM_CONTROL = 0x0030;     // mp1 (id, notification code), mp2 control data
inline constexpr ULONG WM_INITDLG = 0x003B;     // mp1 focus window, mp2 creation parameters
inline constexpr ULONG WM_CHAR = 0x007A;
inline constexpr ULONG WM_USER = 0x1000;

// Sources of WM_COMMAND, WM_SYSCOMMAND and WM_HELP (low word of mp2).
inline constexpr USHORT CMDSRC_PUSHBUTTON = 1;
inline constexpr USHORT CMDSRC_MENU = 2;
inline constexpr USHORT CMDSRC_ACCELERATOR = 3;
inline constexpr USHORT CMDSRC_OTHER = 0;

// System commands. The help items carry these ids; the help manager
// answers them (keys help, help index, extended help).
inline constexpr USHORT SC_CLOSE = 0x8004;
inline constexpr USHORT SC_HELPKEYS = 32786;
inline constexpr USHORT SC_HELPINDEX = 32787;
inline constexpr USHORT SC_HELPEXTENDED = 32788;

// ---- window styles (high word common to all classes)
inline constexpr ULONG WS_VISIBLE = 0x80000000u;
inline constexpr ULONG WS_DISABLED = 0x40000000u;
inline constexpr ULONG WS_CLIPCHILDREN = 0x20000000u;
inline constexpr ULONG WS_CLIPSIBLINGS = 0x10000000u;
inline constexpr ULONG WS_PARENTCLIP = 0x08000000u;
inline constexpr ULONG WS_SAVEBITS = 0x04000000u;
inline constexpr ULONG WS_SYNCPAINT = 0x02000000u;
inline constexpr ULONG WS_TABSTOP = 0x00020000u;
inline constexpr ULONG WS_GROUP = 0x00010000u;

// Class styles (WinRegisterClass).
inline constexpr ULONG CS_MOVENOTIFY = 0x00000001u;
inline constexpr ULONG CS_SIZEREDRAW = 0x00000004u;
inline constexpr ULONG CS_CLIPCHILDREN = 0x20000000u;
inline constexpr ULONG CS_SYNCPAINT = 0x02000000u;

// ---- the preregistered classes
inline constexpr PCSZ WC_FRAME = "#1";
inline constexpr PCSZ WC_BUTTON = "#3";
inline constexpr PCSZ WC_MENU = "#4";
inline constexpr PCSZ WC_STATIC = "#5";
inline constexpr PCSZ WC_ENTRYFIELD = "#6";
inline constexpr PCSZ WC_LISTBOX = "#7";

// ---- frame windows
// Frame creation flags (WinCreateStdWindow, dialog templates).
inline constexpr ULONG FCF_TITLEBAR = 0x00000001u;
inline constexpr ULONG FCF_SYSMENU = 0x00000002u;
inline constexpr ULONG FCF_MENU = 0x00000004u;
inline constexpr ULONG FCF_SIZEBORDER = 0x00000008u;
inline constexpr ULONG FCF_MINBUTTON = 0x00000010u;
inline constexpr ULONG FCF_MAXBUTTON = 0x00000020u;
inline constexpr ULONG FCF_MINMAX = 0x00000030u;
inline constexpr ULONG FCF_VERTSCROLL = 0x00000040u;
inline constexpr ULONG FCF_HORZSCROLL = 0x00000080u;
inline constexpr ULONG FCF_DLGBORDER = 0x00000100u;
inline constexpr ULONG FCF_BORDER = 0x00000200u;
inline constexpr ULONG FCF_SHELLPOSITION = 0x00000400u;
inline constexpr ULONG FCF_TASKLIST = 0x00000800u;
inline constexpr ULONG FCF_NOBYTEALIGN = 0x00001000u;
inline constexpr ULONG FCF_NOMOVEWITHOWNER = 0x00002000u;
inline constexpr ULONG FCF_ICON = 0x00004000u;
inline constexpr ULONG FCF_ACCELTABLE = 0x00008000u;
inline constexpr ULONG FCF_STANDARD = 0x0000CC3Fu;

// Frame styles.
inline constexpr ULONG FS_ICON = 0x00000001u;
inline constexpr ULONG FS_ACCELTABLE = 0x00000002u;
inline constexpr ULONG FS_SHELLPOSITION = 0x00000004u;
inline constexpr ULONG FS_TASKLIST = 0x00000008u;
inline constexpr ULONG FS_NOBYTEALIGN = 0x00000010u;
inline constexpr ULONG FS_NOMOVEWITHOWNER = 0x00000020u;
inline constexpr ULONG FS_SYSMODAL = 0x00000040u;
inline constexpr ULONG FS_DLGBORDER = 0x00000080u;
inline constexpr ULONG FS_BORDER = 0x00000100u;
inline constexpr ULONG FS_SCREENALIGN = 0x00000200u;
inline constexpr ULONG FS_MOUSEALIGN = 0x00000400u;
inline constexpr ULONG FS_SIZEBORDER = 0x00000800u;

// Frame control ids (WinWindowFromID on a frame).
inline constexpr ULONG FID_SYSMENU = 0x8002;
inline constexpr ULONG FID_TITLEBAR = 0x8003;
inline constexpr ULONG FID_MENU = 0x8005;
inline constexpr ULONG FID_CLIENT = 0x8008;

// ---- positioning (WinSetWindowPos, SWP.fl)
inline constexpr ULONG SWP_SIZE = 0x0001;
inline constexpr ULONG SWP_MOVE = 0x0002;
inline constexpr ULONG SWP_ZORDER = 0x0004;
inline constexpr ULONG SWP_SHOW = 0x0008;
inline constexpr ULONG SWP_HIDE = 0x0010;
inline constexpr ULONG SWP_NOREDRAW = 0x0020;
inline constexpr ULONG SWP_NOADJUST = 0x0040;
inline constexpr ULONG SWP_ACTIVATE = 0x0080;
inline constexpr ULONG SWP_DEACTIVATE = 0x0100;
inline constexpr ULONG SWP_MINIMIZE = 0x0400;
inline constexpr ULONG SWP_MAXIMIZE = 0x0800;
inline constexpr ULONG SWP_RESTORE = 0x1000;

// WinQueryWindow.
inline constexpr LONG QW_PARENT = 5;
inline constexpr LONG QW_OWNER = 4;

// ---- system values (WinQuerySysValue)
inline constexpr LONG SV_CXSCREEN = 20;
inline constexpr LONG SV_CYSCREEN = 21;
inline constexpr LONG SV_CXFULLSCREEN = 24;
inline constexpr LONG SV_CYFULLSCREEN = 25;

// ---- anchor block and queue
HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);
// Waits for the next message of the calling thread's queue; FALSE for WM_QUIT.
// The filter arguments are accepted and must be 0 (no filtering).
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
HAB WinQueryAnchorBlock(HWND hwnd);

// ---- classes and windows
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData);
// A standard frame with the client of the given class; flCreateFlags (FCF_*)
// picks the frame's parts; FCF_MENU, FCF_ACCELTABLE and FCF_ICON load the
// menu, accelerator table and icon of id idResources from hmod's resources.
// The frame's window id is idResources.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE hmod, ULONG idResources,
                        PHWND phwndClient);
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID pPresParams);
BOOL WinDestroyWindow(HWND hwnd);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Replaces the window's procedure; gives the previous one, which the new
// procedure calls for what it does not handle itself.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

BOOL WinIsWindow(HAB hab, HWND hwnd);
HWND WinWindowFromID(HWND hwndParent, ULONG id);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
USHORT WinQueryWindowID(HWND hwnd);
BOOL WinQueryWindowProcess(HWND hwnd, PPID ppid, PTID ptid);

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);
// Off: the window is not repainted until switched on again, then once.
BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable);
BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndFocus);
HWND WinQueryFocus(HWND hwndDesktop);
HWND WinQueryActiveWindow(HWND hwndDesktop);

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);

LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);

// ---- presentation parameters
inline constexpr ULONG PP_FONTNAMESIZE = 15;
// PP_FONTNAMESIZE: "points.face", e.g. "10.System Monospaced". The faces
// "System Monospaced" and "Courier" are the system's fixed-pitch font, "System
// Proportional" and "Helv" its general font; another face is asked for by
// name. Children that set no font of their own inherit it.
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);

// ---- timers (WM_TIMER to the window, one pending at a time per timer)
ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

// ---- alarms and beeps. Both return at once; the sound is the desktop's.
inline constexpr ULONG WA_WARNING = 0;
inline constexpr ULONG WA_NOTE = 1;
inline constexpr ULONG WA_ERROR = 2;
BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType);
APIRET DosBeep(ULONG frequency, ULONG duration);

// ---- the task list: the entry's title becomes the frame's title.
inline constexpr ULONG MAXNAMEL = 60;
inline constexpr UCHAR SWL_INVISIBLE = 0x01;
inline constexpr UCHAR SWL_GRAYED = 0x02;
inline constexpr UCHAR SWL_VISIBLE = 0x04;
inline constexpr UCHAR SWL_NOTJUMPABLE = 0x01;
inline constexpr UCHAR SWL_JUMPABLE = 0x02;
struct SWCNTRL {
    HWND hwnd;
    HWND hwndIcon;
    ULONG hprog;
    PID idProcess;
    ULONG idSession;
    UCHAR uchVisibility;
    UCHAR fbJump;
    CHAR szSwtitle[MAXNAMEL + 4];
    ULONG bProgType;
};
typedef SWCNTRL* PSWCNTRL;
HSWITCH WinAddSwitchEntry(PSWCNTRL pswctl);
ULONG WinRemoveSwitchEntry(HSWITCH hsw);
