// Dialog 100: a new job, a dropped file's job, or the update of the selected
// job; the browsing of drives, directories and files for its command file.
#include "submitdlg.h"

#include <cstdio>
#include <cstring>

#include "browse.h"
#include "monglobals.h"
#include "dragdrop.h"
#include "monitor.h"
#include "monstrings.h"
#include "submit.h"
#include "zqclient.h"

namespace qd {

namespace {

// Room for a string from the string table with its closing null; messages put together in
// ShowFailure get three times as much.
constexpr LONG MSG_ROOM = 80;
// RecurPeriods has 43 rows, of which the first 40 are offered. A job's period is its row plus 1,
// so 1 to 40.
constexpr USHORT PERIODS = 40;
// Both markers lie outside the rows of the lists, 0 to 2 for queues and 0 to 3 for priorities, so
// they cannot be taken for a choice. SubmitJobToBatch turns 9 into the first queue and regular
// priority, and 8 into the old job's values.
constexpr SHORT NOT_CHOSEN_NEW = 9;     // a new job's queue and priority until chosen
constexpr SHORT NOT_CHOSEN_UPDATE = 8;  // an update's: the job's own
constexpr USHORT SELECT_ALL_END = 0xFFFF;

// The dialog's state; one dialog is open at a time.
JobArea JobPtr;  // the job read for an update, released as the dialog closes
// The connection JobPtr was read on: a service started since numbers its
// jobs afresh, so the update must not reach it with the job's old number.
std::uint32_t JobReadOn = 0;
ULONG ErrorCode = 0;
SHORT QueueIndex = NOT_CHOSEN_NEW;
SHORT PriorityIndex = NOT_CHOSEN_NEW;
char SingleRecurFlag = zq::SINGLE_JOB;
char CmdFile[14];
char CmdPathFile[274];
USHORT DirTblIndex = 0;
USHORT FileTblIndex = 0;

// The command file field gives the dialog at most this many characters.
bool FitsCmdField(const std::string& text) { return text.size() <= CMD_FIELD_ROOM - 1; }

MRESULT Send(HWND dlg, ULONG id, ULONG msg, MPARAM mp1 = MPVOID, MPARAM mp2 = MPVOID) {
    return WinSendDlgItemMsg(dlg, id, msg, mp1, mp2);
}

// Entries go in at the end and unsorted, so row n of the list is entry n of its table. The code
// that turns a selected row into a queue, priority, period or file relies on this.
void Append(HWND dlg, ULONG id, const char* text) {
    Send(dlg, id, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP(text));
}

void SelectEntry(HWND dlg, ULONG id, LONG index) {
    Send(dlg, id, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(index)), MPFROMLONG(TRUE));
}

// The selected entry after `after` (LIT_FIRST: the first), LIT_NONE for none.
SHORT Selected(HWND dlg, ULONG id, SHORT after = LIT_FIRST) {
    // The cast to SHORT turns the 0xFFFF of LIT_NONE into -1, which lets callers test for "nothing
    // selected" with a comparison against 0.
    return static_cast<SHORT>(
        SHORT1FROMMR(Send(dlg, id, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(after)))));
}

// `room` counts the closing null, so at most room - 1 characters come back; the string is then
// shortened to the text really read.
std::string FieldText(HWND dlg, ULONG id, std::size_t room) {
    std::string buf(room, '\0');
    WinQueryDlgItemText(dlg, id, static_cast<LONG>(room), buf.data());
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// A single job has a date and no period. The periods are deselected as well as disabled, so
// returning to a recurring job starts with none marked.
void SingleJob(HWND dlg) {
    SingleRecurFlag = zq::SINGLE_JOB;
    WinEnableControl(dlg, ID_SUB_DATE, TRUE);
    WinEnableControl(dlg, ID_SUB_PERIODS, FALSE);
    Send(dlg, ID_SUB_PERIODS, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_NONE)), MPFROMLONG(FALSE));
}

