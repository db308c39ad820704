// QD4019's start-up, main window procedure, the installation and the end.
#include <cstdint>
#include <algorithm>
#include <cstring>

#include "filesteps.h"
#include "installer.h"

namespace qi {

HAB hAB = NULLHANDLE;
HMQ hMQ = NULLHANDLE;
HWND hWndFrame = NULLHANDLE;
HWND hWndClient = NULLHANDLE;
INSTALL_SETTINGS Settings;
char DriveTable[26];

namespace {

// The frame is aligned to the screen rather than to the pointer.
constexpr ULONG FCF_SCREENALIGN = 0x00020000u;
constexpr ULONG MAIN_FRAME_FLAGS =
    FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_SHELLPOSITION | FCF_SCREENALIGN;

char szClassName[81];
char szTitle[81];
SWCNTRL Swctl{};
// Set by the error report: the program then ends with 1, so a script that
// runs the installer learns that it did not finish.
bool InstallFailed = false;

ULONG ShowDialog(PFNWP proc, ULONG id) {
    return WinDlgBox(HWND_DESKTOP, hWndClient, proc, 0, id,
                     reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(hWndClient)));
}

void SetDesktopPointer(LONG id) { WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, id, FALSE)); }

// A text file could not be opened, read or written: the report, then the end.
void ReportFailure(const INSTALL_ERROR& err) {
    InstallFailed = true;
    SetDesktopPointer(SPTR_ARROW);
    WinMessageBox(HWND_DESKTOP, hWndClient, InstallErrorText(err).c_str(), szTitle, 0, MB_OK | MB_ERROR);
}

int Release(int code) {
    if (hWndFrame != NULLHANDLE) WinDestroyWindow(hWndFrame);
    if (hMQ != NULLHANDLE) WinDestroyMsgQueue(hMQ);
    if (hAB != NULLHANDLE) WinTerminate(hAB);
    hWndFrame = hWndClient = NULLHANDLE;
    hMQ = hAB = NULLHANDLE;
    return code;
}

}  // namespace

void RunInstallation() {
    // A dialog ended by the program's end (its window closed while the
    // dialog was open) stops the installation as Cancel does: nothing is
    // written for a user who closed the installer.
    if (ShowDialog(QD4007S1MsgProc, DLG_NOTICE) == DID_ERROR || Settings.StopFlag == 'Y') return;

    std::memset(DriveTable, ' ', sizeof DriveTable);
    USHORT rc = 0;
    W57601MAP(DriveTable, &rc);

    if (ShowDialog(QD4007S2MsgProc, DLG_PATHS) == DID_ERROR || Settings.StopFlag == 'Y') return;
    if (ShowDialog(QD4007S3MsgProc, DLG_CONFIG) == DID_ERROR) return;

    SetDesktopPointer(SPTR_WAIT);
    INSTALL_ERROR err;
    if (!RunFileSteps(Settings, err)) return ReportFailure(err);
    if (Settings.UpdateConfig == 'Y') {
        if (!UpdateConfigSys(Settings, err)) return ReportFailure(err);
        ShowDialog(QD4007S4MsgProc, DLG_DONE_UPDATED);
    } else {
        ShowDialog(QD4007S5MsgProc, DLG_DONE_MANUAL);
    }
    SetDesktopPointer(SPTR_ARROW);
}

MRESULT MyWndProc(HWND hWnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CREATE:
        WinPostMsg(hWnd, WM_COMMAND, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case WM_COMMAND:
        RunInstallation();
        WinPostMsg(hWnd, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case WM_PAINT: {
        RECTL rect{};
        const HPS hps = WinBeginPaint(hWnd, NULLHANDLE, nullptr);
        WinQueryWindowRect(hWnd, &rect);
        WinFillRect(hps, &rect, CLR_BACKGROUND);
        WinEndPaint(hps);
        return MRFROMLONG(0);
    }
    case WM_CLOSE:
        if (hWnd == hWndClient) WinPostMsg(hWnd, WM_QUIT, MPVOID, MPVOID);
        return MRFROMLONG(0);
    default: return WinDefWindowProc(hWnd, msg, mp1, mp2);
    }
}

int InstallerStart() {
    InstallFailed = false;
    InitInstallSettings(Settings);
    std::memset(DriveTable, ' ', sizeof DriveTable);
    hAB = WinInitialize(0);
    if (hAB == NULLHANDLE) return 1;
    hMQ = WinCreateMsgQueue(hAB, 0);
    if (hMQ == NULLHANDLE) return Release(1);
    PmSetResources(0, InstallerResources());

    WinLoadString(hAB, 0, STR_TITLE, sizeof szClassName, szClassName);
    if (!WinRegisterClass(hAB, szClassName, MyWndProc, CS_SIZEREDRAW, 0)) return 1;
    WinLoadString(hAB, 0, STR_TITLE, sizeof szTitle, szTitle);

    ULONG flCreate = MAIN_FRAME_FLAGS;
    hWndFrame = cwCreateWindow(HWND_DESKTOP, &flCreate, szClassName, szTitle, ID_RESOURCES, 0, 0, 0, 0,
                               &hWndClient, 0, SWP_SHOW);
    if (hWndFrame == NULLHANDLE) return Release(1);

    Swctl = SWCNTRL{};
    Swctl.hwnd = hWndFrame;
    WinQueryWindowProcess(hWndFrame, &Swctl.idProcess, nullptr);
    Swctl.uchVisibility = SWL_VISIBLE;
    Swctl.fbJump = SWL_JUMPABLE;
    // The task list keeps the first MAXNAMEL characters of the title.
    std::memcpy(Swctl.szSwtitle, szTitle, std::min<std::size_t>(std::strlen(szTitle), MAXNAMEL));
    WinAddSwitchEntry(&Swctl);
    return -1;
}

void InstallerLoop() {
    QMSG qmsg{};
    while (WinGetMsg(hAB, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hAB, &qmsg);
}

int InstallerEnd() { return Release(InstallFailed ? 1 : 0); }

int InstallerMain() {
    const int rc = InstallerStart();
    if (rc >= 0) return rc;
    InstallerLoop();
    return InstallerEnd();
}

}  // namespace qi
