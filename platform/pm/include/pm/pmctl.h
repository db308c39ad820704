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

// ---- check boxes and radio buttons (WC_BUTTON with one of these primary
// styles). A manual box or button only notifies: the program sets its check.
// An automatic radio button, clicked, checks itself and clears the other radio
// buttons of its group; a group runs from a WS_GROUP item of the dialog to the
// item before the next one. A click sends the owner WM_CONTROL (id, BN_CLICKED)
// with the button's handle in mp2, after the check has changed; a double click
// adds BN_DBLCLICKED. BM_SETCHECK changes the check quietly. An arrow key moves
// the focus among the buttons of the group, and a radio button reached so is
// clicked unless it has BS_NOCURSORSELECT. The layer sends no notification of
// its own when a dialog opens: the first one follows what the user or the
// program does.
inline constexpr ULONG BS_CHECKBOX = 0x0001;
inline constexpr ULONG BS_AUTOCHECKBOX = 0x0002;
inline constexpr ULONG BS_RADIOBUTTON = 0x0003;
inline constexpr ULONG BS_AUTORADIOBUTTON = 0x0004;
inline constexpr ULONG BS_PRIMARYSTYLES = 0x000F;
inline constexpr ULONG BS_NOCURSORSELECT = 0x2000;

inline constexpr ULONG BM_QUERYCHECKINDEX = 0x0123;  // -> index among the group's radio buttons, or -1
inline constexpr ULONG BM_QUERYCHECK = 0x0124;       // -> 0 or 1
inline constexpr ULONG BM_SETCHECK = 0x0125;         // mp1 0 or 1 -> the previous state

inline constexpr USHORT BN_CLICKED = 1;
inline constexpr USHORT BN_DBLCLICKED = 2;

inline USHORT WinCheckButton(HWND hwndDlg, ULONG idItem, USHORT usCheckState) {
    return SHORT1FROMMR(WinSendDlgItemMsg(hwndDlg, idItem, BM_SETCHECK, MPFROMSHORT(usCheckState), MPVOID));
}
inline USHORT WinQueryButtonCheckstate(HWND hwndDlg, ULONG idItem) {
    return SHORT1FROMMR(WinSendDlgItemMsg(hwndDlg, idItem, BM_QUERYCHECK, MPVOID, MPVOID));
}

// ---- enabling controls: a disabled control takes no input and no focus.
inline BOOL WinEnableControl(HWND hwndDlg, ULONG idItem, BOOL fEnable) {
    return WinEnableWindow(WinWindowFromID(hwndDlg, idItem), fEnable);
}
inline BOOL WinIsControlEnabled(HWND hwndDlg, ULONG idItem) {
    return WinIsWindowEnabled(WinWindowFromID(hwndDlg, idItem));
}

// ---- entry field selection (character positions; EM_SETSEL's 0xFFFF is the end)
inline constexpr ULONG EM_QUERYSEL = 0x0141;  // -> (first, last + 1); no selection: the cursor twice
inline constexpr ULONG EM_SETSEL = 0x0142;    // mp1 (first, last + 1) -> TRUE
// EN_SETFOCUS and EN_KILLFOCUS go to the owner as the field gains and loses
// the focus, the loser's first.

// ---- list boxes (also combination boxes): finding an entry's text
inline constexpr ULONG LM_SEARCHSTRING = 0x016B;  // mp1 (LSS_* flags, index to start after or LIT_FIRST), mp2 text
inline constexpr USHORT LSS_SUBSTRING = 0x0001;
inline constexpr USHORT LSS_PREFIX = 0x0002;
inline constexpr USHORT LSS_CASESENSITIVE = 0x0004;
// A multiple-selection list (LS_MULTIPLESEL): LM_SELECTITEM TRUE adds an entry
// to the selection and FALSE takes it out, LIT_NONE clears it; LM_QUERYSELECTION
// with LIT_FIRST gives the first selected entry, with an index the next one
// after it, LIT_NONE when there is none.

// ---- combination boxes: an entry field over a list that drops down. The list
// messages LM_* work on the list; the window text is the field's text.
// CBN_LBSELECT: the selection changed (by the user, with the mouse or the
// arrow keys, or by LM_SELECTITEM). CBN_ENTER: the user confirmed an entry,
// with a click on an entry of the dropped list, Enter in that list, or Enter on
// the box itself (the key then goes on to the dialog's default button). A
// choice made with the arrow keys on the closed box, or by typing its first
// letters, gives CBN_LBSELECT only. mp2 of both: the box's handle.
inline constexpr PCSZ WC_COMBOBOX = "#2";
inline constexpr ULONG CBS_SIMPLE = 0x0001;        // shown as CBS_DROPDOWN
inline constexpr ULONG CBS_DROPDOWN = 0x0002;      // the field can be typed in
inline constexpr ULONG CBS_DROPDOWNLIST = 0x0004;  // the field shows the selected entry only