// A recurring job takes its days from the chosen periods; the disabled date field keeps its text,
// but SubmitJobToBatch does not read it.
void RecurringJob(HWND dlg) {
    SingleRecurFlag = zq::RECURRING_JOB;
    WinEnableControl(dlg, ID_SUB_DATE, FALSE);
    WinEnableControl(dlg, ID_SUB_PERIODS, TRUE);
}

// Field 280 shows a directory too long for it by its end, after "...": the
// deepest names are the ones that tell two directories apart.
void ShowCurrentDirectory(HWND dlg, const char* path) {
    const HWND field = WinWindowFromID(dlg, ID_SUB_CURDIR);
    RECTL room{};
    WinQueryWindowRect(field, &room);
    const HPS hps = WinGetPS(field);
    const auto width = [&](const std::string& text) {
        // The rectangle is made far wider than the field so that it does not limit the
        // measurement; DT_QUERYEXTENT returns the text's extent in it and draws nothing.
        RECTL r{0, 0, 1 << 20, room.yTop};
        WinDrawText(hps, -1, text.c_str(), &r, 0, 0, DT_LEFT | DT_TOP | DT_QUERYEXTENT);
        return r.xRight - r.xLeft;
    };
    const std::string full = path;
    std::string shown = full;
    // One more leading character goes on each round until the text fits: C:\WORK\JOBS becomes
    // ...:\WORK\JOBS, then ...\WORK\JOBS. A path that fits at once is shown whole, and at least
    // its last character is always kept.
    for (std::size_t cut = 1; cut < full.size() && width(shown) > room.xRight - room.xLeft; ++cut)
        shown = "..." + full.substr(cut);
    WinReleasePS(hps);
    WinSetDlgItemText(dlg, ID_SUB_CURDIR, shown.c_str());
}

// The message for a code the checks did not give: a request that failed.
void ShowFailure(HWND dlg, ULONG code) {
    // The product's codes are negative but travel in a ULONG, so they are made signed again before
    // the comparison. ZQE_BAD_DATE is the upper end of the checks' range and ZQE_NO_JOB_KIND the
    // lower, and a code without its sign is the id of its message.
    const auto c = static_cast<std::int32_t>(code);
    if (c <= ZQE_BAD_DATE && c >= ZQE_NO_JOB_KIND) {
        DisplayErrorMsg(dlg, static_cast<USHORT>(-c));
        return;
    }
    // The first case that applies decides the text, so the order matters: what happened to the old
    // job comes before the plain failure, which would leave the user in doubt about that job.
    // Product codes are shown as ZQE numbers, the rest as OS/2 errors.
    char text[3 * MSG_ROOM], caption[MSG_ROOM] = {};
    if (GoneJobID != 0)
        std::snprintf(text, sizeof text,
                      "Job %u is no longer in its queue: it has ended or was cancelled. Nothing was submitted.",
                      GoneJobID);
    else if (LostJob.JobID != 0)
        std::snprintf(text, sizeof text,
                      "The job was not submitted (error %ld), and job %u %s, deleted for the update, "
                      "could not be put back (error %lu).",
                      static_cast<long>(c), LostJob.JobID, LostJob.JobName, static_cast<unsigned long>(LostJob.Code));
    else if (KeptJobID != 0 && zq::IsProductCode(c))
        std::snprintf(text, sizeof text, "Job %u was not changed: error ZQE%d.", KeptJobID, -c);
    else if (KeptJobID != 0)
        std::snprintf(text, sizeof text, "Job %u was not changed: OS/2 error %lu.", KeptJobID,
                      static_cast<unsigned long>(code));
    else if (zq::IsProductCode(c))
        std::snprintf(text, sizeof text, "The job was not submitted: error ZQE%d.", -c);
    else
        std::snprintf(text, sizeof text, "The job was not submitted: OS/2 error %lu.",
                      static_cast<unsigned long>(code));
    WinLoadString(hAB, 0, STR_TITLE, MSG_ROOM, caption);
    WinMessageBox(HWND_DESKTOP, dlg, text, caption, 0, MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE);
}

