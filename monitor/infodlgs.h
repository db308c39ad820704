// The job details (101), about (103), job log (104) and job-end options (107)
// dialogs, each opened modally by a menu command of the main window.
#pragma once

#include "pm.h"

namespace qd {

MRESULT KV53135MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// Fills dialog 101 from the selected list line and the job's current records.
void DisplayJobDetail(HWND hWndDlg);
MRESULT ABOUTQORMsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT KV53154MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT KV50832MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// The procedure of one of these four dialogs, null for any other id.
PFNWP InfoDialogProc(ULONG dialogId);

}  // namespace qd
