// QD4019: the installer. Its window posts itself the one command that runs
// the whole installation: dialogs 1001 to 1003, the file steps, the closing
// dialog 1004 or 1005. The steps are split so a test can run the program in
// its own process and drive its dialogs.
#pragma once

#include "pm.h"
#include "settings.h"

namespace qi {

// ---- resources
inline constexpr ULONG ID_RESOURCES = 1;  // the main window's (empty) action bar
inline constexpr ULONG DLG_NOTICE = 1001;
inline constexpr ULONG DLG_PATHS = 1002;
inline constexpr ULONG DLG_CONFIG = 1003;
inline constexpr ULONG DLG_DONE_UPDATED = 1004;
inline constexpr ULONG DLG_DONE_MANUAL = 1005;

// Controls of dialog 1002.
enum : USHORT {
    ID_SOURCE_DRIVE = 257,
    ID_TARGET_DRIVE = 259,
    ID_TARGET_NAME = 262,
    ID_STARTUP_PATH = 264,
    ID_STARTUP_BACKUP = 266,
};
// Controls of dialog 1003.
enum : USHORT {
    ID_UPDATE_CONFIG = 258,
    ID_CONFIG_BACKUP = 261,
};

enum : ULONG {
    STR_WINDOW_CREATION_FAILED = 1,
    STR_WINDOW_POSITIONING_FAILED = 2,
    STR_FIELD_NOT_COMPLETE = 3,
    STR_TITLE = 10,
    STR_INVALID_DRIVE = 11,
};

// The installer's resources: menu 1, dialogs 1001 to 1005, strings 1 to 11.
const PMRESOURCES& InstallerResources();

// ---- the program's state
extern HAB hAB;
extern HMQ hMQ;
extern HWND hWndFrame;
extern HWND hWndClient;
extern INSTALL_SETTINGS Settings;
// Entry n - 1 is 'Y' when drive letter n of the alphabet is present.
extern char DriveTable[26];

// Start-up up to the running message loop: -1 when the window runs, else
// the exit code.
int InstallerStart();
void InstallerLoop();
// Releases the window, the queue and PM; gives the exit code: 1 after an
// error report, else 0.
int InstallerEnd();
int InstallerMain();

// ---- window routines
HWND cwCreateWindow(HWND hWndParent, PULONG pflCreate, PCSZ pszClass, PCSZ pszTitle, USHORT ResID, SHORT x,
                    SHORT y, SHORT cx, SHORT cy, PHWND phWndClient, ULONG flStyle, USHORT flExtra);
MRESULT MyWndProc(HWND hWnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The installation, as the posted command runs it.
void RunInstallation();

// ---- drives
// Sets entry n - 1 of the table to 'Y' for each drive n present in the
// logical drive map; other entries keep their value. Gives (and stores) the
// map query's return code; when it fails no entry is set.
USHORT W57601MAP(char* pDriveTable, USHORT* pResult);
// A drive letter as typed passes when it is a letter (either case) whose
// table entry is 'Y'.
bool DriveCheck(char letter);

// ---- dialog procedures
MRESULT QD4007S1MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT QD4007S2MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT QD4007S3MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT QD4007S4MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT QD4007S5MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace qi