// Fills the lists first, because the selections made later, here and in DisplayJob, need their
// rows to exist. After that, mode 0 sets up a new or dropped job and returns early; otherwise the
// selected job is read and shown.
void InitDialog(HWND dlg) {
    for (USHORT n = 0; n < PERIODS; ++n) Append(dlg, ID_SUB_PERIODS, RecurPeriods[n]);
    for (const auto& q : QueueTable) Append(dlg, ID_SUB_QUEUE, q);
    for (const auto& p : PriorityTable) Append(dlg, ID_SUB_PRIORITY, p);
    Send(dlg, ID_SUB_JOBNAME, EM_SETTEXTLIMIT, MPFROMSHORT(JOB_NAME_ROOM));
    Send(dlg, ID_SUB_CMDFILE, EM_SETTEXTLIMIT, MPFROMSHORT(CMD_FIELD_ROOM));
    Send(dlg, ID_SUB_ARGS, EM_SETTEXTLIMIT, MPFROMSHORT(CMD_FIELD_ROOM));
    JobPtr.reset();

    if (SelPDC == 0) {
        QueueIndex = PriorityIndex = NOT_CHOSEN_NEW;
        // An empty name makes SetCurrentDir fall back on the command file pattern.
        CmdFile[0] = '\0';
        if (!SetCurrentDir(dlg, 0, CurrentDirectory, CmdFile, &ErrorCode))
            DisplayErrorMsg(dlg, STR_ERROR_RETRIEVING_FILES);
        // This follows the directory listing because SetCurrentDir writes the command file field
        // too and would overwrite the dropped name. The flag is cleared at once, so the next new
        // job does not start with the same file.
        if (DropFlag) {
            DropFlag = FALSE;
            WinSetDlgItemText(dlg, ID_SUB_JOBNAME, szSourceFile);
            WinSetDlgItemText(dlg, ID_SUB_CMDFILE, szFullSourceName);
        }
        WinCheckButton(dlg, ID_SUB_SINGLE, 1);
        WinCheckButton(dlg, ID_SUB_RECUR, 0);
        // Eight characters for the date and five for the time, each with a closing null; the
        // limits set in Control are the same 8 and 5.
        char date[9], time[6];
        GetSysDateTime(date, time);
        WinSetDlgItemText(dlg, ID_SUB_DATE, date);
        WinSetDlgItemText(dlg, ID_SUB_TIME, time);
        SelectEntry(dlg, ID_SUB_PRIORITY, zq::PRIORITY_REGULAR - 1);
        SelectEntry(dlg, ID_SUB_QUEUE, 0);
        SingleJob(dlg);
        return;
    }
    ErrorCode = 0;
    QueueIndex = PriorityIndex = NOT_CHOSEN_UPDATE;
    // The token is taken before the job is read. Should the service restart between the two, the
    // token is the older one and Ok refuses the update; the other order could pair a job from the
    // old start with the new start's token.
    JobReadOn = ZQConnectedToken();
    if (GetJob(&JobPtr, &ErrorCode)) DisplayJob(dlg, JobPtr.get(), CurrentDirectory, &ErrorCode);
    if (ErrorCode != 0) DisplayErrorMsg(dlg, STR_ERROR_RETRIEVING_JOB);
    // DisplayJob has set the radio buttons by now. When no job could be read neither is marked,
    // and the dialog falls back to a single job.
    if (WinQueryButtonCheckstate(dlg, ID_SUB_RECUR)) {
        RecurringJob(dlg);
    } else {
        WinCheckButton(dlg, ID_SUB_SINGLE, 1);
        SingleJob(dlg);
    }
}

