// The dialog manager's part: Tab and Shift+Tab among the WS_TABSTOP items,
// the groups that WS_GROUP items begin, the focus a dialog opens with, the
// controls' focus notices, and action bars loaded into a dialog or a frame.
#include <QApplication>
#include <QFocusEvent>
#include <QMenuBar>

#include <algorithm>

#include "internal.h"

namespace pm {
namespace {

const char* const kBarProperty = "pmbarheight";

bool CanTakeFocus(const WindowPtr& w) {
    QWidget* wd = w->widget;
    return wd && wd->isEnabled() && wd->focusPolicy() != Qt::NoFocus && wd->isVisibleTo(wd->window());
}

// A radio button reached by Tab gives way to the checked one of its group.
WindowPtr Landing(const WindowPtr& w) {
    if (!IsRadioButton(w)) return w;
    WindowPtr checked = CheckedRadioOf(w);
    return checked && CanTakeFocus(checked) ? checked : w;
}

class FocusNotifier : public QObject {
public:
    FocusNotifier(HWND hwnd, USHORT setCode, USHORT killCode, QObject* parent)
        : QObject(parent), hwnd_(hwnd), set_(setCode), kill_(killCode) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::FocusIn && e->type() != QEvent::FocusOut) return false;
        // A popup (a context menu, a dropped list) leaves the focus where it was.
        if (static_cast<QFocusEvent*>(e)->reason() == Qt::PopupFocusReason) return false;
        // Told once per change, though the toolkit may repeat a focus event.
        const bool in = e->type() == QEvent::FocusIn;
        if (in == has_) return false;
        has_ = in;
        NotifyOwner(hwnd_, in ? set_ : kill_);
        return false;
    }

private:
    HWND hwnd_;
    USHORT set_, kill_;
    bool has_ = false;
};

}  // namespace

std::vector<WindowPtr> DialogItems(HWND dlg) {
    // Handles grow with creation, so the table's order is the template's.
    std::vector<WindowPtr> out;
    for (const WindowPtr& c : Children(dlg))
        if (!c->destroyed && c->kind != Kind::Menu) out.push_back(c);
    return out;
}

std::vector<WindowPtr> GroupOf(const WindowPtr& item) {
    const std::vector<WindowPtr> items = DialogItems(item->parent);
    size_t at = 0;
    while (at < items.size() && items[at] != item) ++at;
    if (at == items.size()) return {item};
    size_t first = at;
    while (first > 0 && !(items[first]->style & WS_GROUP)) --first;
    size_t end = at + 1;
    while (end < items.size() && !(items[end]->style & WS_GROUP)) ++end;
    return std::vector<WindowPtr>(items.begin() + static_cast<std::ptrdiff_t>(first),
                                  items.begin() + static_cast<std::ptrdiff_t>(end));
}

bool DialogTab(HWND dlg, bool next) {
    const std::vector<WindowPtr> items = DialogItems(dlg);
    const int n = static_cast<int>(items.size());
    if (n == 0) return false;
    QWidget* focus = QApplication::focusWidget();
    int cur = -1;
    for (int i = 0; i < n; ++i)
        if (items[i]->widget && focus && (items[i]->widget == focus || items[i]->widget->isAncestorOf(focus))) cur = i;
    const std::vector<WindowPtr> curGroup = cur >= 0 ? GroupOf(items[cur]) : std::vector<WindowPtr>{};
    auto inCurGroup = [&](const WindowPtr& w) {
        return std::find(curGroup.begin(), curGroup.end(), w) != curGroup.end();
    };
    for (int k = 1; k <= n; ++k) {
        const int i = cur < 0 ? (next ? k - 1 : n - k) : ((cur + (next ? k : n - k)) % n);
        const WindowPtr& w = items[i];
        if (!(w->style & WS_TABSTOP) || !CanTakeFocus(w)) continue;
        // From a radio button, Tab leaves its group.
        if (cur >= 0 && i != cur && IsRadioButton(items[cur]) && IsRadioButton(w) && inCurGroup(w)) continue;
        Landing(w)->widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

WindowPtr FirstTabStop(HWND dlg) {
    for (const WindowPtr& w : DialogItems(dlg))
        if ((w->style & WS_TABSTOP) && CanTakeFocus(w)) return Landing(w);
    return nullptr;
}

void NotifyFocus(QWidget* widget, HWND hwnd, USHORT setCode, USHORT killCode) {
    widget->installEventFilter(new FocusNotifier(hwnd, setCode, killCode, widget));
}

void UpdateFrame(const WindowPtr& w) {
    QWidget* wd = w->widget;
    if (!wd || !w->menuBar) return;
    if (w->kind == Kind::Frame) {
        LayoutFrame(w);
    } else {
        // The dialog grows upwards by the bar: its controls keep their places.
        QMenuBar* bar = w->menuBar;
        const int h = bar->sizeHint().height();
        const int had = wd->property(kBarProperty).toInt();
        if (h != had) {
            SWP swp;
            WinQueryWindowPos(w->hwnd, &swp);
            wd->setMinimumSize(0, 0);
            wd->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            Place(w, swp.x, swp.y, swp.cx, swp.cy + h - had);
            wd->setFixedSize(wd->size());
            wd->setProperty(kBarProperty, h);
        }
        bar->setGeometry(0, 0, wd->width(), h);
    }
    w->menuBar->show();
}

}  // namespace pm

using namespace pm;

HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu) {
    WindowPtr f = Find(hwndFrame);
    if (!f || f->destroyed || !f->widget || (f->kind != Kind::Frame && f->kind != Kind::Dialog)) return 0;
    MENUDEF def;
    if (!FindMenu(hmod, idMenu, def)) return 0;
    if (f->menu) {
        WinDestroyWindow(f->menu);
        f->menu = 0;
        f->menuBar = nullptr;
    }
    if (!BuildMenu(f, hmod, idMenu)) return 0;
    UpdateFrame(f);
    return f->menu;
}
