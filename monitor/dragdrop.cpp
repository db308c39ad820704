// Drag and drop onto the main window: the job list's subclass, the drag-over
// test, drag-leave, drop help, the drop and its message boxes.
#include "dragdrop.h"

#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "monglobals.h"
#include "monitor.h"
#include "monstrings.h"
#include "trace.h"

namespace qd {

char szFullSourceNameArray[MAX_DROPPED_FILES][260];
char szSourceFileArray[MAX_DROPPED_FILES][256];
USHORT cItems = 0;
USHORT usOperation = 0;
char szFullSourceName[260];
char szSourceFile[256];
BOOL DropFlag = FALSE;

namespace {

// A full path holds at most this many characters, a file name at most 255.
constexpr ULONG MAX_FULL_PATH = sizeof szFullSourceName - 1;
constexpr ULONG MAX_FILE_NAME = sizeof szSourceFile - 1;

// The extensions accepted, exactly as written: a mixed-case or longer one is
// refused.
const char* const AcceptedExtensions[] = {".CMD", ".cmd", ".BAT", ".bat", ".EXE", ".exe"};

// Files dropped and not yet handed to the submission dialog.
std::deque<std::pair<std::string, std::string>> PendingDrops;
bool OpeningDrops = false;

void Trace(const char* text, ULONG code) {
    if (TraceOn) TraceErrorDetails(text, code);
}

bool Accepted(const char* fileName) {
    const char* dot = std::strrchr(fileName, '.');
    if (dot == nullptr) return false;
    for (const char* ext : AcceptedExtensions)
        if (std::strcmp(dot, ext) == 0) return true;
    return false;
}

// Reads an item's two names into the work fields; false (and traced) when
// either cannot be read or the two together would pass a full path's length,
// which the names could only be cut to.
bool ReadNames(HAB hab, PDRAGITEM item) {
    if (item == nullptr || DrgQueryStrName(item->hstrContainerName, sizeof szFullSourceName, szFullSourceName) == 0 ||
        DrgQueryStrName(item->hstrSourceName, sizeof szSourceFile, szSourceFile) == 0) {
        Trace(MonitorString(STR_DRAG_STRING_EMPTY), WinGetLastError(hab));
        return false;
    }
    const ULONG container = DrgQueryStrNameLen(item->hstrContainerName);
    ULONG source = DrgQueryStrNameLen(item->hstrSourceName);
    if (szSourceFile[0] == '\\') {
        std::memmove(szSourceFile, szSourceFile + 1, std::strlen(szSourceFile));
        --source;
    }
    if (source == 0) {
        Trace(MonitorString(STR_DRAG_STRING_EMPTY), 0);
        return false;
    }
    if (source > MAX_FILE_NAME || container + source > MAX_FULL_PATH) {
        Trace("Dragged file name too long", container + source);
        return false;
    }
    return true;
}

}  // namespace

MRESULT ListSubclassProc(HWND hWnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    USHORT code = 0;
    switch (msg) {
        case DM_DRAGOVER: code = LN_DRAGOVER; break;
        case DM_DRAGLEAVE: code = LN_DRAGLEAVE; break;
        case DM_DROPHELP: code = LN_DROPHELP; break;
        case DM_DROP: code = LN_DROP; break;
        default:
            return pfnwpList != nullptr ? pfnwpList(hWnd, msg, mp1, mp2) : WinDefWindowProc(hWnd, msg, mp1, mp2);
    }
    return WinSendMsg(WinQueryWindow(hWnd, QW_PARENT), WM_CONTROL, MPFROM2SHORT(ID_JOB_LIST, code), mp1);
}

ULONG DragMessageOfNotice(USHORT code) {
    switch (code) {
        case LN_DRAGOVER: return DM_DRAGOVER;
        case LN_DRAGLEAVE: return DM_DRAGLEAVE;
        case LN_DROPHELP: return DM_DROPHELP;
        case LN_DROP: return DM_DROP;
        default: return 0;
    }
}

MRESULT DragMessage(HWND hWnd, ULONG msg, PDRAGINFO pDraginfo) {
    switch (msg) {
        case DM_DRAGOVER: return DragOver(hAB, pDraginfo);
        case DM_DRAGLEAVE: return DragLeave();
        case DM_DROPHELP: return DropHelp(hWnd, pDraginfo);
        case DM_DROP: return DropFiles(hWnd);
        default: return MRFROMLONG(0);
    }
}

MRESULT DragOver(HAB hab, PDRAGINFO pDraginfo) {
    // No message box here: the pointer is still dragging, and a box would
    // stand in the way of every further move.
    if (!DrgAccessDraginfo(pDraginfo)) {
        Trace(MonitorString(STR_DRAG_ACCESS_ERROR), WinGetLastError(hab));
        return MRFROM2SHORT(DOR_NODROPOP, 0);
    }
    cItems = static_cast<USHORT>(DrgQueryDragitemCount(pDraginfo));
    USHORT usIndicator = DOR_NEVERDROP;
    USHORT accepted = 0;
    ULONG beyond = 0;
    for (ULONG i = 0; i < cItems; ++i) {
        if (!ReadNames(hab, DrgQueryDragitemPtr(pDraginfo, i))) continue;
        if (!Accepted(szSourceFile)) continue;
        std::strcat(szFullSourceName, szSourceFile);
        usOperation = DO_COPY;
        usIndicator = DOR_DROP;
        if (accepted == MAX_DROPPED_FILES) {
            ++beyond;
            continue;
        }
        std::strcpy(szFullSourceNameArray[accepted], szFullSourceName);
        std::strcpy(szSourceFileArray[accepted], szSourceFile);
        ++accepted;
    }
    if (beyond != 0) Trace("Dragged files beyond the first 50 are ignored", beyond);
    cItems = accepted;

    if (!DrgFreeDraginfo(pDraginfo)) {
        // A drag from this same program stays its source's to free.
        const ERRORID error = WinGetLastError(hab);
        if (ERRORIDERROR(error) != PMERR_SOURCE_SAME_AS_TARGET) {
            Trace(MonitorString(STR_DRAG_FREE_ERROR), error);
            return MRFROM2SHORT(DOR_NODROPOP, 0);
        }
    }
    return MRFROM2SHORT(usIndicator, usOperation);
}

MRESULT DragLeave() { return MRFROMLONG(0); }

MRESULT DropHelp(HWND hWnd, PDRAGINFO pDraginfo) {
    if (!DrgAccessDraginfo(pDraginfo)) {
        MessageBoxy(hWnd, STR_DRAG_ACCESS_ERROR, MB_OK | MB_ERROR, TRUE);
        return MRFROMLONG(0);
    }
    std::string text = "Dropping here would perform ";
    switch (pDraginfo->usOperation) {
        case DO_DEFAULT: text += "the default "; break;
        case DO_COPY: text += "a copy "; break;
        case DO_MOVE: text += "a move "; break;
        case DO_UNKNOWN: text += "an unknown (private) "; break;
        default: break;
    }
    text += "operation.";
    Messagex(text.c_str());
    if (!DrgDeleteDraginfoStrHandles(pDraginfo) || !DrgFreeDraginfo(pDraginfo))
        MessageBoxy(hWnd, STR_DRAG_ERROR, MB_OK | MB_ERROR, TRUE);
    return MRFROMLONG(0);
}

MRESULT DropFiles(HWND hWnd) {
    // Copied now: the next drag-over rebuilds the remembered files, and the
    // dialogs open only after the drop has returned to the dragging program.
    for (USHORT i = 0; i < cItems; ++i) PendingDrops.emplace_back(szFullSourceNameArray[i], szSourceFileArray[i]);
    if (cItems != 0) WinPostMsg(hWnd, WM_COMMAND, MPFROMSHORT(CMD_OPEN_DROPPED), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    return MRFROMLONG(0);
}

void OpenDroppedFiles() {
    // Posted again while one of its dialogs is open: the running loop takes
    // the new files after the dialog it shows.
    if (OpeningDrops) return;
    OpeningDrops = true;
    while (!PendingDrops.empty()) {
        const auto [full, name] = std::move(PendingDrops.front());
        PendingDrops.pop_front();
        DropFlag = TRUE;
        std::strcpy(szFullSourceName, full.c_str());
        std::strcpy(szSourceFile, name.c_str());
        SelPDC = 0;
        OpenSubmitDialog(hWndFrame);
    }
    OpeningDrops = false;
}

ULONG Messagex(PCSZ text) {
    return WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, "", 0, MB_OK | MB_WARNING | MB_MOVEABLE);
}

LONG MessageBoxy(HWND, USHORT id, ULONG, BOOL beep) {
    char text[50];
    if (WinLoadString(hAB, 0, id, sizeof text, text) == 0) {
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        return -1;
    }
    if (beep) WinAlarm(HWND_DESKTOP, WA_ERROR);
    return static_cast<LONG>(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, nullptr, 1, MB_OK | MB_NOICON));
}

}  // namespace qd
