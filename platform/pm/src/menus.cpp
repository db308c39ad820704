// Menu bars from menu templates, and accelerator tables.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyleOptionMenuItem>

#include <cstring>
#include <functional>
#include <memory>

#include "internal.h"

namespace pm {
namespace {

const char* const kIdProperty = "pmid";

// F1 on a highlighted menu item asks for that item's help.
class MenuHelpFilter : public QObject {
public:
    MenuHelpFilter(HWND frame, QObject* parent) : QObject(parent), frame_(frame) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_F1) return false;
        auto* menu = qobject_cast<QMenu*>(o);
        QAction* a = menu ? menu->activeAction() : nullptr;
        if (!a) return false;
        const USHORT id = static_cast<USHORT>(a->property(kIdProperty).toUInt());
        const HWND frame = frame_;
        menu->close();
        // After the menu has closed, as the help window takes the focus.
        QMetaObject::invokeMethod(qApp, [frame, id] { HelpForItem(frame, id); }, Qt::QueuedConnection);
        return true;
    }

private:
    HWND frame_;
};

// The action bar by keyboard, as on any CUA desktop: F10, or Alt pressed and
// released with nothing else between, highlights its first item and gives
// it the keyboard; arrows move, Enter or Down opens the submenu (the
// toolkit's bar does that under a style that asks for it); Esc closes the
// submenu, then leaves the bar and gives the keyboard back, as choosing an
// item does.
class ActionBarStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_MenuBar_AltKeyNavigation) return 1;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
    // The item that has the keyboard is drawn highlighted, as an open one is:
    // the toolkit's styles highlight a bar item only while its submenu is open
    // or the pointer is over it.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuBarItem && item && widget && widget->hasFocus() && (item->state & State_Selected)) {
            QStyleOptionMenuItem lit(*item);
            lit.state |= State_Sunken;
            QProxyStyle::drawControl(element, &lit, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// Sees every event of the program before its receiver does.
class EventWatch : public QObject {
public:
    EventWatch(QObject* parent, std::function<bool(QObject*, QEvent*)> watch)
        : QObject(parent), watch_(std::move(watch)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override { return watch_(o, e); }

private:
    std::function<bool(QObject*, QEvent*)> watch_;
};

class ActionBar : public QMenuBar {
public:
    explicit ActionBar(QWidget* parent) : QMenuBar(parent) {
        setNativeMenuBar(false);
        auto* style = new ActionBarStyle;
        style->setParent(this);
        setStyle(style);
        // Alt alone is seen wherever in the window the keyboard is.
        watch_ = std::make_unique<EventWatch>(nullptr, [this](QObject* o, QEvent* e) { return AltAlone(o, e); });
        auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
        f10->setContext(Qt::WindowShortcut);
        QObject::connect(f10, &QShortcut::activated, this, [this] { Toggle(); });
        // A chosen item ends the bar's turn, as Esc does. The submenu has the
        // keyboard by then, so the turn is known by the place kept to give
        // the keyboard back to.
        QObject::connect(this, &QMenuBar::triggered, this, [this] {
            if (back_ || hasFocus()) Leave();
        });
    }

    void Toggle() {
        if (hasFocus()) Leave();
        else Enter();
    }

protected:
    // The toolkit's bar watches its window's events here.
    bool eventFilter(QObject* o, QEvent* e) override {
        // Alt is answered by AltAlone, not by the toolkit's own habit too.
        if (e->type() == QEvent::ShortcutOverride) {
            if (const int k = static_cast<QKeyEvent*>(e)->key(); k == Qt::Key_Alt || k == Qt::Key_Meta) return false;
        }
        return QMenuBar::eventFilter(o, e);
    }

    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape && hasFocus()) {
            Leave();
            e->accept();
            return;
        }
        QMenuBar::keyPressEvent(e);
    }

private:
    // Alt pressed and released with nothing else between toggles the bar.
    bool AltAlone(QObject* o, QEvent* e) {
        switch (e->type()) {
        case QEvent::KeyPress:
            if (InThisWindow(o)) {
                const auto* k = static_cast<QKeyEvent*>(e);
                altAlone_ = k->key() == Qt::Key_Alt && !k->isAutoRepeat() && !(k->modifiers() & ~Qt::AltModifier);
            }
            break;
        // A key held with Alt that a mnemonic or shortcut takes never comes
        // as a key press; its check comes first, and it is a key between.
        case QEvent::ShortcutOverride:
            if (InThisWindow(o) && static_cast<QKeyEvent*>(e)->key() != Qt::Key_Alt) altAlone_ = false;
            break;
        case QEvent::Shortcut: altAlone_ = false; break;
        case QEvent::KeyRelease:
            if (altAlone_ && InThisWindow(o) && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Alt) {
                altAlone_ = false;
                Toggle();
                return true;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::WindowDeactivate: altAlone_ = false; break;
        default: break;
        }
        return false;
    }

    bool InThisWindow(QObject* o) const {
        return o->isWidgetType() && static_cast<QWidget*>(o)->window() == window() && window()->isActiveWindow();
    }

    void Enter() {
        QAction* first = nullptr;
        for (QAction* a : actions())
            if (a->isVisible() && !a->isSeparator() && !actionGeometry(a).isEmpty()) {
                first = a;
                break;
            }
        if (!isVisible() || !first) return;
        QWidget* had = QApplication::focusWidget();
        back_ = had && had != this ? had : nullptr;
        setFocus(Qt::MenuBarFocusReason);
        // Highlighted as the pointer would, without opening it.
        const QPointF at = actionGeometry(first).center();
        QMouseEvent move(QEvent::MouseMove, at, mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        mouseMoveEvent(&move);
    }

    // Losing the focus takes the highlight away.
    void Leave() {
        QWidget* to = back_ && back_->isVisible() && back_->window() == window() ? back_.data() : parentWidget();
        back_ = nullptr;
        if (to) to->setFocus(Qt::MenuBarFocusReason);
        else clearFocus();
    }

    bool altAlone_ = false;
    QPointer<QWidget> back_;
    // Last, so it stops watching before anything of the bar is taken down:
    // the toolkit still delivers events while a widget is destroyed.
    std::unique_ptr<EventWatch> watch_;
};

void Apply(MenuItem& item) {
    if (!item.action) return;
    item.action->setEnabled(!(item.attr & MIA_DISABLED));
    if (item.attr & MIA_CHECKED) item.action->setCheckable(true);
    if (item.action->isCheckable()) item.action->setChecked((item.attr & MIA_CHECKED) != 0);
}

template <typename Container>
void AddItems(Container* container, const std::vector<MENUITEMDEF>& defs, std::vector<MenuItem>& out, HWND frame,
              MenuHelpFilter* filter) {
    for (const MENUITEMDEF& d : defs) {
        MenuItem item;
        item.id = d.id;
        item.style = d.style;
        item.attr = d.attr;
        if (d.style & MIS_SEPARATOR) {
            item.action = container->addSeparator();
        } else if (!d.items.empty() || (d.style & MIS_SUBMENU)) {
            auto* sub = new QMenu(QString::fromLatin1(QtMnemonic(d.text).c_str()), container);
            sub->installEventFilter(filter);
            container->addMenu(sub);
            item.submenu = sub;
            item.action = sub->menuAction();
            AddItems(sub, d.items, item.items, frame, filter);
        } else {
            auto* a = new QAction(QString::fromLatin1(QtMnemonic(d.text).c_str()), container);
            container->addAction(a);
            const USHORT id = d.id, style = d.style;
            QObject::connect(a, &QAction::triggered, [frame, id, style] {
                const ULONG msg = (style & MIS_HELP) ? WM_HELP : (style & MIS_SYSCOMMAND) ? WM_SYSCOMMAND : WM_COMMAND;
                Post(frame, msg, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
            });
            item.action = a;
        }
        if (item.action) item.action->setProperty(kIdProperty, static_cast<uint>(d.id));
        Apply(item);
        out.push_back(std::move(item));
    }
}

MenuItem* FindItem(std::vector<MenuItem>& items, USHORT id, bool deep) {
    for (MenuItem& i : items) {
        if (i.id == id && !(i.style & MIS_SEPARATOR)) return &i;
        if (deep)
            if (MenuItem* found = FindItem(i.items, id, true)) return found;
    }
    return nullptr;
}

Qt::Key KeyOf(USHORT vk) {
    if (vk >= VK_F1 && vk <= VK_F12) return static_cast<Qt::Key>(Qt::Key_F1 + (vk - VK_F1));
    switch (vk) {
    case VK_BACKSPACE: return Qt::Key_Backspace;
    case VK_TAB: return Qt::Key_Tab;
    case VK_NEWLINE: return Qt::Key_Return;
    case VK_ENTER: return Qt::Key_Enter;
    case VK_ESC: return Qt::Key_Escape;
    case VK_SPACE: return Qt::Key_Space;
    case VK_INSERT: return Qt::Key_Insert;
    case VK_DELETE: return Qt::Key_Delete;
    default: return Qt::Key_unknown;
    }
}

}  // namespace

std::string QtMnemonic(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '~') out += '&';
        else if (c == '&') out += "&&";
        else out += c;
    }
    return out;
}

