// The widgets behind the windows: placing them in the programs' lower-left
// coordinates, their texts, fonts and states, and the controls' procedures.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include <algorithm>
#include <cstring>

#include "internal.h"

namespace pm {
namespace {

// The property that leads from a widget back to its window: Bind writes it and HwndOf reads it.
const char* const kHwndProperty = "pmhwnd";

// Windows of registered classes: painting goes to the procedure.
class WindowWidget : public QWidget {
public:
    WindowWidget(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd) {
        // Erased in the window colour, as the procedure's own fill paints it.
        setBackgroundRole(QPalette::Base);
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        // The painter and the context live on this stack frame, so the procedure can use them only
        // during the call below.
        PaintContext ctx{hwnd_, &p, e->rect()};
        SetPaintContext(&ctx);
        // Called directly, since Qt allows painting on a widget only while its paintEvent runs.
        Call(Find(hwnd_), WM_PAINT, nullptr, nullptr);
        // Cleared before ctx and p go out of scope; otherwise the stored pointer would dangle.
        SetPaintContext(nullptr);
    }

private:
    HWND hwnd_;
};

// A frame: its menu bar above its client. Closing it from the desktop is a
// close command for the program to answer.
class FrameWidget : public QWidget {
public:
    explicit FrameWidget(HWND hwnd) : QWidget(nullptr), hwnd_(hwnd) {}

protected:
    void closeEvent(QCloseEvent* e) override {
        // An ignored close event keeps the widget open, so the window stays until the program acts
        // on the command.
        e->ignore();
        Post(hwnd_, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    }
    void resizeEvent(QResizeEvent*) override {
        // Covers size changes made by the user or the desktop, which do not come through Place.
        if (WindowPtr f = Find(hwnd_)) LayoutFrame(f);
    }

private:
    HWND hwnd_;
};

// A dialog: Escape is Cancel, closing from the desktop a close command.
class DialogWidget : public QDialog {
public:
    DialogWidget(HWND hwnd, QWidget* parent) : QDialog(parent), hwnd_(hwnd) {}
    // QDialog calls this for Escape, and its own version would hide the dialog. Here the program
    // gets the command and decides.
    void reject() override {
        Post(hwnd_, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    }
    // Empty, so that Qt cannot hide the dialog and end it with a result of its own.
    void accept() override {}

protected:
    bool focusNextPrevChild(bool next) override {
        // DialogTab has the first say; Qt's own tab chain is used only when it returns false.
        return DialogTab(hwnd_, next) || QDialog::focusNextPrevChild(next);
    }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        Post(hwnd_, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    }

private:
    HWND hwnd_;
};

// F1 asks for the help of the control that has the focus.
void AddHelpKey(QWidget* top, HWND app) {
    // The shortcut is a child of top and is deleted with it.
    auto* s = new QShortcut(QKeySequence(Qt::Key_F1), top);
    s->setContext(Qt::WindowShortcut);
    QObject::connect(s, &QShortcut::activated, [app] {
        HWND focus = HwndOf(QApplication::focusWidget());
        WindowPtr f = Find(focus);
        // The id is 0 when no known window has the focus or when the application window has it
        // itself.
        HelpForItem(app, f && f->hwnd != app ? f->id : 0);
    });
}

// Null for an unknown handle, another kind of window or a widget that is gone; ListBoxProc then
// leaves the message to the default procedure.
QListWidget* ListOf(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    return w && w->kind == Kind::ListBox ? qobject_cast<QListWidget*>(w->widget.data()) : nullptr;
}
QLineEdit* EntryOf(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    return w && w->kind == Kind::Entry ? qobject_cast<QLineEdit*>(w->widget.data()) : nullptr;
}

// Text set into an entry field shows from its first character, the
// insertion point before it, whatever its length.
void SetEntryText(QLineEdit* e, const std::string& text) {
    e->setText(Latin1(text));
    e->setCursorPosition(0);
}

std::string WithoutTilde(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '~') out += c;
    return out;
}

// Kinds whose text the user can edit are read from the control, as w->text holds only what the
// program last set. The rest answer with that stored text, and so does an entry whose widget is
// gone.
std::string TextOf(const WindowPtr& w) {
    QWidget* wd = w->widget;
    switch (w->kind) {
    case Kind::Entry:
        if (auto* e = qobject_cast<QLineEdit*>(wd)) return Bytes(e->text());
        break;
    case Kind::ComboBox: return ComboBoxText(w);
    case Kind::Mle: return MleText(w);
    default: break;
    }
    return w->text;
}

}  // namespace

void NotifyOwner(HWND hwnd, USHORT code) {
    WindowPtr w = Find(hwnd);
    if (!w || w->destroyed) return;
    // Sent, not posted, so the owner has dealt with the notice when this returns. The window's id
    // travels in the low half of the first parameter and the code in the high half.
    WinSendMsg(w->owner ? w->owner : w->parent, WM_CONTROL, MPFROM2SHORT(w->id, code), MPFROMHWND(hwnd));
}

HWND HwndOf(const QWidget* widget) {
    // Climbs to the nearest bound widget, because the focus or an event may belong to an inner
    // part that has no handle of its own, such as a list's viewport. Gives 0 for null or when no
    // ancestor is bound.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QVariant v = w->property(kHwndProperty);
        if (v.isValid()) return static_cast<HWND>(v.toUInt());
    }
    return 0;
}

// Links both ways: the record finds its widget, and HwndOf finds the record's handle from the
// widget or anything inside it.
void Bind(const WindowPtr& w, QWidget* widget) {
    w->widget = widget;
    widget->setProperty(kHwndProperty, static_cast<uint>(w->hwnd));
}

QWidget* ParentWidget(HWND parent) {
    WindowPtr p = Find(parent);
    return p ? p->widget.data() : nullptr;
}

int ScreenHeight() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

// The height that lower-left y values are turned over against: the parent widget's for a child,
// the screen's for a top-level widget or when the parent has no widget. Place and
// WinQueryWindowPos must both use it, or positions would not survive a round trip.
int ParentHeight(const WindowPtr& w) {
    WindowPtr p = Find(w->parent);
    if (!p || !p->widget || w->widget == nullptr || w->widget->isWindow()) return ScreenHeight();
    return p->widget->height();
}

// Turns a lower-left position into Qt's upper-left one: in a parent 300 high, y 20 and cy 50 give
// a top edge of 300 - 20 - 50 = 230. A change of size is then passed on to the children and to the
// window's procedure.
void Place(const WindowPtr& w, LONG x, LONG y, LONG cx, LONG cy) {
    QWidget* wd = w->widget;
    if (!wd) return;
    cx = std::max<LONG>(cx, 0);
    cy = std::max<LONG>(cy, 0);
    // Taken before setGeometry, as the shift of the children and WM_SIZE both need the former
    // size.
    const QSize old = wd->size();
    const int ph = ParentHeight(w);
    if (w->kind == Kind::ComboBox) {
        // The box shows at the top of its area; the list drops into the rest.
        w->dropCy = cy;
        // Only the visible box gets a geometry. With an area of 100 and a size hint of 24 the
        // widget is 24 high, its top still at the top of the area; dropCy keeps the 100 for
        // WinQueryWindowPos.
        wd->setGeometry(QRect(x, ph - y - cy, cx, std::min<int>(cy, wd->sizeHint().height())));
        return;
    }
    wd->setGeometry(QRect(x, ph - y - cy, cx, cy));
    // A mere move ends here: positions inside the window do not change and no WM_SIZE is due.
    if (old == wd->size()) return;
    if (w->kind == Kind::Frame) {
        LayoutFrame(w);
    } else {
        // Children keep their distance from the lower edge.
        const int dy = wd->height() - old.height();
        // Qt counts y from the top, so the growth is added: when the parent goes from 200 to 260,
        // a child at 50 moves to 110 and stays as far from the lower edge. Children whose widget
        // hangs under another parent are left alone.
        for (const WindowPtr& c : Children(w->hwnd))
            if (c->widget && c->widget->parentWidget() == wd) c->widget->move(c->widget->x(), c->widget->y() + dy);
    }
    // Comes last, so the procedure finds the children already shifted and can arrange them anew.
    // The first parameter holds the old size, the second the new one.
    Call(w, WM_SIZE, MPFROM2SHORT(static_cast<USHORT>(old.width()), static_cast<USHORT>(old.height())),
         MPFROM2SHORT(static_cast<USHORT>(wd->width()), static_cast<USHORT>(wd->height())));
}

void LayoutFrame(const WindowPtr& frame) {
    QWidget* wd = frame->widget;
    if (!wd) return;
    int top = 0;
    if (frame->menuBar) {
        // The menu bar takes its preferred height off the top; without one the client fills the
        // frame.
        top = frame->menuBar->sizeHint().height();
        frame->menuBar->setGeometry(0, 0, wd->width(), top);
    }
    // y 0 puts the client on the lower edge: a frame 400 high with a menu bar of 25 leaves it 375.
    // One resize can lead here twice, through resizeEvent and through Place; the second pass finds
    // the client's size unchanged and sends no further WM_SIZE.
    if (WindowPtr c = Find(frame->client)) Place(c, 0, 0, wd->width(), std::max(0, wd->height() - top));
}

// Reads a value of the form size, dot, face: "10.Helv" gives the general system font at 10 points.
// Without a dot or a readable number the fallback comes back unchanged. Known face names are
// matched without regard to case and mapped to system fonts.
QFont FontFromPresParam(const std::string& value, const QFont& fallback) {
    const auto dot = value.find('.');
    if (dot == std::string::npos) return fallback;
    int points = 0;
    // std::stoi throws when there are no digits, as in ".Helv", and when the number is out of
    // range.
    try {
        points = std::stoi(value.substr(0, dot));
    } catch (...) {
        return fallback;
    }
    std::string face = value.substr(dot + 1);
    std::string lower = face;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    QFont f;
    if (lower == "system monospaced" || lower == "courier" || lower == "system vio" || lower == "courier new") {
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
    } else if (lower == "system proportional" || lower == "helv" || lower == "helvetica" || lower == "warpsans") {
        f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    } else if (lower == "tms rmn" || lower == "times new roman") {
        f = QFont(QStringLiteral("serif"));
        f.setStyleHint(QFont::Serif);
    } else {
        // Any other face goes to Qt as written, which substitutes a font when it has none of that
        // name.
        f = QFont(QString::fromLatin1(face.c_str()));
    }
    // Qt takes only sizes above 0, so "0.Helv" keeps the chosen font's own size.
    if (points > 0) f.setPointSize(points);
    return f;
}

void Raise(QWidget* widget) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) widget->raise();
}

