// Combination boxes on the toolkit's combo box.
//
// The toolkit's signals and what the owner hears:
//   currentIndexChanged (the user with the mouse or keys, or the program)
//       -> CBN_LBSELECT; none while the program fills or empties the list;
//   activated from the dropped list (a click on an entry, Enter there)
//       -> CBN_ENTER;
//   activated from a key or the wheel on the closed box (arrows, first
//       letters) -> nothing more: the selection notice has been given;
//   Enter on the box (or in its field) -> CBN_ENTER; the key stops there.
// An entry selected by neither gives no selection (index -1), as a list that
// the program has just filled has none; the toolkit's habit of selecting the
// first entry of a filled list is undone.
#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include <cstring>

#include "internal.h"

namespace pm {
namespace {

class ComboWidget : public QComboBox {
public:
    ComboWidget(HWND hwnd, QWidget* parent) : QComboBox(parent), hwnd_(hwnd) {}

    // The program is changing the list: no notices, no selection of its own.
    int quiet = 0;

    // activated() came from the dropped list: a click on an entry or Enter there.
    bool TakeConfirmed() {
        const bool f = fromList_;
        fromList_ = false;
        return f;
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        fromList_ = false;
        // Enter belongs to the box: it confirms the entry and presses no
        // default button of the dialog.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            NotifyOwner(hwnd_, CBN_ENTER);
            e->accept();
            return;
        }
        QComboBox::keyPressEvent(e);
    }
    void wheelEvent(QWheelEvent* e) override {
        fromList_ = false;
        QComboBox::wheelEvent(e);
    }
public:
    void showPopup() override {
        fromList_ = false;
        QComboBox::showPopup();
        NotifyOwner(hwnd_, CBN_SHOWLIST);
    }
    // The list closes before it reports the entry chosen in it.
    void hidePopup() override {
        if (view() && view()->isVisible()) fromList_ = true;
        QComboBox::hidePopup();
    }


private:
    HWND hwnd_;
    bool fromList_ = false;
};

ComboWidget* ComboOf(const WindowPtr& w) {
    return w && w->kind == Kind::ComboBox ? dynamic_cast<ComboWidget*>(w->widget.data()) : nullptr;
}

// Runs a change of the list quietly, keeping "no selection" when there was none.
template <typename Fn>
void Quietly(ComboWidget* c, Fn fn) {
    const int before = c->currentIndex();
    ++c->quiet;
    fn();
    if (before < 0 && c->currentIndex() >= 0) c->setCurrentIndex(-1);
    --c->quiet;
}

bool Matches(const QString& item, const QString& text, USHORT flags) {
    const Qt::CaseSensitivity cs = (flags & LSS_CASESENSITIVE) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (flags & LSS_SUBSTRING) return item.contains(text, cs);
    if (flags & LSS_PREFIX) return item.startsWith(text, cs);
    return item.compare(text, cs) == 0;
}

}  // namespace

QWidget* MakeComboBox(const WindowPtr& w, QWidget* parent) {
    auto* c = new ComboWidget(w->hwnd, parent);
    c->setEditable(!(w->style & CBS_DROPDOWNLIST));
    if (c->isEditable()) {
        c->setInsertPolicy(QComboBox::NoInsert);
        c->lineEdit()->setMaxLength(32);  // an entry field's first limit
        c->setEditText(Latin1(w->text.c_str()));
    }
    const HWND hwnd = w->hwnd;
    QObject::connect(c, &QComboBox::currentIndexChanged, [hwnd, c] {
        if (!c->quiet) NotifyOwner(hwnd, CBN_LBSELECT);
    });
    QObject::connect(c, &QComboBox::activated, [hwnd, c] {
        if (c->TakeConfirmed()) NotifyOwner(hwnd, CBN_ENTER);
    });
    if (c->isEditable())
        QObject::connect(c, &QComboBox::editTextChanged, [hwnd, c] {
            if (!c->quiet) NotifyOwner(hwnd, CBN_EFCHANGE);
        });
    return c;
}

std::string ComboBoxText(const WindowPtr& w) {
    ComboWidget* c = ComboOf(w);
    return c ? Bytes(c->currentText()) : std::string();
}

bool SetComboBoxText(const WindowPtr& w, const std::string& text) {
    ComboWidget* c = ComboOf(w);
    if (!c) return false;
    ++c->quiet;
    if (c->isEditable()) {
        c->setEditText(Latin1(text.c_str()));
    } else {
        // The field shows entries only: the entry of that text, else none.
        c->setCurrentIndex(c->findText(Latin1(text.c_str()), Qt::MatchExactly));
    }
    --c->quiet;
    return true;
}