bool BuildMenu(const WindowPtr& frame, HMODULE hmod, ULONG id) {
    MENUDEF def;
    if (!FindMenu(hmod, id, def)) return false;
    auto m = std::make_shared<Window>();
    m->kind = Kind::Menu;
    m->cls = WC_MENU;
    m->proc = MenuProc;
    m->id = static_cast<USHORT>(FID_MENU);
    m->parent = frame->hwnd;
    m->owner = frame->hwnd;
    m->queue = frame->queue;
    Register(m);
    auto* bar = new ActionBar(frame->widget);
    Bind(m, bar);
    auto* filter = new MenuHelpFilter(frame->hwnd, bar);
    AddItems(bar, def.items, m->menuItems, frame->hwnd, filter);
    frame->menu = m->hwnd;
    frame->menuBar = bar;
    return true;
}

bool BuildAccelerators(const WindowPtr& frame, HMODULE hmod, ULONG id) {
    ACCELTABLEDEF def;
    if (!FindAccelTable(hmod, id, def)) return false;
    for (const ACCEL& a : def.accels) {
        int key = (a.fs & AF_VIRTUALKEY) ? static_cast<int>(KeyOf(a.key)) : static_cast<int>(QChar(a.key).toUpper().unicode());
        if (key == Qt::Key_unknown) continue;
        if (a.fs & AF_SHIFT) key |= Qt::SHIFT;
        if (a.fs & AF_CONTROL) key |= Qt::CTRL;
        if (a.fs & AF_ALT) key |= Qt::ALT;
        auto* s = new QShortcut(QKeySequence(key), frame->widget);
        s->setContext(Qt::WindowShortcut);
        const HWND f = frame->hwnd;
        const ACCEL acc = a;
        QObject::connect(s, &QShortcut::activated, [f, acc] {
            // The command of a disabled menu item is not given.
            WindowPtr fw = Find(f);
            if (!fw) return;
            if (WindowPtr m = Find(fw->menu))
                if (MenuItem* item = FindItem(m->menuItems, acc.cmd, true); item && (item->attr & MIA_DISABLED))
                    return;
            const ULONG msg = (acc.fs & AF_HELP) ? WM_HELP : (acc.fs & AF_SYSCOMMAND) ? WM_SYSCOMMAND : WM_COMMAND;
            Post(f, msg, MPFROMSHORT(acc.cmd), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
        });
        frame->accels.emplace_back(a, s);
    }
    return true;
}

MRESULT MenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    WindowPtr m = Find(hwnd);
    if (!m || m->kind != Kind::Menu) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    const USHORT id = SHORT1FROMMP(mp1);
    const bool deep = SHORT2FROMMP(mp1) != 0;
    switch (msg) {
    case MM_SETITEMATTR: {
        MenuItem* item = FindItem(m->menuItems, id, deep);
        if (!item) return MRFROMLONG(FALSE);
        const USHORT mask = SHORT1FROMMP(mp2), value = SHORT2FROMMP(mp2);
        item->attr = static_cast<USHORT>((item->attr & ~mask) | (value & mask));
        Apply(*item);
        return MRFROMLONG(TRUE);
    }
    case MM_QUERYITEMATTR: {
        MenuItem* item = FindItem(m->menuItems, id, deep);
        return MRFROMSHORT(item ? static_cast<USHORT>(item->attr & SHORT1FROMMP(mp2)) : 0);
    }
    case MM_ISITEMVALID: {
        MenuItem* item = FindItem(m->menuItems, id, deep);
        return MRFROMLONG(item && item->action && item->action->isEnabled());
    }
    case MM_QUERYITEMCOUNT: return MRFROMSHORT(static_cast<USHORT>(m->menuItems.size()));
    case MM_QUERYITEMTEXT: {
        MenuItem* item = FindItem(m->menuItems, id, true);
        char* buf = static_cast<char*>(mp2);
        const int max = SHORT2FROMMP(mp1);
        if (!item || !item->action || !buf || max <= 0) return MRFROMSHORT(0);
        std::string t = item->action->text().toLatin1().toStdString();
        std::string pm;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '&' && i + 1 < t.size() && t[i + 1] == '&') {
                pm += '&';
                ++i;
            } else {
                pm += t[i] == '&' ? '~' : t[i];
            }
        }
        const size_t n = std::min<size_t>(pm.size(), static_cast<size_t>(max - 1));
        std::memcpy(buf, pm.data(), n);
        buf[n] = 0;
        return MRFROMSHORT(static_cast<USHORT>(n));
    }
    case MM_SETITEMTEXT: {
        MenuItem* item = FindItem(m->menuItems, id, true);
        if (!item || !item->action || !mp2) return MRFROMLONG(FALSE);
        item->action->setText(QString::fromLatin1(QtMnemonic(static_cast<const char*>(mp2)).c_str()));
        return MRFROMLONG(TRUE);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace pm
