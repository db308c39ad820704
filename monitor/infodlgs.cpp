#include "infodlgs.h"

#include <cstring>

#include "details.h"
#include "jobread.h"
#include "logclear.h"
#include "monglobals.h"
#include "monitor.h"
#include "profile.h"
#include "resources.h"
#include "submit.h"

namespace qd {

namespace {

// Room for a command file's path in the details.
constexpr USHORT CMD_FILE_LIMIT = 260;
// The log is read and handed to the edit field this many bytes at a time.
constexpr ULONG LOG_TRANSFER_SIZE = 132;

// Every dialog here: Ok and Cancel dismiss it with 1, the close command with 0.
bool Dismissed(HWND hWndDlg, ULONG msg, MPARAM mp1) {
    if (msg == WM_CLOSE) return WinDismissDlg(hWndDlg, 0), true;
    if (msg == WM_COMMAND && (SHORT1FROMMP(mp1) == DID_OK || SHORT1FROMMP(mp1) == DID_CANCEL))
        return WinDismissDlg(hWndDlg, 1), true;
    return false;
}

// Reads the job log into the edit field in pieces of the transfer buffer's
// size, each imported whole at the insertion point. A log that cannot be
// opened or read leaves the field empty or partly filled.
void ImportLog(HWND hWndDlg) {
    HFILE f = 0;
    ULONG action = 0;
    if (DosOpen(LogFilename.c_str(), &f, &action, 0, FILE_NORMAL,
                OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr) != NO_ERROR)
        return;
    char buffer[LOG_TRANSFER_SIZE];
    WinSendDlgItemMsg(hWndDlg, ID_LOG_EDIT, MLM_SETIMPORTEXPORT, MPFROMP(buffer), MPFROMLONG(sizeof buffer));
    IPT insertion = 0;
    for (;;) {
        std::memset(buffer, 0, sizeof buffer);
        ULONG got = 0;
        if (DosRead(f, buffer, sizeof buffer, &got) != NO_ERROR || got == 0) break;
        WinSendDlgItemMsg(hWndDlg, ID_LOG_EDIT, MLM_IMPORT, MPFROMP(&insertion), MPFROMLONG(got));
    }
    DosClose(f);
}

// The job-end choices and their flags, in the order Ok looks at them.
struct EndChoice {
    USHORT id;
    USHORT vio, beep;
};
constexpr EndChoice EndChoices[] = {
    {ID_END_DISPLAY_AND_BEEP, 1, 1},
    {ID_END_NOTHING, 0, 0},
    {ID_END_BEEP_ONLY, 0, 1},
    {ID_END_DISPLAY_ONLY, 1, 0},
};

const EndChoice* EndChoiceOf(USHORT id) {
    for (const EndChoice& c : EndChoices)
        if (c.id == id) return &c;
    return nullptr;
}

void CheckOnly(HWND hWndDlg, USHORT id) {
    for (const EndChoice& c : EndChoices)
        WinSendDlgItemMsg(hWndDlg, c.id, BM_SETCHECK, MPFROMSHORT(c.id == id ? 1 : 0), MPVOID);
}

}  // namespace

void DisplayJobDetail(HWND hWndDlg) {
    if (CurrLBItem < 0 || static_cast<std::size_t>(CurrLBItem) >= LIST_INFO_SIZE) return;
    const JobDetailTexts t = ListLineDetails(ListBoxInfo[CurrLBItem]);
    WinSetDlgItemText(hWndDlg, ID_DETAIL_JOBID, t.JobId.c_str());
    WinSetDlgItemText(hWndDlg, ID_DETAIL_NAME, t.JobName.c_str());
    WinSetDlgItemText(hWndDlg, ID_DETAIL_PRIORITY, t.Priority.c_str());
    WinSetDlgItemText(hWndDlg, ID_DETAIL_QUEUE, t.Queue.c_str());
    WinSetDlgItemText(hWndDlg, ID_DETAIL_DATE, t.StartDate.c_str());
    WinSetDlgItemText(hWndDlg, ID_DETAIL_TIME, t.StartTime.c_str());
    WinSetDlgItemText(hWndDlg, ID_DETAIL_STATUS, t.Status.c_str());
    WinSetDlgItemText(hWndDlg, ID_DETAIL_SINGLE_RECUR, t.SingleRecur.c_str());
    if (t.ShowsPeriod) WinSetDlgItemText(hWndDlg, ID_DETAIL_PERIOD, t.Period.c_str());

    // The rest from the job as the service holds it now: it may have started
    // since the list was refreshed, or left the queue.
    JobArea job;
    ULONG ErrorCode = 0;
    if (!GetJob(&job, &ErrorCode)) return;
    const zq::S_COMMANDS* s = JobRecordOf(job.get());
    if (s->JobStatus == zq::JOB_ACTIVE) {
        char elapsed[9] = {};
        GetElapsedTime(s->ExecuteTime, elapsed);
        WinSetDlgItemText(hWndDlg, ID_DETAIL_ELAPSED, elapsed);
    }
    if (s->CmdFileType == zq::FILETYPE_CMD) {
        char path[CMD_FILE_LIMIT] = {};
        GetCmdFilePath(job.get(), path);
        WinSetDlgItemText(hWndDlg, ID_DETAIL_CMDFILE, path);
    } else {
        WinSetDlgItemText(hWndDlg, ID_DETAIL_CMDFILE, "JCL");
    }
}

MRESULT KV53135MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_INITDLG) {
        WinSendDlgItemMsg(hWndDlg, ID_DETAIL_CMDFILE, EM_SETTEXTLIMIT, MPFROMSHORT(CMD_FILE_LIMIT), MPVOID);
        DisplayJobDetail(hWndDlg);
        WinSendDlgItemMsg(hWndDlg, ID_DETAIL_CMDFILE, EM_SETREADONLY, MPFROMSHORT(TRUE), MPVOID);
        return MRFROMLONG(FALSE);
    }
    if (Dismissed(hWndDlg, msg, mp1)) return MRFROMLONG(0);
    return WinDefDlgProc(hWndDlg, msg, mp1, mp2);
}

