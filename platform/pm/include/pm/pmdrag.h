// Direct manipulation: files dragged onto a window from a file manager.
//
// A window of a registered class and a list box take part. While files are
// dragged over one of them its procedure gets DM_DRAGOVER and answers with an
// indicator (DOR_*) in the low word and an operation (DO_*) in the high word;
// the answer decides whether the toolkit shows the drop as possible, and with
// which action. DM_DRAGLEAVE follows when the pointer leaves or the drag is
// cancelled; DM_DROP when the files are dropped after an answer DOR_DROP (a
// drop after any other answer is a drag-leave). After DOR_NEVERDROP to the
// drag's first DM_DRAGOVER the window hears nothing more of that drag; a
// child window that refuses a drag does not pass it on to its parent. In all
// four mp1 is the drag
// information; for DM_DRAGOVER mp2 is the pointer's position on the screen
// (x, y from the lower-left corner).
//
// Each dragged entry of the toolkit's uri list is one item. A local file (or
// directory) that lies on a drive of the control-program layer's drive table
// has as container name its directory in OS/2 form, ending in '\' ("C:\JOBS\"),
// and as source name its file name ("RUN.CMD"). Anything else (a remote
// address, a host path outside every drive) is an item that is not a file:
// its names cannot be read.
//
// The drag information is the layer's for the length of one drag over one
// window: the procedure reads it between DrgAccessDraginfo and DrgFreeDraginfo
// and must not keep it after DM_DROP or DM_DRAGLEAVE.
//
// DM_DROPHELP (the user asks for help on the drop) cannot be reached from the
// keyboard here: while a drag runs the dragging program holds the keyboard,
// so the toolkit delivers no key to the window under the pointer. A program
// that answers it is reached only through the message (PmTestDropHelp sends it
// as the layer would).
#pragma once

#include "pmwin.h"

typedef ULONG HSTR;

// ---- messages
inline constexpr ULONG DM_DROPHELP = 0x032C;
inline constexpr ULONG DM_DRAGLEAVE = 0x032D;
inline constexpr ULONG DM_DRAGOVER = 0x032E;
inline constexpr ULONG DM_DROP = 0x032F;

// ---- operations (DRAGINFO.usOperation: what the keys held ask for;
// DO_DEFAULT when none is held: Ctrl copies, Shift moves, both link)
inline constexpr USHORT DO_DEFAULT = 0xBFFE;
inline constexpr USHORT DO_UNKNOWN = 0xBFFF;  // a private operation
inline constexpr USHORT DO_COPY = 0x0010;
inline constexpr USHORT DO_LINK = 0x0018;
inline constexpr USHORT DO_MOVE = 0x0020;

// DRAGITEM.fsSupportedOps
inline constexpr USHORT DO_COPYABLE = 0x0001;
inline constexpr USHORT DO_MOVEABLE = 0x0002;
inline constexpr USHORT DO_LINKABLE = 0x0004;

// ---- drag-over indicators
inline constexpr USHORT DOR_NODROP = 0;     // not here (try again as the pointer moves)
inline constexpr USHORT DOR_DROP = 1;       // a drop is welcome, with the operation given
inline constexpr USHORT DOR_NODROPOP = 2;   // not with this operation
inline constexpr USHORT DOR_NEVERDROP = 3;  // not in this window, for the rest of this drag

struct DRAGITEM {
    HWND hwndItem;          // the source's window; 0 for another program
    ULONG ulItemID;         // the item's number in the drag
    HSTR hstrType;          // "File" or "Unknown"
    HSTR hstrRMF;           // "<DRM_OS2FILE,DRF_UNKNOWN>" for a file, else 0
    HSTR hstrContainerName; // "C:\JOBS\"; 0 for an item that is not a file
    HSTR hstrSourceName;    // "RUN.CMD"; 0 for an item that is not a file
    HSTR hstrTargetName;    // the source name
    SHORT cxOffset;
    SHORT cyOffset;
    USHORT fsControl;
    USHORT fsSupportedOps;  // DO_COPYABLE, DO_MOVEABLE, DO_LINKABLE
};
typedef DRAGITEM* PDRAGITEM;

struct DRAGINFO {
    ULONG cbDraginfo;
    USHORT cbDragitem;
    USHORT usOperation;  // DO_DEFAULT, DO_COPY, DO_MOVE, DO_LINK
    HWND hwndSource;     // 0 when another program drags
    SHORT xDrop;         // the pointer on the screen, lower-left origin
    SHORT yDrop;
    USHORT cditem;
    USHORT usReserved;
};
typedef DRAGINFO* PDRAGINFO;

// Gives the calling program read access to the drag information; FALSE
// (PMERR_INVALID_PARAMETERS) for a pointer that is no live drag information.
BOOL DrgAccessDraginfo(PDRAGINFO pdinfo);
// The number of items; 0 without access.
ULONG DrgQueryDragitemCount(PDRAGINFO pdinfo);
// Item i (from 0); null without access or past the last item.
PDRAGITEM DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG i);
// Copies at most cbBuffer - 1 characters of the string and a NUL; gives the
// characters copied, 0 for a handle that names no string (pszBuffer empty).
ULONG DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pszBuffer);
// The string's length, 0 for a handle that names no string.
ULONG DrgQueryStrNameLen(HSTR hstr);
// Deletes the string handles of every item; their names can no longer be read.
BOOL DrgDeleteDraginfoStrHandles(PDRAGINFO pdinfo);
// Ends the program's access. FALSE with PMERR_SOURCE_SAME_AS_TARGET when the
// drag started in this same program (its source still owns it), with
// PMERR_INVALID_PARAMETERS for a pointer that is no live drag information or
// one not accessed.
BOOL DrgFreeDraginfo(PDRAGINFO pdinfo);

// ---- the source's side, for a drag this program makes itself: drag
// information of cditem empty items, string handles and the items. The
// program's own windows then get the drag messages it sends them; such a drag
// stays the source's, so a target's DrgFreeDraginfo of it fails with
// PMERR_SOURCE_SAME_AS_TARGET, and the source's own DrgFreeDraginfo (without
// DrgAccessDraginfo) ends it.
PDRAGINFO DrgAllocDraginfo(ULONG cditem);
HSTR DrgAddStrHandle(PCSZ psz);
BOOL DrgSetDragitem(PDRAGINFO pdinfo, PDRAGITEM pditem, ULONG cbBuffer, ULONG iItem);

// ---- errors of the calling thread's last failing call (the direct
// manipulation calls set them). WinGetLastError gives the error with its
// severity in the high word and clears it; 0 when none is pending.
inline constexpr USHORT SEVERITY_ERROR = 0x0008;
inline constexpr USHORT PMERR_INVALID_PARAMETERS = 0x1208;
inline constexpr USHORT PMERR_SOURCE_SAME_AS_TARGET = 0x1502;
inline constexpr ERRORID MAKEERRORID(USHORT severity, USHORT error) { return ULONG(error) | (ULONG(severity) << 16); }
inline constexpr USHORT ERRORIDERROR(ERRORID id) { return static_cast<USHORT>(id & 0xFFFFu); }
ERRORID WinGetLastError(HAB hab);
