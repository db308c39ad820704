// The desktop pointer as one override cursor of the application.
#include <QApplication>
#include <QCursor>

#include "internal.h"

namespace {

// Owner thread only, as every window call.
HPOINTER Current = SPTR_ARROW;

Qt::CursorShape ShapeOf(HPOINTER p) {
    switch (p) {
    case SPTR_TEXT: return Qt::IBeamCursor;
    case SPTR_WAIT: return Qt::WaitCursor;
    default: return Qt::ArrowCursor;
    }
}

}  // namespace

// The handles are the SPTR_ values themselves, so nothing is loaded and nothing has to be freed;
// an id outside the three gives 0.
HPOINTER WinQuerySysPointer(HWND, LONG lId, BOOL) {
    return lId == SPTR_ARROW || lId == SPTR_TEXT || lId == SPTR_WAIT ? static_cast<HPOINTER>(lId) : 0;
}

BOOL WinSetPointer(HWND, HPOINTER hptrNew) {
    if (hptrNew != SPTR_ARROW && hptrNew != SPTR_TEXT && hptrNew != SPTR_WAIT) return FALSE;
    if (!QCoreApplication::instance()) return FALSE;
    // The arrow means no override at all: popping the whole stack lets each widget show its own
    // cursor again.
    if (hptrNew == SPTR_ARROW) {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    } else if (QApplication::overrideCursor()) {
        // Replaces the top of Qt's cursor stack, so repeated calls do not pile up entries.
        QApplication::changeOverrideCursor(QCursor(ShapeOf(hptrNew)));
    } else {
        QApplication::setOverrideCursor(QCursor(ShapeOf(hptrNew)));
    }
    Current = hptrNew;
    return TRUE;
}

HPOINTER WinQueryPointer(HWND) { return Current; }
