// Dialog 100: a new job, a dropped file's job, or the update of the selected
// job; the browsing of drives, directories and files for its command file.
#include "submitdlg.h"

#include "monitor.h"
#include "monstrings.h"

namespace qd {

namespace {
constexpr LONG MSG_ROOM = 80;
}  // namespace

ULONG DisplayErrorMsg(HWND hWndDlg, USHORT MsgID) {
    char text[MSG_ROOM] = {}, caption[MSG_ROOM] = {};
    WinLoadString(hAB, 0, MsgID, MSG_ROOM, text);
    WinLoadString(hAB, 0, STR_TITLE, MSG_ROOM, caption);
    return WinMessageBox(HWND_DESKTOP, hWndDlg, text, caption, 0, MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE);
}

}  // namespace qd