MRESULT ABOUTQORMsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_INITDLG) {
        cwCenter(hWndDlg, HWND_DESKTOP);
        return MRFROMLONG(FALSE);
    }
    if (Dismissed(hWndDlg, msg, mp1)) return MRFROMLONG(0);
    return WinDefDlgProc(hWndDlg, msg, mp1, mp2);
}

MRESULT KV53154MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            WinLoadMenu(hWndDlg, 0, ID_LOG_MENU);
            WinPostMsg(hWndDlg, WM_UPDATEFRAME, MPFROMLONG(FCF_MENU), MPVOID);
            ImportLog(hWndDlg);
            return MRFROMLONG(FALSE);
        case WM_COMMAND:
            if (SHORT1FROMMP(mp1) == IDM_LOG_COPY) {
                WinSendDlgItemMsg(hWndDlg, ID_LOG_EDIT, MLM_COPY, MPVOID, MPVOID);
                return MRFROMLONG(0);
            }
            if (SHORT1FROMMP(mp1) == ID_LOG_CLEAR) {
                if (WinMessageBox(HWND_DESKTOP, hWndDlg, "Are you sure?", "Clear Log", MSG_CLEAR_LOG,
                                  MB_OKCANCEL | MB_QUERY | MB_HELP | MB_MOVEABLE) == MBID_OK) {
                    // A log that cannot be cleared stays as it was; nothing is shown.
                    ClearLogFile();
                    WinDismissDlg(hWndDlg, 1);
                }
                return MRFROMLONG(0);
            }
            break;
        default:
            break;
    }
    if (Dismissed(hWndDlg, msg, mp1)) return MRFROMLONG(0);
    return WinDefDlgProc(hWndDlg, msg, mp1, mp2);
}

MRESULT KV50832MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            for (const EndChoice& c : EndChoices)
                if (c.vio == VioFlag && c.beep == BeepFlag) CheckOnly(hWndDlg, c.id);
            return MRFROMLONG(FALSE);
        case WM_CONTROL:
            // Every click counts, the first one too: the buttons check
            // nothing by themselves.
            if (SHORT2FROMMP(mp1) == BN_CLICKED && EndChoiceOf(SHORT1FROMMP(mp1)) != nullptr)
                CheckOnly(hWndDlg, SHORT1FROMMP(mp1));
            return MRFROMLONG(0);
        case WM_COMMAND:
            if (SHORT1FROMMP(mp1) != DID_OK) break;
            for (const EndChoice& c : EndChoices)
                if (SHORT1FROMMR(WinSendDlgItemMsg(hWndDlg, c.id, BM_QUERYCHECK, MPVOID, MPVOID)) == 1) {
                    VioFlag = c.vio;
                    BeepFlag = c.beep;
                }
            // Unwritten, the choice holds for this monitor only: the service
            // reads the profile at every job end and would go on as before.
            if (!UpdateProfileFlags())
                WinMessageBox(HWND_DESKTOP, hWndDlg,
                              "The profile KELVANTO.INI could not be written. The monitor follows the new "
                              "choice, but the scheduler keeps announcing job ends as before.",
                              "Zorquel Job End Options", DLG_JOB_END_OPTIONS, MB_OK | MB_WARNING | MB_HELP | MB_MOVEABLE);
            WinDismissDlg(hWndDlg, 1);
            return MRFROMLONG(0);
        default:
            break;
    }
    if (Dismissed(hWndDlg, msg, mp1)) return MRFROMLONG(0);
    return WinDefDlgProc(hWndDlg, msg, mp1, mp2);
}

PFNWP InfoDialogProc(ULONG dialogId) {
    switch (dialogId) {
        case DLG_JOB_DETAILS: return KV53135MsgProc;
        case DLG_ABOUT: return ABOUTQORMsgProc;
        case DLG_DISPLAY_LOG: return KV53154MsgProc;
        case DLG_JOB_END_OPTIONS: return KV50832MsgProc;
        default: return nullptr;
    }
}

}  // namespace qd
