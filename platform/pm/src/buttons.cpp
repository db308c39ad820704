// Check boxes and radio buttons. The toolkit's own grouping of radio buttons
// (all siblings together) is switched off: the groups are the dialog's
// WS_GROUP runs, and a manual box or button changes only when the program
// says so.
#include <QCheckBox>
#include <QKeyEvent>
#include <QRadioButton>

#include "internal.h"

namespace pm {
namespace {

ULONG PrimaryStyle(const WindowPtr& w) { return w->style & BS_PRIMARYSTYLES; }

QAbstractButton* ButtonOf(const WindowPtr& w) {
    return w && w->kind == Kind::Button ? qobject_cast<QAbstractButton*>(w->widget.data()) : nullptr;
}

// A click on an automatic radio button: it is checked, the others of its
// group are not.
void CheckInGroup(const WindowPtr& w) {
    for (const WindowPtr& o : GroupOf(w))
        if (IsRadioButton(o))
            if (QAbstractButton* b = ButtonOf(o)) b->setChecked(o == w);
}

// Arrow keys: the focus moves to the next or previous button of the group
// (around at the ends); a radio button reached so is clicked.
bool MoveInGroup(const WindowPtr& w, bool forward) {
    std::vector<WindowPtr> group = GroupOf(w);
    std::vector<WindowPtr> buttons;
    for (const WindowPtr& o : group)
        if (o == w || (ButtonOf(o) && o->widget->isEnabled() && o->widget->isVisibleTo(o->widget->window())))
            buttons.push_back(o);
    if (buttons.size() < 2) return false;
    size_t at = 0;
    while (at < buttons.size() && buttons[at] != w) ++at;
    if (at == buttons.size()) return false;
    const WindowPtr& to = buttons[(at + (forward ? 1 : buttons.size() - 1)) % buttons.size()];
    QAbstractButton* b = ButtonOf(to);
    if (!b) return false;
    b->setFocus(Qt::TabFocusReason);
    if (IsRadioButton(to) && !(to->style & BS_NOCURSORSELECT)) b->click();
    return true;
}

template <typename Base>
class CheckWidget : public Base {
public:
    CheckWidget(HWND hwnd, const QString& text, QWidget* parent) : Base(text, parent), hwnd_(hwnd) {
        Base::setAutoExclusive(false);
    }

protected:
    // What a click does to the check, before the owner hears of it.
    void nextCheckState() override {
        WindowPtr w = Find(hwnd_);
        if (!w) return;
        switch (PrimaryStyle(w)) {
        case BS_AUTOCHECKBOX: Base::setChecked(!Base::isChecked()); break;
        case BS_AUTORADIOBUTTON: CheckInGroup(w); break;
        default: break;  // manual: the program decides
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // The first click has been given; the second is the double click.
        e->accept();
        NotifyOwner(hwnd_, BN_DBLCLICKED);
    }
    void keyPressEvent(QKeyEvent* e) override {
        const bool back = e->key() == Qt::Key_Up || e->key() == Qt::Key_Left;
        const bool forward = e->key() == Qt::Key_Down || e->key() == Qt::Key_Right;
        if ((back || forward) && e->modifiers() == Qt::NoModifier) {
            if (WindowPtr w = Find(hwnd_); w && MoveInGroup(w, forward)) return;
        }
        Base::keyPressEvent(e);
    }

private:
    HWND hwnd_;
};

}  // namespace

bool IsRadioButton(const WindowPtr& w) {
    return w && w->kind == Kind::Button &&
           (PrimaryStyle(w) == BS_RADIOBUTTON || PrimaryStyle(w) == BS_AUTORADIOBUTTON);
}

WindowPtr CheckedRadioOf(const WindowPtr& w) {
    for (const WindowPtr& o : GroupOf(w))
        if (IsRadioButton(o))
            if (QAbstractButton* b = ButtonOf(o); b && b->isChecked()) return o;
    return nullptr;
}

bool IsCheckButtonStyle(ULONG style) {
    const ULONG p = style & BS_PRIMARYSTYLES;
    return p == BS_CHECKBOX || p == BS_AUTOCHECKBOX || p == BS_RADIOBUTTON || p == BS_AUTORADIOBUTTON;
}

QWidget* MakeCheckButton(const WindowPtr& w, QWidget* parent) {
    const QString text = QString::fromLatin1(QtMnemonic(w->text).c_str());
    QAbstractButton* b = nullptr;
    if (IsRadioButton(w)) b = new CheckWidget<QRadioButton>(w->hwnd, text, parent);
    else b = new CheckWidget<QCheckBox>(w->hwnd, text, parent);
    b->setCheckable(true);
    if (w->style & BS_NOPOINTERFOCUS) b->setFocusPolicy(Qt::TabFocus);
    const HWND hwnd = w->hwnd;
    QObject::connect(b, &QAbstractButton::clicked, [hwnd] { NotifyOwner(hwnd, BN_CLICKED); });
    return b;
}

MRESULT CheckButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    WindowPtr w = Find(hwnd);
    QAbstractButton* b = ButtonOf(w);
    if (!b) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case BM_CLICK: b->click(); return nullptr;
    case BM_QUERYCHECK: return MRFROMSHORT(b->isChecked() ? 1 : 0);
    case BM_SETCHECK: {
        const bool was = b->isChecked();
        b->setChecked(SHORT1FROMMP(mp1) != 0);
        return MRFROMSHORT(was ? 1 : 0);
    }
    case BM_QUERYCHECKINDEX: {
        SHORT index = 0;
        for (const WindowPtr& o : GroupOf(w)) {
            if (!IsRadioButton(o)) continue;
            if (QAbstractButton* ob = ButtonOf(o); ob && ob->isChecked()) return MRFROMSHORT(static_cast<USHORT>(index));
            ++index;
        }
        return MRFROMSHORT(static_cast<USHORT>(-1));
    }
    default: return ButtonProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace pm