void Control(HWND dlg, USHORT id, USHORT code) {
    switch (id) {
        case ID_SUB_DATE:
        case ID_SUB_TIME:
            // Entering the field selects its whole text, so typing replaces the old date or time;
            // the end position 0xFFFF reaches past any text the limit allows.
            if (code == EN_SETFOCUS) {
                Send(dlg, id, EM_SETTEXTLIMIT, MPFROMSHORT(id == ID_SUB_DATE ? 8 : 5));
                Send(dlg, id, EM_SETSEL, MPFROM2SHORT(0, SELECT_ALL_END));
            }
            break;
        case ID_SUB_SINGLE:
            SingleJob(dlg);
            break;
        case ID_SUB_RECUR:
            RecurringJob(dlg);
            break;
        case ID_SUB_QUEUE:
            if (code == CBN_ENTER) QueueIndex = Selected(dlg, id);
            break;
        case ID_SUB_PRIORITY:
            if (code == CBN_ENTER) PriorityIndex = Selected(dlg, id);
            break;
        case ID_SUB_DIRLIST:
            if (code == CBN_ENTER) {
                const SHORT sel = Selected(dlg, id);
                if (sel < 0) break;
                DirTblIndex = static_cast<USHORT>(sel);
                CmdFile[0] = '\0';
                // The row goes over plus 1, because 0 tells SetCurrentDir that no row was chosen
                // and the given path itself is to be listed. Row 0 is therefore passed as 1.
                if (!SetCurrentDir(dlg, static_cast<USHORT>(DirTblIndex + 1), CurrentDirectory, CmdFile, &ErrorCode))
                    DisplayErrorMsg(dlg, STR_ERROR_RETRIEVING_FILES);
            }
            break;
        case ID_SUB_FILELIST:
            if (code == CBN_ENTER) {
                const SHORT sel = Selected(dlg, id);
                if (sel < 0) break;
                FileTblIndex = static_cast<USHORT>(sel);
                GetFileFromListBox(FileTblIndex, CmdFile);
                const std::size_t n = std::strlen(CurrentDirectory);
                std::snprintf(CmdPathFile, sizeof CmdPathFile, "%s%s%s", CurrentDirectory,
                              n > 0 && CurrentDirectory[n - 1] == '\\' ? "" : "\\", CmdFile);
                // A path the field cannot hold whole would be cut into
                // another file's name: refused, and the field keeps its text.
                if (!FitsCmdField(CmdPathFile)) {
                    DisplayErrorMsg(dlg, static_cast<USHORT>(-ZQE_ARGS_TOO_LONG));
                    break;
                }
                WinSetDlgItemText(dlg, ID_SUB_CMDFILE, CmdPathFile);
            }
            break;
        default:
            break;
    }
}

void Ok(HWND dlg) {
    // A choice made with the keyboard confirms nothing: the lists say what
    // was chosen.
    const SHORT queue = Selected(dlg, ID_SUB_QUEUE), priority = Selected(dlg, ID_SUB_PRIORITY);
    // With nothing selected the index keeps its earlier value, which may be one of the two markers
    // that SubmitJobToBatch understands.
    if (queue >= 0 && queue <= 2) QueueIndex = queue;
    if (priority >= 0 && priority <= 3) PriorityIndex = priority;
    // When the field names a directory or a pattern, Ok browses there and the dialog stays open;
    // nothing is submitted until the field names a file.
    if (CmdFileHasWildCard(dlg, CurrentDirectory)) {
        DisplayErrorMsg(dlg, STR_NO_CMD_FILE_GIVEN);
        return;
    }
    // The token is 0 while there is no connection, so an update is also stopped here when the
    // service it was read from has gone. An update whose job was not read passes, since it is sent
    // as a new job.
    if (SelPDC == 1 && JobPtr && ZQConnectedToken() != JobReadOn) {
        DisplayErrorMsg(dlg, STR_SERVICE_RESTARTED);
        return;
    }
    // Only success releases the job and closes the dialog. After a failure both stay, so the user
    // can correct the entries and press Ok again.
    if (SubmitJobToBatch(dlg, SelPDC, JobPtr.get(), SingleRecurFlag, QueueIndex, PriorityIndex, &ErrorCode)) {
        JobPtr.reset();
        WinDismissDlg(dlg, 1);
        return;
    }
    ShowFailure(dlg, ErrorCode);
}

}  // namespace

// SelPDC and, for a drop, DropFlag and the file's names must be set before the call: WM_INITDLG
// reads them while WinDlgBox is still running, and the call returns when the dialog is dismissed.
void OpenSubmitDialog(HWND owner) { WinDlgBox(HWND_DESKTOP, owner, KV52152MsgProc, 0, DLG_SUBMIT, nullptr); }

