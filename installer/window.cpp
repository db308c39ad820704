// Creating and placing the main window, in dialog units of the desktop font.
#include <cstdint>

#include "installer.h"

namespace qi {

namespace {

void ShowFailure(HWND hWndParent, ULONG stringId) {
    char text[81];
    WinLoadString(hAB, 0, stringId, sizeof text, text);
    WinMessageBox(HWND_DESKTOP, hWndParent, text, nullptr, 0, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

HWND cwCreateWindow(HWND hWndParent, PULONG pflCreate, PCSZ pszClass, PCSZ pszTitle, USHORT ResID, SHORT x,
                    SHORT y, SHORT cx, SHORT cy, PHWND phWndClient, ULONG flStyle, USHORT flExtra) {
    const HWND frame =
        WinCreateStdWindow(hWndParent, flStyle, pflCreate, pszClass, pszTitle, 0, 0, ResID, phWndClient);
    if (frame == NULLHANDLE) {
        ShowFailure(hWndParent, STR_WINDOW_CREATION_FAILED);
        return NULLHANDLE;
    }
    ULONG flags = SWP_ZORDER | SWP_ACTIVATE | flExtra;

    // Hundredths of a pixel per dialog unit: a quarter of the average
    // character width across, an eighth of the line height up.
    FONTMETRICS fm{};
    const HPS hps = WinGetPS(HWND_DESKTOP);
    GpiQueryFontMetrics(hps, sizeof fm, &fm);
    WinReleasePS(hps);
    const std::int64_t unitX = std::int64_t{fm.lAveCharWidth} * 100 / 4;
    const std::int64_t unitY = std::int64_t{fm.lMaxBaselineExt} * 100 / 8;

    if (cx > 0 || cy > 0 || x != 0 || y != 0) flags |= SWP_SIZE | SWP_MOVE;
    if (!WinSetWindowPos(frame, HWND_TOP, static_cast<LONG>(x * unitX / 100), static_cast<LONG>(y * unitY / 100),
                         static_cast<LONG>(cx * unitX / 100), static_cast<LONG>(cy * unitY / 100), flags)) {
        ShowFailure(hWndParent, STR_WINDOW_POSITIONING_FAILED);
        return NULLHANDLE;
    }
    return frame;
}

}  // namespace qi