inline constexpr ULONG CBM_SHOWLIST = 0x0170;      // mp1 TRUE drops the list, FALSE closes it
inline constexpr ULONG CBM_ISLISTSHOWING = 0x0172;

inline constexpr USHORT CBN_EFCHANGE = 1;
inline constexpr USHORT CBN_LBSELECT = 4;
inline constexpr USHORT CBN_SHOWLIST = 6;
inline constexpr USHORT CBN_ENTER = 7;

// ---- multi-line edit. Positions (IPT) count characters, a line break as one.
// Imported text goes in unchanged, each byte a character of the layer's
// character set; CR LF, a lone LF and a lone CR each make one line break, also
// when an import ends between the CR and the LF of a pair. The window text and
// MLM_EXPORT give the text with LF line ends.
inline constexpr PCSZ WC_MLE = "#10";
typedef LONG IPT;
typedef IPT* PIPT;

inline constexpr ULONG MLS_WORDWRAP = 0x00000001u;  // accepted; lines are not wrapped (no program wraps them)
inline constexpr ULONG MLS_BORDER = 0x00000002u;
inline constexpr ULONG MLS_VSCROLL = 0x00000004u;
inline constexpr ULONG MLS_HSCROLL = 0x00000008u;
inline constexpr ULONG MLS_READONLY = 0x00000010u;
inline constexpr ULONG MLS_IGNORETAB = 0x00000020u;

inline constexpr ULONG MLM_SETREADONLY = 0x01B8;       // mp1 TRUE/FALSE -> the previous state
inline constexpr ULONG MLM_QUERYREADONLY = 0x01B9;
inline constexpr ULONG MLM_QUERYLINECOUNT = 0x01BC;
inline constexpr ULONG MLM_QUERYTEXTLENGTH = 0x01C0;   // -> characters
inline constexpr ULONG MLM_FORMAT = 0x01C1;            // mp1 MLFIE_*: accepted; imports read line ends as said above
inline constexpr ULONG MLM_SETIMPORTEXPORT = 0x01C2;   // mp1 transfer buffer, mp2 its size -> TRUE
inline constexpr ULONG MLM_IMPORT = 0x01C3;            // mp1 PIPT (moved past the text), mp2 bytes -> bytes taken
inline constexpr ULONG MLM_EXPORT = 0x01C4;            // mp1 PIPT, mp2 PULONG characters -> bytes given
inline constexpr ULONG MLM_DELETE = 0x01C6;            // mp1 IPT, mp2 characters -> characters deleted
inline constexpr ULONG MLM_INSERT = 0x01C9;            // mp1 text, replacing the selection -> characters
inline constexpr ULONG MLM_SETSEL = 0x01CA;            // mp1 anchor IPT, mp2 cursor IPT
inline constexpr ULONG MLM_QUERYSEL = 0x01CB;          // mp1 MLFQS_* -> IPT
inline constexpr ULONG MLM_COPY = 0x01D9;              // the selection to the clipboard -> characters copied

inline constexpr USHORT MLFIE_CFTEXT = 0;  // the default format
inline constexpr USHORT MLFIE_NOTRANS = 1;
inline constexpr USHORT MLFIE_WINFMT = 2;

inline constexpr USHORT MLFQS_MINMAXSEL = 0;  // -> (first, last) as two shorts
inline constexpr USHORT MLFQS_MINSEL = 1;
inline constexpr USHORT MLFQS_MAXSEL = 2;
inline constexpr USHORT MLFQS_ANCHORSEL = 3;
inline constexpr USHORT MLFQS_CURSORSEL = 4;

inline constexpr USHORT MLN_CHANGE = 7;
inline constexpr USHORT MLN_SETFOCUS = 8;
inline constexpr USHORT MLN_KILLFOCUS = 9;

// ---- a dialog's action bar: WinLoadMenu gives a frame or a dialog the menu
// bar of menu resource idMenu as its FID_MENU child; its items send WM_COMMAND
// (CMDSRC_MENU) to that window. A dialog grows upwards by the bar's height, so
// its controls stay where the template puts them. WM_UPDATEFRAME (mp1 FCF_MENU)
// lays the window out again.
inline constexpr ULONG WM_UPDATEFRAME = 0x0042;
HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu);