MRESULT KV52152MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            InitDialog(hWndDlg);
            return MRFROMLONG(FALSE);
        case WM_CONTROL: {
            const USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
            Control(hWndDlg, id, code);
            // Notices from the five entry fields, apart from gaining or losing the focus, go on to
            // the default procedure; the other controls' notices end here with 0.
            const bool field = id == ID_SUB_JOBNAME || id == ID_SUB_CMDFILE || id == ID_SUB_ARGS ||
                               id == ID_SUB_DATE || id == ID_SUB_TIME;
            if (field && code != EN_SETFOCUS && code != EN_KILLFOCUS) return WinDefDlgProc(hWndDlg, msg, mp1, mp2);
            return MRFROMLONG(0);
        }
        case WM_COMMAND:
            if (SHORT1FROMMP(mp1) == DID_OK) {
                Ok(hWndDlg);
            } else if (SHORT1FROMMP(mp1) == DID_CANCEL) {
                JobPtr.reset();
                WinDismissDlg(hWndDlg, 0);
            }
            return MRFROMLONG(0);
        case WM_CLOSE:
            // Closing is turned into Cancel, so the job is released in one place whichever way the
            // user leaves.
            WinPostMsg(hWndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return MRFROMLONG(0);
        default:
            return WinDefDlgProc(hWndDlg, msg, mp1, mp2);
    }
}

