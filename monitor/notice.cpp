// Dialog 102, the job-end notice: the ended job's queue, number, name and
// outcome; it closes itself after a minute.
#include "listener.h"
#include "monglobals.h"
#include "monitor.h"
#include "resources.h"

namespace qd {

namespace {
constexpr ULONG NOTICE_TIMER = 13;
constexpr ULONG NOTICE_LIFE_MS = 60000;
constexpr ULONG MESSAGE_FIELD_LIMIT = 55;
}  // namespace

MRESULT KV53136MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG: {
            WinStartTimer(hAB, hWndDlg, NOTICE_TIMER, NOTICE_LIFE_MS);
            // The notice's own copy of its texts, handed over with it.
            const auto* texts = static_cast<const NoticeTexts*>(PVOIDFROMMP(mp2));
            // Without texts the four fields stay empty, while the timer, the beep and the buttons
            // work as usual.
            if (texts != nullptr) {
                WinSetDlgItemText(hWndDlg, ID_NOTICE_QUEUE, texts->EndJobQueueName);
                WinSetDlgItemText(hWndDlg, ID_NOTICE_JOBID, texts->EndJobIdNum);
                WinSetDlgItemText(hWndDlg, ID_NOTICE_NAME, texts->EndJobName);
                // A PM entry field takes 32 characters unless told otherwise, so the limit goes up
                // to 55 before the text is set; in the other order a longer message would already
                // be cut.
                WinSendDlgItemMsg(hWndDlg, ID_NOTICE_MESSAGE, EM_SETTEXTLIMIT, MPFROMSHORT(MESSAGE_FIELD_LIMIT),
                                  MPVOID);
                WinSetDlgItemText(hWndDlg, ID_NOTICE_MESSAGE, texts->EndJobMessage);
            }
            if (BeepFlag == 1) DosBeep(1000, 500);
            return MRFROMLONG(FALSE);
        }
        case WM_TIMER:
            // The end of the minute goes through WM_CLOSE, so a timeout and a close from the
            // system menu share the path that stops the timer and dismisses the dialog.
            WinPostMsg(hWndDlg, WM_CLOSE, MPVOID, MPVOID);
            return MRFROMLONG(0);
        case WM_COMMAND:
            if (SHORT1FROMMP(mp1) == DID_OK || SHORT1FROMMP(mp1) == DID_CANCEL) {
                // Ok and Cancel both end the dialog with result 1; WM_CLOSE, whether from the user
                // or the timer, ends it with 0.
                WinStopTimer(hAB, hWndDlg, NOTICE_TIMER);
                WinDismissDlg(hWndDlg, 1);
            }
            return MRFROMLONG(0);
        case WM_CLOSE:
            WinStopTimer(hAB, hWndDlg, NOTICE_TIMER);
            WinDismissDlg(hWndDlg, 0);
            return MRFROMLONG(0);
        case WM_CONTROL:
            return MRFROMLONG(0);
        default:
            return WinDefDlgProc(hWndDlg, msg, mp1, mp2);
    }
}

}  // namespace qd