QWidget* MakeWindowWidget(const WindowPtr& w, QWidget* parent) {
    auto* widget = new WindowWidget(w->hwnd, parent);
    AcceptDrops(w->hwnd, widget);
    return widget;
}

QWidget* MakeFrameWidget(const WindowPtr& w) {
    auto* f = new FrameWidget(w->hwnd);
    AddHelpKey(f, w->hwnd);
    return f;
}

QWidget* MakeDialogWidget(const WindowPtr& w, QWidget* parent) {
    auto* d = new DialogWidget(w->hwnd, parent);
    AddHelpKey(d, w->hwnd);
    return d;
}

QWidget* MakeButton(const WindowPtr& w, QWidget* parent) {
    auto* b = new QPushButton(QString::fromLatin1(QtMnemonic(w->text).c_str()), parent);
    if (w->style & BS_DEFAULT) b->setDefault(true);
    // Takes the focus by the Tab key but not by a click, so clicking leaves it where it was.
    if (w->style & BS_NOPOINTERFOCUS) b->setFocusPolicy(Qt::TabFocus);
    // The handler keeps the handle and looks the window up at each click, so it never holds a
    // record that is gone.
    const HWND hwnd = w->hwnd;
    QObject::connect(b, &QPushButton::clicked, [hwnd] {
        WindowPtr bw = Find(hwnd);
        if (!bw || bw->destroyed) return;
        const HWND to = bw->owner ? bw->owner : bw->parent;
        // BS_HELP changes only the message; the id and the source are the same for both kinds.
        const ULONG msg = (bw->style & BS_HELP) ? WM_HELP : WM_COMMAND;
        Post(to, msg, MPFROMSHORT(bw->id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    });
    return b;
}

QWidget* MakeStatic(const WindowPtr& w, QWidget* parent) {
    const QString text = QString::fromLatin1(WithoutTilde(w->text).c_str());
    // The low five bits are compared as one value, not tested as a flag, so the other style bits
    // cannot disturb the choice.
    if ((w->style & 0x1F) == SS_GROUPBOX) return new QGroupBox(text, parent);
    auto* l = new QLabel(text, parent);
    Qt::Alignment a = Qt::AlignLeft;
    // Later tests win: with both bits set the text is aligned right. Vertically, DT_VCENTER goes
    // before DT_BOTTOM.
    if (w->style & DT_CENTER) a = Qt::AlignHCenter;
    if (w->style & DT_RIGHT) a = Qt::AlignRight;
    if (w->style & DT_VCENTER) a |= Qt::AlignVCenter;
    else if (w->style & DT_BOTTOM) a |= Qt::AlignBottom;
    else a |= Qt::AlignTop;
    l->setAlignment(a);
    l->setWordWrap((w->style & DT_WORDBREAK) != 0);
    return l;
}

QWidget* MakeEntryField(const WindowPtr& w, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setMaxLength(32);  // until EM_SETTEXTLIMIT says otherwise
    // Set after the length limit, which cuts a longer text to 32 characters, and before the
    // handler below is connected, so the initial text sends no EN_CHANGE and does not count as a
    // change.
    SetEntryText(e, w->text);
    e->setReadOnly((w->style & ES_READONLY) != 0);
    e->setFrame((w->style & ES_MARGIN) != 0);
    if (w->style & ES_UNREADABLE) e->setEchoMode(QLineEdit::Password);
    if (w->style & ES_CENTER) e->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    else if (w->style & ES_RIGHT) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const HWND hwnd = w->hwnd;
    QObject::connect(e, &QLineEdit::textChanged, [hwnd, e] {
        // Set before the owner is told, so an owner that sends EM_QUERYCHANGED while handling
        // EN_CHANGE already gets TRUE. Qt emits textChanged for texts set by the program too.
        e->setProperty("pmchanged", true);
        NotifyOwner(hwnd, EN_CHANGE);
    });
    NotifyFocus(e, hwnd, EN_SETFOCUS, EN_KILLFOCUS);
    return e;
}

QWidget* MakeListBox(const WindowPtr& w, QWidget* parent) {
    auto* l = new QListWidget(parent);
    l->setSelectionMode((w->style & LS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                    : QAbstractItemView::SingleSelection);
    l->setHorizontalScrollBarPolicy((w->style & LS_HORZSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Uniform sizes take every line's width from the first: a list that
    // scrolls sideways must reach the end of its widest line.
    l->setUniformItemSizes((w->style & LS_HORZSCROLL) == 0);
    // A line wider than the box is cut at its edge, never shortened with "...".
    l->setTextElideMode(Qt::ElideNone);
    const HWND hwnd = w->hwnd;
    QObject::connect(l, &QListWidget::itemSelectionChanged, [hwnd, l] {
        // ListBoxProc raises "pmquiet" while it empties the list, so the owner hears of no
        // selection then.
        if (!l->property("pmquiet").toBool()) NotifyOwner(hwnd, LN_SELECT);
    });
    QObject::connect(l, &QListWidget::itemActivated, [hwnd] { NotifyOwner(hwnd, LN_ENTER); });
    AcceptDrops(hwnd, l);
    // Mouse and drag events over the lines reach the viewport, not the list widget, so both are
    // registered.
    AcceptDrops(hwnd, l->viewport());
    return l;
}

// ---- the controls' procedures

MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    WindowPtr f = Find(hwnd);
    if (!f) return nullptr;
    switch (msg) {
    // The client's result goes back to the sender as the frame's own; a frame without a client
    // answers null.
    case WM_COMMAND:
    case HM_QUERY_KEYS_HELP:
    case HM_ERROR:
        // The client answers the frame's commands.
        if (f->client) return WinSendMsg(f->client, msg, mp1, mp2);
        return nullptr;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT ButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    WindowPtr w = Find(hwnd);
    if (w && msg == BM_CLICK) {
        // click() emits the same signal as the mouse, so the message goes out through the handler
        // from MakeButton. Qt ignores the call on a disabled button.
        if (auto* b = qobject_cast<QPushButton*>(w->widget.data())) b->click();
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT StaticProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

MRESULT EntryFieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    QLineEdit* e = EntryOf(hwnd);
    if (!e) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case EM_SETTEXTLIMIT:
        // A limit of 0 is raised to 1. Qt cuts a longer text already in the field to the new
        // limit.
        e->setMaxLength(std::max<int>(1, SHORT1FROMMP(mp1)));
        return MRFROMLONG(TRUE);
    case EM_SETREADONLY: {
        // Read before the change, because the message answers with the former state.
        const bool was = e->isReadOnly();
        e->setReadOnly(SHORT1FROMMP(mp1) != 0);
        return MRFROMLONG(was);
    }
    case EM_QUERYREADONLY: return MRFROMLONG(e->isReadOnly());
    case EM_SETSEL: {
        const int len = static_cast<int>(e->text().size());
        // Both ends are held to the text: for "Hello", 2 to 99 becomes 2 to 5, a selection of
        // three characters.
        const int first = std::min<int>(SHORT1FROMMP(mp1), len), end = std::min<int>(SHORT2FROMMP(mp1), len);
        // An end before the start gives length 0; Qt would take a negative length as a selection
        // towards the left.
        e->setSelection(first, std::max(0, end - first));
        return MRFROMLONG(TRUE);
    }
    case EM_QUERYSEL:
        // Without a selection both halves carry the insertion point, so start and end are equal.
        if (!e->hasSelectedText())
            return MRFROM2SHORT(static_cast<USHORT>(e->cursorPosition()), static_cast<USHORT>(e->cursorPosition()));
        return MRFROM2SHORT(static_cast<USHORT>(e->selectionStart()), static_cast<USHORT>(e->selectionEnd()));
    case EM_QUERYCHANGED: {
        const bool changed = e->property("pmchanged").toBool();
        // Asking resets the flag: a second query answers FALSE until the text changes again.
        e->setProperty("pmchanged", false);
        return MRFROMLONG(changed);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT ListBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    QListWidget* l = ListOf(hwnd);
    if (!l) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    // Signed, so that a half of 0xFFFF reads as -1 and fails the range check instead of naming a
    // large row. For messages without an index the value goes unused.
    const SHORT index = static_cast<SHORT>(SHORT1FROMMP(mp1));
    // Taken before the message is carried out; after a deletion the list has to be asked again.
    const int count = l->count();
    auto valid = [&](int i) { return i >= 0 && i < count; };
    switch (msg) {
    case LM_QUERYITEMCOUNT: return MRFROMSHORT(static_cast<USHORT>(count));
    case LM_INSERTITEM: {
        const QString text = Latin1(static_cast<const char*>(mp2));
        const int at = ListInsertPosition(index, count, [l](int i) { return l->item(i)->text(); }, text);
        if (at < 0) return MRFROMSHORT(static_cast<USHORT>(LIT_ERROR));
        l->insertItem(at, text);
        return MRFROMSHORT(static_cast<USHORT>(at));
    }
    case LM_DELETEITEM:
        if (!valid(index)) return MRFROMSHORT(static_cast<USHORT>(count));
        // takeItem hands the item over to the caller, so it has to be deleted here.
        delete l->takeItem(index);
        return MRFROMSHORT(static_cast<USHORT>(l->count()));
    case LM_DELETEALL:
        // Holds back LN_SELECT for any selection change that clearing brings about; the flag must
        // come down again afterwards, or the owner would hear of no later choice.
        l->setProperty("pmquiet", true);
        l->clear();
        l->setProperty("pmquiet", false);
        return MRFROMLONG(TRUE);
    case LM_SELECTITEM:
        if (index == LIT_NONE) {
            l->clearSelection();
            return MRFROMLONG(TRUE);
        }
        if (!valid(index)) return MRFROMLONG(FALSE);
        // The second parameter tells selecting from deselecting. Selecting also makes the row the
        // current one; deselecting leaves the current row alone.
        if (SHORT1FROMMP(mp2)) {
            // A multiple-selection list adds the entry to its selection.
            l->setCurrentRow(index, l->selectionMode() == QAbstractItemView::MultiSelection
                                        ? QItemSelectionModel::Select
                                        : QItemSelectionModel::ClearAndSelect);
        } else {
            l->item(index)->setSelected(false);
        }
        return MRFROMLONG(TRUE);
    case LM_QUERYSELECTION: {
        // The search starts after the given row, so a caller walks a multiple selection by passing
        // the last result back. With rows 1 and 4 selected, LIT_FIRST gives 1, then 1 gives 4, and
        // 4 gives LIT_NONE.
        const int from = index == LIT_FIRST ? 0 : index + 1;
        for (int i = from; i < count; ++i)
            if (l->item(i)->isSelected()) return MRFROMSHORT(static_cast<USHORT>(i));
        return MRFROMSHORT(static_cast<USHORT>(LIT_NONE));
    }
    case LM_SETITEMTEXT:
        if (!valid(index)) return MRFROMLONG(FALSE);
        l->item(index)->setText(Latin1(static_cast<const char*>(mp2)));
        return MRFROMLONG(TRUE);
    case LM_QUERYITEMTEXTLENGTH:
        if (!valid(index)) return MRFROMSHORT(static_cast<USHORT>(LIT_ERROR));
        return MRFROMSHORT(static_cast<USHORT>(l->item(index)->text().size()));
    case LM_QUERYITEMTEXT: {
        // The buffer's size, closing zero included, is in the high half. For an invalid row the
        // buffer is left untouched.
        const int max = SHORT2FROMMP(mp1);
        char* buf = static_cast<char*>(mp2);
        if (!valid(index)) return MRFROMSHORT(0);
        return MRFROMSHORT(static_cast<USHORT>(CopyItemText(l->item(index)->text(), buf, max)));
    }
    case LM_SETTOPINDEX:
        if (!valid(index)) return MRFROMLONG(FALSE);
        l->scrollToItem(l->item(index), QAbstractItemView::PositionAtTop);
        return MRFROMLONG(TRUE);
    case LM_QUERYTOPINDEX: {
        // The line under a point just inside the upper-left corner is the top one; there is none
        // in an empty list.
        QListWidgetItem* top = l->itemAt(1, 1);
        return MRFROMSHORT(static_cast<USHORT>(top ? l->row(top) : LIT_NONE));
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Sorted insertion steps past all entries that are before or equal, so it relies on the list being
// in that order already and puts equals last: "Cat" into "Ant", "Cat", "Dog" goes to 2. QString
// compares by character code, so "Zoo" comes before "ant". A plain index may equal count, which
// appends; anything outside gives -1, and ListBoxProc answers LIT_ERROR.
int ListInsertPosition(SHORT index, int count, const std::function<QString(int)>& textAt, const QString& text) {
    if (index == LIT_END) return count;
    if (index == LIT_SORTASCENDING || index == LIT_SORTDESCENDING) {
        int at = 0;
        while (at < count && (index == LIT_SORTASCENDING ? textAt(at) <= text : textAt(at) >= text)) ++at;
        return at;
    }
    return index < 0 || index > count ? -1 : index;
}

// Copies at most max - 1 bytes and always closes a usable buffer with a zero, which the result
// does not count: "Hello" with max 4 becomes "Hel" and gives 3.
int CopyItemText(const QString& text, char* buf, int max) {
    if (!buf || max <= 0) return 0;
    const std::string t = Bytes(text);
    const size_t n = std::min<size_t>(t.size(), static_cast<size_t>(max - 1));
    std::memcpy(buf, t.data(), n);
    buf[n] = 0;
    return static_cast<int>(n);
}

}  // namespace pm

using namespace pm;

// ---- positions and states

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    WindowPtr w = Find(hwnd);
    if (!w || !w->widget) return FALSE;
    QWidget* wd = w->widget;
    if (fl & (SWP_SIZE | SWP_MOVE)) {
        // Place wants all four values, so those the flags leave out are filled in from the present
        // position. The lower edge thus stays put when only the size changes.
        SWP cur;
        WinQueryWindowPos(hwnd, &cur);
        Place(w, (fl & SWP_MOVE) ? x : cur.x, (fl & SWP_MOVE) ? y : cur.y, (fl & SWP_SIZE) ? cx : cur.cx,
              (fl & SWP_SIZE) ? cy : cur.cy);
    }
    if (fl & SWP_MINIMIZE) wd->showMinimized();
    if (fl & SWP_MAXIMIZE) wd->showMaximized();
    if (fl & SWP_RESTORE) wd->showNormal();
    if (fl & SWP_SHOW) wd->show();
    if (fl & SWP_HIDE) wd->hide();
    if ((fl & SWP_ZORDER) && hwndInsertBehind == HWND_TOP) Raise(wd);
    if ((fl & SWP_ZORDER) && hwndInsertBehind == HWND_BOTTOM) wd->lower();
    if (fl & SWP_ACTIVATE) wd->window()->activateWindow();
    return TRUE;
}

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
    if (!pswp) return FALSE;
    // The desktop has no window record here, so the primary screen answers for it.
    if (hwnd == HWND_DESKTOP) {
        *pswp = SWP{};
        QScreen* s = QGuiApplication::primaryScreen();
        pswp->cx = s ? s->geometry().width() : 0;
        pswp->cy = s ? s->geometry().height() : 0;
        pswp->fl = SWP_SHOW;
        pswp->hwnd = HWND_DESKTOP;
        return TRUE;
    }
    WindowPtr w = Find(hwnd);
    if (!w || !w->widget) return FALSE;
    QWidget* wd = w->widget;
    const QRect g = wd->geometry();
    *pswp = SWP{};
    // A combo box reports the whole area it was given, not the height of its box, so that a
    // program can set what it has read.
    const int cy = w->kind == Kind::ComboBox ? w->dropCy : g.height();
    pswp->cx = g.width();
    pswp->cy = cy;
    pswp->x = g.x();
    // Undoes the turn made in Place: 300 - 230 - 50 = 20. For a combo box in an area of 100 at y
    // 20 the top is 180, and 300 - 180 - 100 gives 20 again.
    pswp->y = ParentHeight(w) - g.y() - cy;
    pswp->fl = wd->isVisible() ? SWP_SHOW : SWP_HIDE;
    if (wd->isMinimized()) pswp->fl |= SWP_MINIMIZE;
    if (wd->isMaximized()) pswp->fl |= SWP_MAXIMIZE;
    pswp->hwnd = hwnd;
    return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl) {
    if (!prcl) return FALSE;
    SWP swp;
    if (!WinQueryWindowPos(hwnd, &swp)) return FALSE;
    *prcl = RECTL{0, 0, swp.cx, swp.cy};
    return TRUE;
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
    WindowPtr w = Find(hwnd);
    if (!w || !w->widget) return FALSE;
    w->widget->setVisible(fShow != 0);
    return TRUE;
}

BOOL WinIsWindowVisible(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    // Qt also reports a widget as not visible while one of its parents is hidden.
    return w && w->widget && w->widget->isVisible();
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
    WindowPtr w = Find(hwnd);
    if (!w || !w->widget) return FALSE;
    w->widget->setEnabled(fEnable != 0);
    return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    // False as well while a parent is disabled, since Qt passes that state down to the children.
    return w && w->widget && w->widget->isEnabled();
}

BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable) {
    WindowPtr w = Find(hwnd);
    if (!w || !w->widget) return FALSE;
    w->widget->setUpdatesEnabled(fEnable != 0);
    // Asks for a full repaint, as painting requests made while updates were off were dropped.
    if (fEnable) w->widget->update();
    return TRUE;
}

BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL) {
    WindowPtr w = Find(hwnd);
    if (!w || !w->widget) return FALSE;
    QWidget* wd = w->widget;
    // Turned over like a position: in a window 200 high, yBottom 10 and yTop 50 give a rectangle
    // from 150 down, 40 high. Null stands for the whole window.
    if (prcl)
        wd->update(QRect(prcl->xLeft, wd->height() - prcl->yTop, prcl->xRight - prcl->xLeft,
                         prcl->yTop - prcl->yBottom));
    else
        wd->update();
    return TRUE;
}

BOOL WinSetFocus(HWND, HWND hwndFocus) {
    WindowPtr w = Find(hwndFocus);
    if (!w || !w->widget) return FALSE;
    // Activated first, because Qt gives a widget in an inactive window the focus only once that
    // window becomes active.
    w->widget->window()->activateWindow();
    w->widget->setFocus(Qt::OtherFocusReason);
    return TRUE;
}

HWND WinQueryFocus(HWND) {
    QWidget* f = QApplication::focusWidget();
    if (!f) {
        // Falls back on the child that the active window remembers as its focus widget.
        if (QWidget* top = QApplication::activeWindow()) f = top->focusWidget();
    }
    return HwndOf(f);
}

HWND WinQueryActiveWindow(HWND) {
    // A modal dialog goes before the active window, as it is the one that takes input.
    QWidget* top = QApplication::activeModalWidget();
    if (!top) top = QApplication::activeWindow();
    WindowPtr app = AppWindowOf(HwndOf(top));
    return app ? app->hwnd : 0;
}

// ---- texts

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
    WindowPtr w = Find(hwnd);
    if (!w || w->destroyed) return FALSE;
    const std::string text = pszText ? pszText : "";
    // Stored before the widget is looked at, so a window without one still keeps its text and
    // reports success.
    w->text = text;
    QWidget* wd = w->widget;
    if (!wd) return TRUE;
    switch (w->kind) {
    case Kind::Frame:
    case Kind::Dialog: wd->setWindowTitle(Latin1(text)); break;
    case Kind::Button:
        if (auto* b = qobject_cast<QAbstractButton*>(wd)) b->setText(Latin1(QtMnemonic(text)));
        break;
    case Kind::ComboBox: return SetComboBoxText(w, text);
    case Kind::Mle: SetMleText(w, text); break;
    case Kind::Static:
        // MakeStatic builds either a label or a group box, so at most one of the two casts
        // succeeds.
        if (auto* l = qobject_cast<QLabel*>(wd)) l->setText(Latin1(WithoutTilde(text)));
        if (auto* g = qobject_cast<QGroupBox*>(wd)) g->setTitle(Latin1(WithoutTilde(text)));
        break;
    case Kind::Entry:
        if (auto* e = qobject_cast<QLineEdit*>(wd)) SetEntryText(e, text);
        break;
    case Kind::Menu:
    case Kind::ListBox: return FALSE;
    // A window of a registered class may draw its text in its own procedure, so a repaint is asked
    // for.
    default: wd->update(); break;
    }
    return TRUE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer) {
    WindowPtr w = Find(hwnd);
    if (!w || !pchBuffer || cchBufferMax <= 0) return 0;
    const std::string t = TextOf(w);
    // One byte is kept for the zero, which is not counted in the result. The length from
    // WinQueryWindowTextLength therefore needs a buffer one byte larger.
    const size_t n = std::min<size_t>(t.size(), static_cast<size_t>(cchBufferMax - 1));
    std::memcpy(pchBuffer, t.data(), n);
    pchBuffer[n] = 0;
    return static_cast<LONG>(n);
}

LONG WinQueryWindowTextLength(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    return w ? static_cast<LONG>(TextOf(w).size()) : 0;
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
    return WinSetWindowText(WinWindowFromID(hwndDlg, idItem), pszText);
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer) {
    return static_cast<ULONG>(WinQueryWindowText(WinWindowFromID(hwndDlg, idItem), cchBufferMax, pchBuffer));
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinSendMsg(WinWindowFromID(hwndDlg, idItem), msg, mp1, mp2);
}

LONG WinQuerySysValue(HWND, LONG iSysValue) {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return 0;
    switch (iSysValue) {
    case SV_CXSCREEN: return s->geometry().width();
    case SV_CYSCREEN: return s->geometry().height();
    // The available area leaves out what the desktop keeps for itself, such as a task bar.
    case SV_CXFULLSCREEN: return s->availableGeometry().width();
    case SV_CYFULLSCREEN: return s->availableGeometry().height();
    default: return 0;
    }
}

BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam) {
    WindowPtr w = Find(hwnd);
    if (!w || !w->widget || !pbParam || id != PP_FONTNAMESIZE) return FALSE;
    const char* p = static_cast<const char*>(pbParam);
    // Stops at the first zero or at cbParam bytes, so a value without a closing zero is not read
    // past its end.
    const std::string value(p, strnlen(p, cbParam));
    // The present font serves as the fallback, so a value that cannot be read changes nothing.
    w->widget->setFont(FontFromPresParam(value, w->widget->font()));
    w->widget->update();
    return TRUE;
}
