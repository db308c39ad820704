// Controls: list boxes, entry fields, buttons, static texts, menus.
// A control notifies its owner with WM_CONTROL (id, code) and, for push
// buttons, WM_COMMAND (id, CMDSRC_PUSHBUTTON).
#pragma once

#include "pmwin.h"

// ---- list box
inline constexpr ULONG LS_MULTIPLESEL = 0x00000001u;
inline constexpr ULONG LS_OWNERDRAW = 0x00000002u;
inline constexpr ULONG LS_NOADJUSTPOS = 0x00000004u;
inline constexpr ULONG LS_HORZSCROLL = 0x00000008u;

inline constexpr ULONG LM_QUERYITEMCOUNT = 0x0160;     // -> count
inline constexpr ULONG LM_INSERTITEM = 0x0161;         // mp1 index or LIT_END / LIT_SORT*, mp2 text -> index
inline constexpr ULONG LM_SETTOPINDEX = 0x0162;        // mp1 index
inline constexpr ULONG LM_DELETEITEM = 0x0163;         // mp1 index -> items left
inline constexpr ULONG LM_SELECTITEM = 0x0164;         // mp1 index (LIT_NONE: deselect all), mp2 TRUE/FALSE
inline constexpr ULONG LM_QUERYSELECTION = 0x0165;     // mp1 LIT_FIRST -> index or LIT_NONE
inline constexpr ULONG LM_SETITEMTEXT = 0x0166;        // mp1 index, mp2 text
inline constexpr ULONG LM_QUERYITEMTEXTLENGTH = 0x0167;// mp1 index -> length or LIT_ERROR
inline constexpr ULONG LM_QUERYITEMTEXT = 0x0168;      // mp1 (index, buffer size), mp2 buffer -> length
inline constexpr ULONG LM_QUERYTOPINDEX = 0x016D;      // -> index
inline constexpr ULONG LM_DELETEALL = 0x016E;

inline constexpr SHORT LIT_END = -1;
inline constexpr SHORT LIT_SORTASCENDING = -2;
inline constexpr SHORT LIT_SORTDESCENDING = -3;
inline constexpr SHORT LIT_NONE = -1;
inline constexpr SHORT LIT_FIRST = -1;
inline constexpr SHORT LIT_MEMERROR = -2;
inline constexpr SHORT LIT_ERROR = -3;

// Notifications (WM_CONTROL code; mp2 the list box's handle).
inline constexpr USHORT LN_SELECT = 1;   // the selection changed, by the user or LM_SELECTITEM
inline constexpr USHORT LN_SETFOCUS = 2;
inline constexpr USHORT LN_KILLFOCUS = 3;
inline constexpr USHORT LN_ENTER = 5;    // Enter or a double click

// ---- entry field (the text limit starts at 32 characters)
inline constexpr ULONG ES_LEFT = 0x00000000u;
inline constexpr ULONG ES_CENTER = 0x00000001u;
inline constexpr ULONG ES_RIGHT = 0x00000002u;
inline constexpr ULONG ES_AUTOSCROLL = 0x00000004u;
inline constexpr ULONG ES_MARGIN = 0x00000008u;
inline constexpr ULONG ES_READONLY = 0x00000020u;
inline constexpr ULONG ES_UNREADABLE = 0x00000080u;

inline constexpr ULONG EM_QUERYCHANGED = 0x0140;
inline constexpr ULONG EM_SETTEXTLIMIT = 0x0143;  // mp1 limit -> TRUE
inline constexpr ULONG EM_QUERYREADONLY = 0x014D;
inline constexpr ULONG EM_SETREADONLY = 0x014E;   // mp1 TRUE/FALSE -> previous state

inline constexpr USHORT EN_SETFOCUS = 0x0001;
inline constexpr USHORT EN_KILLFOCUS = 0x0002;
inline constexpr USHORT EN_CHANGE = 0x0004;

// ---- buttons
inline constexpr ULONG BS_PUSHBUTTON = 0x0000;
inline constexpr ULONG BS_HELP = 0x0100;          // sends WM_HELP instead of WM_COMMAND
inline constexpr ULONG BS_DEFAULT = 0x0400;       // Enter in the dialog presses it
inline constexpr ULONG BS_NOPOINTERFOCUS = 0x0800;

inline constexpr ULONG BM_CLICK = 0x0120;         // presses the button as a user would

// ---- static texts (DT_* give the alignment)
inline constexpr ULONG SS_TEXT = 0x0001;
inline constexpr ULONG SS_GROUPBOX = 0x0005;

inline constexpr ULONG DT_LEFT = 0x0000;
inline constexpr ULONG DT_QUERYEXTENT = 0x0002;
inline constexpr ULONG DT_TOP = 0x0000;
inline constexpr ULONG DT_CENTER = 0x0100;
inline constexpr ULONG DT_RIGHT = 0x0200;
inline constexpr ULONG DT_VCENTER = 0x0400;
inline constexpr ULONG DT_BOTTOM = 0x0800;
inline constexpr ULONG DT_MNEMONIC = 0x2000;
inline constexpr ULONG DT_WORDBREAK = 0x4000;
inline constexpr ULONG DT_ERASERECT = 0x8000;

// ---- menus (the frame's menu bar is WinWindowFromID(frame, FID_MENU))
inline constexpr USHORT MIS_TEXT = 0x0001;
inline constexpr USHORT MIS_SEPARATOR = 0x0004;
inline constexpr USHORT MIS_SUBMENU = 0x0010;
inline constexpr USHORT MIS_SYSCOMMAND = 0x0040;  // sends WM_SYSCOMMAND instead of WM_COMMAND
inline constexpr USHORT MIS_HELP = 0x0080;        // sends WM_HELP instead of WM_COMMAND

inline constexpr USHORT MIA_CHECKED = 0x2000;
inline constexpr USHORT MIA_DISABLED = 0x4000;

inline constexpr ULONG MM_QUERYITEMCOUNT = 0x0184;
inline constexpr ULONG MM_QUERYITEMTEXT = 0x018B;  // mp1 (id, buffer size), mp2 buffer -> length
inline constexpr ULONG MM_SETITEMTEXT = 0x018E;    // mp1 id, mp2 text
inline constexpr ULONG MM_QUERYITEMATTR = 0x0191;  // mp1 (id, search submenus), mp2 mask -> attributes
inline constexpr ULONG MM_SETITEMATTR = 0x0192;    // mp1 (id, search submenus), mp2 (mask, value) -> TRUE if found
inline constexpr ULONG MM_ISITEMVALID = 0x0193;    // mp1 (id, search submenus) -> TRUE if present and enabled

// ---- dialog controls by id
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