MRESULT ComboBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    WindowPtr w = Find(hwnd);
    ComboWidget* c = ComboOf(w);
    if (!c) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    const SHORT index = static_cast<SHORT>(SHORT1FROMMP(mp1));
    const int count = c->count();
    auto valid = [&](int i) { return i >= 0 && i < count; };
    auto shortResult = [](int v) { return MRFROMSHORT(static_cast<USHORT>(v)); };
    switch (msg) {
    case LM_QUERYITEMCOUNT: return shortResult(count);
    case LM_INSERTITEM: {
        const QString text = Latin1(static_cast<const char*>(mp2));
        const int at = ListInsertPosition(index, count, [c](int i) { return c->itemText(i); }, text);
        if (at < 0) return shortResult(LIT_ERROR);
        Quietly(c, [&] { c->insertItem(at, text); });
        return shortResult(at);
    }
    case LM_DELETEITEM:
        if (!valid(index)) return shortResult(count);
        Quietly(c, [&] {
            const bool wasSelected = c->currentIndex() == index;
            c->removeItem(index);
            if (wasSelected) c->setCurrentIndex(-1);
        });
        return shortResult(c->count());
    case LM_DELETEALL:
        Quietly(c, [&] { c->clear(); });
        return MRFROMLONG(TRUE);
    case LM_SELECTITEM:
        if (index == LIT_NONE) {
            c->setCurrentIndex(-1);
            return MRFROMLONG(TRUE);
        }
        if (!valid(index)) return MRFROMLONG(FALSE);
        if (SHORT1FROMMP(mp2)) c->setCurrentIndex(index);
        else if (c->currentIndex() == index) c->setCurrentIndex(-1);
        return MRFROMLONG(TRUE);
    case LM_QUERYSELECTION:
        // One entry at most is selected: there is none after it.
        if (index != LIT_FIRST || c->currentIndex() < 0) return shortResult(LIT_NONE);
        return shortResult(c->currentIndex());
    case LM_SETITEMTEXT:
        if (!valid(index)) return MRFROMLONG(FALSE);
        c->setItemText(index, Latin1(static_cast<const char*>(mp2)));
        return MRFROMLONG(TRUE);
    case LM_QUERYITEMTEXTLENGTH:
        if (!valid(index)) return shortResult(LIT_ERROR);
        return shortResult(static_cast<int>(c->itemText(index).size()));
    case LM_QUERYITEMTEXT: {
        const int max = SHORT2FROMMP(mp1);
        char* buf = static_cast<char*>(mp2);
        if (!valid(index)) return shortResult(0);
        return shortResult(CopyItemText(c->itemText(index), buf, max));
    }
    case LM_SEARCHSTRING: {
        const USHORT flags = SHORT1FROMMP(mp1);
        const SHORT after = static_cast<SHORT>(SHORT2FROMMP(mp1));
        const QString text = Latin1(static_cast<const char*>(mp2));
        for (int k = 0; k < count; ++k) {
            const int i = (after == LIT_FIRST ? k : after + 1 + k) % count;
            if (Matches(c->itemText(i), text, flags)) return shortResult(i);
        }
        return shortResult(LIT_NONE);
    }
    case LM_SETTOPINDEX: return MRFROMLONG(valid(index));
    case CBM_SHOWLIST:
        if (LONGFROMMP(mp1)) c->showPopup();
        else c->hidePopup();
        return MRFROMLONG(TRUE);
    case CBM_ISLISTSHOWING: return MRFROMLONG(c->view() && c->view()->isVisible());
    case EM_SETTEXTLIMIT:
        if (!c->lineEdit()) return MRFROMLONG(FALSE);
        c->lineEdit()->setMaxLength(std::max<int>(1, SHORT1FROMMP(mp1)));
        return MRFROMLONG(TRUE);
    case EM_QUERYREADONLY: return MRFROMLONG(!c->lineEdit() || c->lineEdit()->isReadOnly());
    case EM_SETREADONLY: {
        if (!c->lineEdit()) return MRFROMLONG(TRUE);
        const bool was = c->lineEdit()->isReadOnly();
        c->lineEdit()->setReadOnly(SHORT1FROMMP(mp1) != 0);
        return MRFROMLONG(was);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace pm
