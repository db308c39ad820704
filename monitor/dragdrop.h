// Files dropped on the main window, its job list or the heading area above
// it: each accepted command file, batch file or program opens the submission
// dialog once, filled in with that file.
#pragma once

#include "pm.h"

namespace qd {

// At most this many files are remembered from a drag.
inline constexpr int MAX_DROPPED_FILES = 50;

// The files the last drag-over accepted: full paths and file names.
extern char szFullSourceNameArray[MAX_DROPPED_FILES][260];
extern char szSourceFileArray[MAX_DROPPED_FILES][256];
// During a drag-over the number of dragged items, after it the number of
// accepted files.
extern USHORT cItems;
// The operation of the drag-over answer: 0 until a file was accepted, then
// DO_COPY.
extern USHORT usOperation;
// The drag-over's work fields; when the submission dialog opens for a
// dropped file, its full path and file name.
extern char szFullSourceName[260];
extern char szSourceFile[256];
// Set just before the submission dialog opens for a dropped file; the
// dialog reads and clears it.
extern BOOL DropFlag;

// The job list's drag messages, forwarded to the client as WM_CONTROL codes
// (the drag information in mp2).
enum : USHORT {
    LN_DRAGOVER = 0x1004,
    LN_DRAGLEAVE = 0x1005,
    LN_DROPHELP = 0x1006,
    LN_DROP = 0x1007,
};

// Tests and remembers the dragged files; the indicator in the low word, the
// operation in the high word. Shows nothing: a refused item is skipped (and
// traced when it is an error).
MRESULT DragOver(HAB hab, PDRAGINFO pDraginfo);
// Keeps the remembered files; 0.
MRESULT DragLeave();
// Tells which operation a drop would perform; 0.
MRESULT DropHelp(HWND hWnd, PDRAGINFO pDraginfo);
// The drop: the remembered files are queued and a command is posted that
// opens the submission dialog for each in turn, so the drop returns at once.
MRESULT DropFiles(HWND hWnd);
// That command: the submission dialog for each queued file, one after the
// other; a dialog still open from it takes the files dropped meanwhile.
void OpenDroppedFiles();

// The client's four drag messages (the drag information in mp1) and the
// list's notices (in mp2) meet here; gives the message's answer.
MRESULT DragMessage(HWND hWnd, ULONG msg, PDRAGINFO pDraginfo);
// The drag message of a list notice code, 0 for any other code.
ULONG DragMessageOfNotice(USHORT code);

// A plain message box with a warning icon, owned by the desktop.
ULONG Messagex(PCSZ text);
// A message box with string `id` (at most 50 bytes); -1 when the string
// cannot be loaded. The owner and style do not change the box.
LONG MessageBoxy(HWND hWndOwner, USHORT id, ULONG style, BOOL beep);

}  // namespace qd
