// Dialog 100, the submission and update dialog, and the routines it shares
// with the other dialogs.
#pragma once

#include <string>

#include "jobread.h"
#include "pm.h"

namespace qd {

// Controls of dialog 100.
enum : USHORT {
    ID_SUB_NAME_LABEL = 211,
    ID_SUB_CMD_LABEL = 212,
    ID_SUB_ARGS_LABEL = 213,
    ID_SUB_CURDIR_LABEL = 214,
    ID_SUB_FILE_LABEL = 215,
    ID_SUB_DIR_LABEL = 216,
    ID_SUB_DATE_LABEL = 217,
    ID_SUB_TIME_LABEL = 218,
    ID_SUB_QUEUE_LABEL = 219,
    ID_SUB_PRIORITY_LABEL = 220,
    ID_SUB_CMDFILE = 257,
    ID_SUB_DIRLIST = 260,
    ID_SUB_FILELIST = 261,
    ID_SUB_SINGLE = 262,
    ID_SUB_RECUR = 263,
    ID_SUB_QUEUE = 264,
    ID_SUB_PRIORITY = 265,
    ID_SUB_DATE = 266,
    ID_SUB_TIME = 267,
    ID_SUB_PERIODS = 268,
    ID_SUB_ARGS = 276,
    ID_SUB_JOBNAME = 279,
    ID_SUB_CURDIR = 280,
};

MRESULT KV52152MsgProc(HWND hWndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// Reads the dialog and submits its job, one per chosen recurrence period.
// TRUE when every job was submitted, else FALSE with the code.
BOOL SubmitJobToBatch(HWND hWndDlg, USHORT SelPDC, const void* JobPtr, char SingleRecurFlag, SHORT QueueIndex,
                      SHORT PriorityIndex, ULONG* ErrorCodePtr);

// Fills the dialog from the job read for an update.
void DisplayJob(HWND hWndDlg, const void* JobPtr, char* CurrentDirectory, ULONG* ErrorCodePtr);

// Lists a directory (NewPath, 260 bytes, in and out) with a pattern (Filename,
// "*.CBE" when empty) through the library, or entry DirTblIndex (1-based) of
// the last directory table, and refills both lists, field 257 and field 280.
// TRUE when the lists were refilled.
BOOL SetCurrentDir(HWND hWndDlg, USHORT DirTblIndex, char* NewPath, char* Filename, ULONG* ErrorCodePtr);

// When field 257 names a directory or a pattern: lists it and gives TRUE.
BOOL CmdFileHasWildCard(HWND hWndDlg, char* CurrentDirectory);

// Shows string MsgID (caption string 11) in a message box owned by hWndDlg;
// the box's answer.
ULONG DisplayErrorMsg(HWND hWndDlg, USHORT MsgID);

}  // namespace qd
