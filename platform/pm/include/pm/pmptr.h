// The mouse pointer: the system's pointers and the one the desktop shows.
#pragma once

#include "pmwin.h"

inline constexpr LONG SPTR_ARROW = 1;
inline constexpr LONG SPTR_TEXT = 2;
inline constexpr LONG SPTR_WAIT = 3;

// A system pointer by its SPTR_* id; 0 for an id the layer does not know.
// fCopy is accepted and ignored: the handle is never freed.
HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG lId, BOOL fCopy);
// Shows the pointer over every window of the program until it is set again;
// the arrow gives the windows their own pointers back.
BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);
// The pointer last set (the arrow when none was).
HPOINTER WinQueryPointer(HWND hwndDesktop);