// Collects the dialog's entries into one job and sends it, then sends a further job for each
// additional period. The result is FALSE at the first request that fails, with the reason in
// ErrorCodePtr. The parameters hide the dialog's state variables of the same names, so this works
// on what the caller passes.
BOOL SubmitJobToBatch(HWND hWndDlg, USHORT SelPDC, const void* JobPtr, char SingleRecurFlag, SHORT QueueIndex,
                      SHORT PriorityIndex, ULONG* ErrorCodePtr) {
    // 1. The start.
    const bool single = SingleRecurFlag == zq::SINGLE_JOB;
    USHORT RecurPeriod = 0;
    SHORT lastPeriod = LIT_NONE;
    char StartDate[zq::DATE_SIZE];
    // A recurring job is sent with a date of spaces. A single job's date is padded with nulls
    // instead, and one that fills all of DATE_SIZE has no closing null.
    std::memset(StartDate, ' ', sizeof StartDate);
    if (single) {
        // The room of DATE_SIZE + 1 limits the text to DATE_SIZE characters, which is what keeps
        // the copy below inside StartDate.
        const std::string date = FieldText(hWndDlg, ID_SUB_DATE, zq::DATE_SIZE + 1);
        std::memset(StartDate, 0, sizeof StartDate);
        std::memcpy(StartDate, date.data(), date.size());
    } else {
        // The period is the row plus 1, so the first row gives 1; with no row chosen it is 0.
        lastPeriod = Selected(hWndDlg, ID_SUB_PERIODS);
        RecurPeriod = lastPeriod >= 0 ? static_cast<USHORT>(lastPeriod + 1) : 0;
    }
    std::string StartTime = FieldText(hWndDlg, ID_SUB_TIME, 6);
    // The third character, the colon, is dropped: 08:30 becomes 0830, the form a job record keeps.
    // A text starting with NOW stays as it is.
    if (StartTime.compare(0, 3, "NOW") != 0 && StartTime.size() >= 3) StartTime.erase(2, 1);

    // 2-4. The job's number, type, queue and priority. An update whose job
    // was not read submits a new job: nothing is deleted on its strength.
    const zq::S_COMMANDS* old = SelPDC == 1 && JobPtr != nullptr ? JobRecordOf(JobPtr) : nullptr;
    const USHORT JobID = old != nullptr ? old->JobID : 0;
    const char CmdFileType = old != nullptr ? old->CmdFileType : zq::FILETYPE_CMD;
    char QueueName[zq::QUEUE_NAME_SIZE] = {};
    // Marker 8 keeps the queue of the job being updated. Otherwise rows 0 to 2 become queues 1 to
    // 3, and anything else, such as marker 9, becomes queue 1.
    if (QueueIndex == NOT_CHOSEN_UPDATE && old != nullptr)
        std::memcpy(QueueName, old->QueueName, sizeof QueueName);
    else
        zq::CopyQueueName(QueueIndex >= 0 && QueueIndex <= 2 ? QueueIndex + 1 : 1, QueueName);
    // Chosen the same way: row 3 gives priority 4, marker 8 the old job's own, and marker 9 leaves
    // it regular.
    SHORT JobPriority = zq::PRIORITY_REGULAR;
    if (PriorityIndex == NOT_CHOSEN_UPDATE && old != nullptr)
        JobPriority = old->JobPriority;
    else if (PriorityIndex >= 0 && PriorityIndex <= 3)
        JobPriority = static_cast<SHORT>(PriorityIndex + 1);

    // 5. The texts.
    char JobName[JOB_NAME_ROOM] = {};
    WinQueryDlgItemText(hWndDlg, ID_SUB_JOBNAME, JOB_NAME_ROOM, JobName);
    const std::string CmdFilePath = FieldText(hWndDlg, ID_SUB_CMDFILE, CMD_FIELD_ROOM);
    const std::string CmdArg = FieldText(hWndDlg, ID_SUB_ARGS, CMD_FIELD_ROOM);

    // 6, 7. The first job, then a new job under a number of its own for
    // each further period chosen.
    if (!SubmitJob(old != nullptr ? 1 : 0, old != nullptr ? JobPtr : nullptr, JobName, JobID, SingleRecurFlag,
                   StartDate, StartTime.c_str(), RecurPeriod, CmdFileType, CmdFilePath.c_str(), CmdArg.c_str(),
                   QueueName, JobPriority, ErrorCodePtr))
        return FALSE;
    if (single) return TRUE;
    // The query continues after the row it found last. With rows 2 and 5 marked, the job sent
    // above had period 3; this finds row 5 for period 6, then gets LIT_NONE and stops.
    while ((lastPeriod = Selected(hWndDlg, ID_SUB_PERIODS, lastPeriod)) >= 0) {
        RecurPeriod = static_cast<USHORT>(lastPeriod + 1);
        // Mode 0, no old job and number 0 make this a plain new job; the job being updated is
        // replaced once, by the first request.
        if (!SubmitJob(0, nullptr, JobName, 0, SingleRecurFlag, StartDate, StartTime.c_str(), RecurPeriod,
                       CmdFileType, CmdFilePath.c_str(), CmdArg.c_str(), QueueName, JobPriority, ErrorCodePtr))
            return FALSE;
    }
    return TRUE;
}

