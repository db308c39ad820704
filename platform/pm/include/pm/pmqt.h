// The toolkit objects behind the layer's windows, for tests that press keys
// or inspect widgets. Only the layer and the desktop programs' tests see Qt.
#pragma once

#include "pmwin.h"

class QWidget;

// The widget of a window (for a frame: the top-level widget), or nullptr.
QWidget* PmWidgetFromHwnd(HWND hwnd);
// The window of a widget made by the layer, or 0.
HWND PmHwndFromWidget(const QWidget* widget);
