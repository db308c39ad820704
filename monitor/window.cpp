// The window toolkit routines: class registration, frame creation and
// placement in font units, centring.
#include <cstring>

#include "monitor.h"
#include "monstrings.h"

namespace qd {

// Registers the window class that WndProc serves, creates a frame and places it, and centres a
// window over its parent. Registration loads szAppName first and uses it as the class name, so it
// has to run before a frame of that class is created. The new frame's handle stays in the shared
// hWndFrame, which WndProc's dialogs use as their owner.
BOOL cwRegisterClass() {
    WinLoadString(hAB, 0, STR_APP_NAME, sizeof szAppName, szAppName);
    return WinRegisterClass(hAB, szAppName, WndProc, CS_SIZEREDRAW, 0);
}

namespace {

void ShowFailure(HWND hWndParent, ULONG stringId) {
    char text[80];
    WinLoadString(hAB, 0, stringId, sizeof text, text);
    WinMessageBox(hWndParent, hWndParent, text, nullptr, 0, MB_OK | MB_WARNING);
}

}  // namespace

HWND cwCreateWindow(HWND hWndParent, ULONG ctldata, PCSZ appname, PCSZ title, ULONG ResID, LONG x, LONG y,
                    LONG cx, LONG cy, PHWND phWndClient, ULONG lfStyle, USHORT uSizeStyle) {
    ULONG flCreate = ctldata;
    hWndFrame = WinCreateStdWindow(hWndParent, lfStyle, &flCreate, appname, title, 0, 0, ResID, phWndClient);
    if (hWndFrame == NULLHANDLE) {
        ShowFailure(hWndParent, STR_WINDOW_CREATION_FAILED);
        return NULLHANDLE;
    }
    ULONG flags = ULONG{uSizeStyle} | SWP_ZORDER | SWP_ACTIVATE;
    LONG w = 0, h = 0;
    // With all four values zero the frame is only shown and activated; the zero w and h are then
    // ignored, as neither SWP_SIZE nor SWP_MOVE is set.
    if (cx > 0 || cy > 0 || x != 0 || y != 0) {
        // Font units: a quarter of the desktop font's average character
        // width across, an eighth of its line height up.
        FONTMETRICS fm{};
        const HPS hps = WinGetPS(HWND_DESKTOP);
        GpiQueryFontMetrics(hps, sizeof fm, &fm);
        WinReleasePS(hps);
        w = fm.lAveCharWidth;
        h = fm.lMaxBaselineExt;
        flags |= SWP_SIZE | SWP_MOVE;
    }
    // Multiplying before dividing keeps the fractions: at an average width of 6, a cx of 50 gives
    // 300 / 4 = 75 pixels.
    if (!WinSetWindowPos(hWndFrame, HWND_TOP, x * w / 4, y * h / 8, cx * w / 4, cy * h / 8, flags)) {
        ShowFailure(hWndParent, STR_WINDOW_POSITIONING_FAILED);
        return NULLHANDLE;
    }
    return hWndFrame;
}

BOOL cwCenter(HWND hWnd, HWND hWndParent) {
    const LONG screenX = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    const LONG screenY = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    SWP win{}, parent{};
    WinQueryWindowPos(hWnd, &win);
    if (hWndParent == HWND_DESKTOP || !WinQueryWindowPos(hWndParent, &parent)) {
        parent = SWP{};
        parent.cx = screenX;
        parent.cy = screenY;
    }
    LONG x = parent.x + parent.cx / 2 - win.cx / 2;
    LONG y = parent.y + parent.cy / 2 - win.cy / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // These limits come last, so they win for an oversized window: 700 wide on a 640 screen, x
    // goes from -30 to 0 to -60. As y counts upwards, the top edge stays in view.
    if (x + win.cx > screenX) x = screenX - win.cx;
    if (y + win.cy > screenY) y = screenY - win.cy;
    return WinSetWindowPos(hWnd, HWND_TOP, x, y, 0, 0, SWP_MOVE | SWP_ZORDER);
}

}  // namespace qd
