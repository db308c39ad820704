// Dialogs from templates, message boxes, string tables.
#pragma once

#include "pmwin.h"

inline constexpr ULONG DID_OK = 1;
inline constexpr ULONG DID_CANCEL = 2;
inline constexpr ULONG DID_ERROR = 0xFFFF;

// A modal dialog from template idDlg of hmod's resources (0: the program's
// own): the procedure gets WM_INITDLG (mp2 pCreateParams) before the dialog
// shows; the call returns the value given to WinDismissDlg. The dialog is
// positioned relative to hwndParent (the desktop: the screen) in dialog units.
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
// The same in two steps: load (WM_INITDLG sent, not shown) and run modally.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
ULONG WinProcessDlg(HWND hwndDlg);
// A modal dialog that the caller does not wait for: loaded as WinLoadDlg
// does and shown at once, blocking its owner as WinDlgBox's dialog does, but
// the call returns at once and the dialog is destroyed when dismissed. For a
// dialog whose result nobody uses that may open while another modal loop
// runs (a notice over a message box): a loop of its own, nested there, would
// hold back the outer box's answer until the notice had closed. 0 when the
// dialog cannot be loaded, or its procedure dismissed it before it showed.
HWND PmOpenDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams);
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
// Default dialog processing: WM_COMMAND dismisses with the command id;
// WM_CLOSE acts as Cancel; WM_HELP goes to the help manager.
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// Dialog units: a horizontal unit is a quarter of the dialog font's average
// character width, a vertical unit an eighth of its height.
BOOL WinMapDlgPoints(HWND hwndDlg, PPOINTL prgwptl, ULONG cwpt, BOOL fCalcWindowCoords);

// ---- message boxes
inline constexpr ULONG MB_OK = 0x0000;
inline constexpr ULONG MB_OKCANCEL = 0x0001;
inline constexpr ULONG MB_RETRYCANCEL = 0x0002;
inline constexpr ULONG MB_ABORTRETRYIGNORE = 0x0003;
inline constexpr ULONG MB_YESNO = 0x0004;
inline constexpr ULONG MB_YESNOCANCEL = 0x0005;
inline constexpr ULONG MB_CANCEL = 0x0006;
inline constexpr ULONG MB_ENTER = 0x0007;
inline constexpr ULONG MB_ENTERCANCEL = 0x0008;

inline constexpr ULONG MB_NOICON = 0x0000;
inline constexpr ULONG MB_ICONQUESTION = 0x0010;
inline constexpr ULONG MB_ICONEXCLAMATION = 0x0020;
inline constexpr ULONG MB_ICONASTERISK = 0x0030;
inline constexpr ULONG MB_ICONHAND = 0x0040;
inline constexpr ULONG MB_QUERY = MB_ICONQUESTION;
inline constexpr ULONG MB_WARNING = MB_ICONEXCLAMATION;
inline constexpr ULONG MB_INFORMATION = MB_ICONASTERISK;
inline constexpr ULONG MB_CRITICAL = MB_ICONHAND;
inline constexpr ULONG MB_ERROR = MB_CRITICAL;

inline constexpr ULONG MB_DEFBUTTON1 = 0x0000;
inline constexpr ULONG MB_DEFBUTTON2 = 0x0100;
inline constexpr ULONG MB_DEFBUTTON3 = 0x0200;
inline constexpr ULONG MB_APPLMODAL = 0x0000;
inline constexpr ULONG MB_SYSTEMMODAL = 0x1000;
inline constexpr ULONG MB_HELP = 0x2000;      // a Help button: help for the box's window id
inline constexpr ULONG MB_MOVEABLE = 0x4000;

inline constexpr ULONG MBID_OK = 1;
inline constexpr ULONG MBID_CANCEL = 2;
inline constexpr ULONG MBID_ABORT = 3;
inline constexpr ULONG MBID_RETRY = 4;
inline constexpr ULONG MBID_IGNORE = 5;
inline constexpr ULONG MBID_YES = 6;
inline constexpr ULONG MBID_NO = 7;
inline constexpr ULONG MBID_HELP = 8;
inline constexpr ULONG MBID_ENTER = 9;
inline constexpr ULONG MBID_ERROR = 0xFFFF;

// A modal message box. idWindow selects its help: the Help button asks the
// help manager of the owner's frame for the panel that its help subtable
// gives idWindow. A null caption shows "Error". Returns the MBID_* pressed.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);

// ---- string tables: copies at most cchMax - 1 characters and a NUL;
// returns the characters copied, 0 when the string does not exist.
LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer);
