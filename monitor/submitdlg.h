// Dialog 100, the submission and update dialog, and the routines it shares
// with the other dialogs.
#pragma once

#include <string>

#include "pm.h"

namespace qd {

// Shows string MsgID (caption string 11) in a message box owned by hWndDlg;
// the box's answer.
ULONG DisplayErrorMsg(HWND hWndDlg, USHORT MsgID);

}  // namespace qd