// Shows a stored job in a dialog whose lists are already filled. It sets the radio buttons but
// leaves the enabling of date and periods to InitDialog.
void DisplayJob(HWND hWndDlg, const void* JobPtr, char* CurrentDirectory, ULONG* ErrorCodePtr) {
    const zq::S_COMMANDS* s = JobRecordOf(JobPtr);
    // The record's name may fill its field without a closing null, so it is copied into a zeroed
    // buffer one character longer; the start date below is treated alike.
    char name[zq::JOB_NAME_SIZE + 1] = {};
    std::memcpy(name, s->JobName, zq::JOB_NAME_SIZE);
    WinSetDlgItemText(hWndDlg, ID_SUB_JOBNAME, name);

    if (s->CmdFileType == zq::FILETYPE_CMD) {
        char text[PATH_ROOM];
        if (GetCmdArg(JobPtr, text)) WinSetDlgItemText(hWndDlg, ID_SUB_ARGS, text);
        char stored[PATH_ROOM];
        GetCmdFilePath(JobPtr, stored);
        std::string dir, pattern;
        DirectoryAndPattern(stored, dir, pattern);
        std::snprintf(CurrentDirectory, CUR_PATH_SIZE, "%s", dir.c_str());
        char file[PATH_ROOM];
        std::snprintf(file, sizeof file, "%s", pattern.c_str());
        // A code of its own keeps a listing that fails apart from a job that could not be read,
        // for which InitDialog looks at ErrorCode after this call.
        ULONG code = 0;
        bool listed = SetCurrentDir(hWndDlg, 0, CurrentDirectory, file, &code);
        if (!listed) {
            // When the job's directory cannot be listed, a second try with no path lists the
            // current one, so the user can still browse. Either try may write the command file
            // field, which is why the job's stored path goes in afterwards.
            CurrentDirectory[0] = '\0';
            listed = SetCurrentDir(hWndDlg, 0, CurrentDirectory, file, &code);
        }
        // The field shows the path the job keeps, as it keeps it.
        WinSetDlgItemText(hWndDlg, ID_SUB_CMDFILE, stored);
        if (!listed) DisplayErrorMsg(hWndDlg, STR_ERROR_RETRIEVING_FILES);
    } else if (s->CmdFileType == zq::FILETYPE_JCL) {
        // For this type the command file and parameters are locked and both browse lists emptied,
        // so that a choice in them cannot replace the locked text.
        Send(hWndDlg, ID_SUB_CMDFILE, EM_SETREADONLY, MPFROMLONG(TRUE));
        Send(hWndDlg, ID_SUB_ARGS, EM_SETREADONLY, MPFROMLONG(TRUE));
        Send(hWndDlg, ID_SUB_DIRLIST, LM_DELETEALL);
        Send(hWndDlg, ID_SUB_FILELIST, LM_DELETEALL);
    }

    // Puts back the colon that SubmitJobToBatch takes out: 0830 is shown as 08:30.
    char time[6] = {s->StartTime[0], s->StartTime[1], ':', s->StartTime[2], s->StartTime[3], '\0'};
    if (s->SingleRecurFlag == zq::RECURRING_JOB) {
        WinCheckButton(hWndDlg, ID_SUB_SINGLE, 0);
        WinCheckButton(hWndDlg, ID_SUB_RECUR, 1);
        if (s->RecurPeriod >= 1 && s->RecurPeriod <= PERIODS) SelectEntry(hWndDlg, ID_SUB_PERIODS, s->RecurPeriod - 1);
        // The date shown for a recurring job is today's, so the field has a usable start if the
        // user changes the job to a single one.
        char today[9], now[6];
        GetSysDateTime(today, now);
        WinSetDlgItemText(hWndDlg, ID_SUB_DATE, today);
    } else {
        WinCheckButton(hWndDlg, ID_SUB_SINGLE, 1);
        WinCheckButton(hWndDlg, ID_SUB_RECUR, 0);
        char date[zq::DATE_SIZE + 1] = {};
        std::memcpy(date, s->StartDate, zq::DATE_SIZE);
        WinSetDlgItemText(hWndDlg, ID_SUB_DATE, date);
    }
    WinSetDlgItemText(hWndDlg, ID_SUB_TIME, time);
    if (s->JobPriority >= 1 && s->JobPriority <= 4) SelectEntry(hWndDlg, ID_SUB_PRIORITY, s->JobPriority - 1);
    // A queue name not in the table leaves the list without a selection; QueueIndex then stays at
    // its marker, and the job keeps its own queue.
    const std::string queue = zq::FieldText(s->QueueName);
    for (LONG i = 0; i < 3; ++i)
        if (queue == QueueTable[i]) SelectEntry(hWndDlg, ID_SUB_QUEUE, i);
    (void)ErrorCodePtr;
}

// Lists a directory and shows it in the dialog. NewPath and Filename are read and written: on
// success NewPath receives the directory listed, so it must have CUR_PATH_SIZE bytes, and an empty
// Filename receives the default pattern, for which it must have room.
BOOL SetCurrentDir(HWND hWndDlg, USHORT DirTblIndex, char* NewPath, char* Filename, ULONG* ErrorCodePtr) {
    if (Filename[0] == '\0') std::strcpy(Filename, COMMAND_FILE_PATTERN);
    char CurPath[CUR_PATH_SIZE];
    // A path left all spaces stands for no path given; otherwise the text and its closing null
    // overwrite the start of the buffer.
    std::memset(CurPath, ' ', sizeof CurPath);
    if (NewPath[0] != '\0') {
        std::snprintf(CurPath, sizeof CurPath, "%s", NewPath);
        // Just the drive letter is raised, so c:\jobs becomes C:\jobs.
        if (CurPath[0] >= 'a' && CurPath[0] <= 'z') CurPath[0] = static_cast<char>(CurPath[0] - 'a' + 'A');
    }
    // A failure returns before NewPath or any control is touched, so the dialog goes on showing
    // the previous directory.
    if (!RetrieveDirFileLists(&DirTblIndex, &DirTblCnt, &FileTblCnt, &FileTable[0][0], Filename, CurPath))
        return FALSE;
    CurPath[CUR_PATH_SIZE - 1] = '\0';
    std::memcpy(NewPath, CurPath, CUR_PATH_SIZE);

    const std::size_t n = std::strlen(CurPath);
    std::string field = std::string(CurPath) + (n > 0 && CurPath[n - 1] == '\\' ? "" : "\\") + Filename;
    // A directory too deep for the field: the pattern alone names the same
    // listing, as the listing made it the current directory; a cut path
    // would name another.
    if (!FitsCmdField(field)) field = Filename;
    WinSetDlgItemText(hWndDlg, ID_SUB_CMDFILE, field.c_str());
    ShowCurrentDirectory(hWndDlg, NewPath);

    Send(hWndDlg, ID_SUB_FILELIST, LM_DELETEALL);
    Send(hWndDlg, ID_SUB_DIRLIST, LM_DELETEALL);
    // The lists are refilled in table order, since a chosen row is later used as the index into
    // the same table. The second bound keeps the loop inside the table even if the count is
    // larger.
    for (USHORT i = 0; i < FileTblCnt && i < FILE_TBL_SIZE; ++i) {
        char name[FILE_ENTRY + 1];
        GetFileFromListBox(i, name);
        Append(hWndDlg, ID_SUB_FILELIST, name);
    }
    for (USHORT i = 0; i < DirTblCnt && i < DIR_TBL_SIZE; ++i) Append(hWndDlg, ID_SUB_DIRLIST, szDirTable[i]);
    *ErrorCodePtr = 0;
    return TRUE;
}

// Gives TRUE when the field held a directory or pattern, even if listing it failed, because in
// both cases there is no file to submit.
BOOL CmdFileHasWildCard(HWND hWndDlg, char* CurrentDirectory) {
    const std::string text = FieldText(hWndDlg, ID_SUB_CMDFILE, CUR_PATH_SIZE);
    std::string path, pattern;
    if (!TypedDirectoryOrPattern(text.c_str(), path, pattern)) return FALSE;
    // The listing works on copies, so CurrentDirectory changes only once the typed place has
    // really been listed.
    char Path[CUR_PATH_SIZE];
    std::snprintf(Path, sizeof Path, "%s", path.c_str());
    char file[CUR_PATH_SIZE];
    std::snprintf(file, sizeof file, "%s", pattern.c_str());
    ULONG code = 0;
    if (SetCurrentDir(hWndDlg, 0, Path, file, &code))
        std::memcpy(CurrentDirectory, Path, CUR_PATH_SIZE);
    else
        DisplayErrorMsg(hWndDlg, STR_ERROR_RETRIEVING_FILES);
    return TRUE;
}

// The buffers start zeroed, so a string that is not found shows as an empty text. The dialog owns
// the box and stays disabled until it is answered.
ULONG DisplayErrorMsg(HWND hWndDlg, USHORT MsgID) {
    char text[MSG_ROOM] = {}, caption[MSG_ROOM] = {};
    WinLoadString(hAB, 0, MsgID, MSG_ROOM, text);
    WinLoadString(hAB, 0, STR_TITLE, MSG_ROOM, caption);
    return WinMessageBox(HWND_DESKTOP, hWndDlg, text, caption, 0, MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE);
}

}  // namespace qd
