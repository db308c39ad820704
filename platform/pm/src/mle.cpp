// Multi-line edits. The text is kept as it is shown, one byte a character
// with LF line breaks, beside the offsets where its lines start: no per-line
// object, so a log of hundreds of megabytes costs little more than its size
// and is shown at once. Only the lines in view are laid out, when painted.
// Positions (IPT) are offsets into that text: a line break is one character.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "internal.h"

namespace pm {
namespace {

// Appends bytes as characters: CR LF, LF and CR each one line break; a NUL
// cannot be shown and is left out. endsOnCr: the bytes end with a CR whose LF
// may come in the next piece.
void AppendText(std::string& out, const char* p, size_t n, bool skipFirstLf, bool* endsOnCr) {
    // A piece that starts with the LF of a CR LF cut in two must not give a second line break, so
    // that LF is passed over. The check of n keeps an empty piece from being read.
    size_t i = skipFirstLf && n > 0 && p[0] == '\n' ? 1 : 0;
    if (endsOnCr) *endsOnCr = false;
    for (; i < n; ++i) {
        const char ch = p[i];
        if (ch == '\r') {
            out += '\n';
            // The LF after a CR is consumed here, so "a\r\nb" becomes the three characters "a\nb".
            // The look ahead stops at n, as the bytes need not end with a NUL.
            if (i + 1 < n && p[i + 1] == '\n') ++i;
            else if (i + 1 == n && endsOnCr) *endsOnCr = true;
        } else if (ch != 0) {
            out += ch;
        }
    }
}

// For text that comes whole: nothing follows it, so a CR at its end is simply a line break and
// need not be reported.
std::string Normalized(const char* p, size_t n) {
    std::string s;
    s.reserve(n);
    AppendText(s, p, n, false, nullptr);
    return s;
}

constexpr int kMargin = 3;     // pixels between the border and the text
constexpr int kTabColumns = 8;

// The edit's view: its own text model, painted line by line.
class MleView : public QAbstractScrollArea {
public:
    MleView(HWND hwnd, QWidget* parent) : QAbstractScrollArea(parent), hwnd_(hwnd) {
        setFocusPolicy(Qt::StrongFocus);
        viewport()->setCursor(Qt::IBeamCursor);
        viewport()->setBackgroundRole(QPalette::Base);
        // The vertical bar counts lines, not pixels, so one step is one line.
        verticalScrollBar()->setSingleStep(1);
    }

    // ---- the text
    LONG Length() const { return static_cast<LONG>(text_.size()); }
    // Positions from messages may lie outside the text; they are brought to its start or end.
    // Length() itself is valid: it is the place after the last character.
    LONG Clamp(LONG ipt) const { return std::clamp<LONG>(ipt, 0, Length()); }
    const std::string& Text() const { return text_; }
    // At least 1, even for an empty text: SetText puts in the start 0, and Erase drops only starts
    // greater than its `from`, so the first one stays. LineOf, HitTest and the layouts rely on
    // this.
    LONG LineCount() const { return static_cast<LONG>(starts_.size()); }

    // Inserts characters (already in the edit's form) at a position.
    void Insert(LONG at, std::string_view s) {
        if (s.empty()) return;
        at = Clamp(at);
        text_.insert(static_cast<size_t>(at), s);
        const auto n = static_cast<std::uint32_t>(s.size());
        // The first line starting after `at`; the line before it takes the text. With "ab\ncd"
        // (starts 0, 3), "x\ny" put in at 1 gives firstAfter 1; the 3 moves to 6 and the new line
        // starts at 1 + 1 + 1 = 3, so the starts become 0, 3, 6.
        auto after = std::upper_bound(starts_.begin(), starts_.end(), static_cast<std::uint32_t>(at));
        const auto firstAfter = after - starts_.begin();
        // Only the old starts move. This must come before the new ones go in, as those are already
        // counted in the new text and the insertion makes `after` invalid.
        for (auto it = after; it != starts_.end(); ++it) *it += n;
        std::vector<std::uint32_t> added;
        for (std::uint32_t i = 0; i < n; ++i)
            if (s[i] == '\n') added.push_back(static_cast<std::uint32_t>(at) + i + 1);
        // All new starts go in at once, so the rest of the table moves one time however many lines
        // the text brings. They lie between the line that took the text and the old next line,
        // which keeps the table sorted for the binary searches.
        starts_.insert(starts_.begin() + firstAfter, added.begin(), added.end());
        // The widest line moves down past new lines; split, it is looked for again.
        if (!added.empty() && widest_ >= firstAfter - 1)
            widest_ = widest_ == firstAfter - 1 ? -1 : widest_ + static_cast<LONG>(added.size());
        // Only the line that took the text and the lines added after it can have grown:
        // added.size() + 1 lines. Noting just these spares a scan of all lines on each insertion.
        for (auto line = firstAfter - 1; line <= firstAfter + static_cast<std::ptrdiff_t>(added.size()) - 1; ++line)
            NoteWidth(static_cast<LONG>(line));
        // The selection keeps its characters; text put in where it starts or
        // ends stays outside it.
        auto shift = [&](LONG& p) {
            if (p > at) p += static_cast<LONG>(n);
        };
        shift(anchor_);
        shift(cursor_);
        Changed();
    }

    void Erase(LONG from, LONG to) {
        from = Clamp(from);
        to = Clamp(to);
        if (from >= to) return;
        text_.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
        // A line start s stands for the line break at s - 1, so erasing [from, to) removes the
        // starts above `from` and up to `to`, that one included. With starts 0, 3, 6, Erase(1, 4)
        // drops 3 and moves 6 to 3.
        auto lo = std::upper_bound(starts_.begin(), starts_.end(), static_cast<std::uint32_t>(from));
        auto hi = std::upper_bound(lo, starts_.end(), static_cast<std::uint32_t>(to));
        // The later starts are moved before the erasure below, which makes these iterators
        // invalid.
        for (auto it = hi; it != starts_.end(); ++it) *it -= static_cast<std::uint32_t>(to - from);
        starts_.erase(lo, hi);
        // An end of the selection behind the erased part moves back with its character, one inside
        // falls to `from`, and one before it stays.
        auto shift = [&](LONG& p) { p = p >= to ? p - (to - from) : std::min(p, from); };
        shift(anchor_);
        shift(cursor_);
        widest_ = -1;  // found again when needed
        Changed();
    }

    // Replaces the whole text; the owner hears of it when notify says so.
    void SetText(std::string s, bool notify = true) {
        text_ = std::move(s);
        // The first line starts at 0 without a line break before it; each LF then starts another,
        // even at the very end: "a\n" has the starts 0 and 2, the second line being empty.
        starts_.assign(1, 0);
        for (size_t i = 0; i < text_.size(); ++i)
            if (text_[i] == '\n') starts_.push_back(static_cast<std::uint32_t>(i + 1));
        anchor_ = cursor_ = 0;
        widest_ = -1;
        Changed(notify);
    }

    // ---- selection
    LONG Anchor() const { return anchor_; }
    LONG Cursor() const { return cursor_; }
    LONG SelMin() const { return std::min(anchor_, cursor_); }
    LONG SelMax() const { return std::max(anchor_, cursor_); }
    // The cursor may lie before the anchor: Select(5, 2) gives SelMin 2 and SelMax 5, and
    // extending with Shift goes on from 2.
    void Select(LONG anchor, LONG cursor) {
        anchor_ = Clamp(anchor);
        cursor_ = Clamp(cursor);
        ShowCursor();
    }
    std::string Selected() const {
        return text_.substr(static_cast<size_t>(SelMin()), static_cast<size_t>(SelMax() - SelMin()));
    }
    void CopySelection() const {
        // With nothing selected the clipboard keeps what it has.
        if (SelMax() > SelMin()) QApplication::clipboard()->setText(Latin1(Selected()));
    }
    // Replaces the selection with typed or pasted characters.
    void Type(const std::string& s) {
        // The position is taken first, as Erase moves both ends of the selection. With an empty
        // string this is a plain deletion, which cutting, Backspace and Delete use.
        const LONG at = SelMin();
        Erase(at, SelMax());
        Insert(at, s);
        // After Erase both ends are at the insertion point, and Insert leaves an end there in
        // place, so they are put behind the new text here.
        anchor_ = cursor_ = at + static_cast<LONG>(s.size());
        ShowCursor();
    }

    bool ReadOnly() const { return readOnly_; }
    // Read-only stops the keys that change the text, in event() and Edit. SetText, Insert, Erase
    // and Type do not look at it, so messages still change the text.
    void SetReadOnly(bool on) { readOnly_ = on; }
    void SetTabChangesFocus(bool on) { tabChangesFocus_ = on; }

protected:
    // Tab has to be caught here: the toolkit's own event() uses it to move the focus before
    // keyPressEvent could see it. Shift+Tab arrives as another key, Key_Backtab, and is left to
    // the toolkit.
    bool event(QEvent* e) override {
        // Tab is a character of a writable edit that keeps it.
        if (e->type() == QEvent::KeyPress && !tabChangesFocus_ && !readOnly_) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Tab && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                Type("\t");
                return true;
            }
        }
        return QAbstractScrollArea::event(e);
    }

    void keyPressEvent(QKeyEvent* e) override {
        // Move comes first and works on read-only text too. A key that neither takes goes to the
        // base class, and what that does not use for scrolling passes on to the parent, such as
        // Esc.
        if (Move(e) || Edit(e)) {
            e->accept();
            return;
        }
        QAbstractScrollArea::keyPressEvent(e);
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
        const LONG at = HitTest(e->position().toPoint());
        // A plain click puts both ends at the same place, so nothing is selected; dragging then
        // moves only the cursor away from that anchor.
        Select(e->modifiers() & Qt::ShiftModifier ? anchor_ : at, at);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() & Qt::LeftButton) Select(anchor_, HitTest(e->position().toPoint()));
    }

    void paintEvent(QPaintEvent* e) override {
        QPainter p(viewport());
        p.fillRect(e->rect(), palette().color(QPalette::Base));
        const int lh = LineHeight();
        // The bar's value is the number of the top line, so painting starts there directly and its
        // cost depends on the lines in view, not on the length of the text.
        const LONG first = verticalScrollBar()->value();
        const int x = kMargin - horizontalScrollBar()->value();
        p.setPen(palette().color(QPalette::Text));
        for (LONG line = first; line < LineCount(); ++line) {
            const int y = kMargin + static_cast<int>(line - first) * lh;
            if (y > e->rect().bottom()) break;
            if (y + lh < e->rect().top()) continue;
            QTextLayout layout;
            LayOut(line, layout);
            QList<QTextLayout::FormatRange> sel;
            const LONG start = Start(line), end = start + LineLength(line);
            // The part of the selection within this line, as columns once `start` is taken off.
            // The line break is not part of `end`, so an empty line inside a selection gets no
            // highlight.
            const LONG a = std::max(SelMin(), start), b = std::min(SelMax(), end);
            if (a < b) {
                QTextLayout::FormatRange r;
                r.start = static_cast<int>(a - start);
                r.length = static_cast<int>(b - a);
                r.format.setBackground(palette().color(QPalette::Highlight));
                r.format.setForeground(palette().color(QPalette::HighlightedText));
                sel.push_back(r);
            }
            layout.draw(&p, QPointF(x, y), sel);
            // `end` is included because the cursor can stand behind the last character. The next
            // line starts at end + 1, so no position is drawn on two lines.
            if (hasFocus() && cursor_ >= start && cursor_ <= end)
                layout.drawCursor(&p, QPointF(x, y), static_cast<int>(cursor_ - start));
        }
    }

    void resizeEvent(QResizeEvent*) override { UpdateScrollBars(); }
    void focusInEvent(QFocusEvent* e) override {
        viewport()->update();
        QAbstractScrollArea::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        viewport()->update();
        QAbstractScrollArea::focusOutEvent(e);
    }

private:
    LONG Start(LONG line) const { return static_cast<LONG>(starts_[static_cast<size_t>(line)]); }
    LONG LineLength(LONG line) const {
        const LONG end = line + 1 < LineCount() ? Start(line + 1) - 1 : Length();
        return end - Start(line);
    }
    LONG LineOf(LONG ipt) const {
        return static_cast<LONG>(std::upper_bound(starts_.begin(), starts_.end(), static_cast<std::uint32_t>(ipt)) -
                                 starts_.begin()) - 1;
    }
    int LineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }
    int VisibleLines() const { return std::max(1, (viewport()->height() - kMargin) / LineHeight()); }

    void LayOut(LONG line, QTextLayout& layout) const {
        // Each byte becomes one character of the layout, so a column in the layout is also an
        // offset from the line's start. Painting, ShowCursor and HitTest convert between the two
        // by adding or taking off Start(line).
        layout.setText(QString::fromLatin1(text_.data() + Start(line), static_cast<qsizetype>(LineLength(line))));
        layout.setFont(font());
        QTextOption opt;
        opt.setWrapMode(QTextOption::NoWrap);
        opt.setTabStopDistance(kTabColumns * fontMetrics().horizontalAdvance(QLatin1Char(' ')));
        layout.setTextOption(opt);
        layout.beginLayout();
        // Without wrapping, one layout line holds the whole text line; that is why the callers
        // look only at lineAt(0).
        layout.createLine();
        layout.endLayout();
    }
    int Width(LONG line) const {
        QTextLayout layout;
        LayOut(line, layout);
        return static_cast<int>(std::ceil(layout.lineAt(0).naturalTextWidth()));
    }

    // The line with the most characters stands for the text's width.
    void NoteWidth(LONG line) {
        // While the widest line is unknown there is nothing to compare with; Widest() will go
        // through all lines anyway.
        if (line < 0 || line >= LineCount() || widest_ < 0) return;
        if (LineLength(line) > LineLength(std::min(widest_, LineCount() - 1))) widest_ = line;
    }
    // Compares character counts, which come from the table of starts alone. Only the line found is
    // then laid out to get its width in pixels.
    LONG Widest() {
        if (widest_ < 0 || widest_ >= LineCount()) {
            widest_ = 0;
            for (LONG l = 1; l < LineCount(); ++l)
                if (LineLength(l) > LineLength(widest_)) widest_ = l;
        }
        return widest_;
    }

    // Every change: the owner hears of it; the scroll ranges follow once the
    // changes of this turn are done, so a long import pays for them once.
    void Changed(bool notify = true) {
        // The owner may ask for the text while it handles this, so callers must have text, line
        // starts and selection in agreement before they call Changed.
        if (notify) NotifyOwner(hwnd_, MLN_CHANGE);
        if (!rangesPending_) {
            rangesPending_ = true;
            // Queued with the view as its context, so the call is dropped if the view is destroyed
            // first.
            QMetaObject::invokeMethod(this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection);
        }
        viewport()->update();
    }
    void UpdateScrollBars() {
        rangesPending_ = false;
        QScrollBar* v = verticalScrollBar();
        // The last value puts the last line at the bottom: 100 lines with 20 in view give 0 to 80.
        // A text that fits gives 0 to 0.
        v->setRange(0, std::max(0, static_cast<int>(LineCount()) - VisibleLines()));
        v->setPageStep(VisibleLines());
        QScrollBar* h = horizontalScrollBar();
        const int width = LineCount() ? Width(Widest()) + 2 * kMargin : 0;
        h->setRange(0, std::max(0, width - viewport()->width()));
        h->setPageStep(viewport()->width());
        h->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
    }

    // Scrolls so that the cursor shows.
    void ShowCursor() {
        // A bar does not accept a value outside its range, so after an insertion the old range
        // could stop the view short of the cursor.
        if (rangesPending_) UpdateScrollBars();
        const LONG line = LineOf(cursor_);
        QScrollBar* v = verticalScrollBar();
        if (line < v->value()) v->setValue(static_cast<int>(line));
        else if (line >= v->value() + VisibleLines()) v->setValue(static_cast<int>(line - VisibleLines() + 1));
        QTextLayout layout;
        LayOut(line, layout);
        const int x = static_cast<int>(layout.lineAt(0).cursorToX(static_cast<int>(cursor_ - Start(line))));
        QScrollBar* h = horizontalScrollBar();
        if (x < h->value()) h->setValue(x);
        else if (x + 2 * kMargin > h->value() + viewport()->width()) h->setValue(x + 2 * kMargin - viewport()->width());
        viewport()->update();
    }

    LONG HitTest(QPoint p) const {
        const LONG line = std::clamp<LONG>(verticalScrollBar()->value() + (p.y() - kMargin) / LineHeight(), 0,
                                           LineCount() - 1);
        QTextLayout layout;
        LayOut(line, layout);
        const qreal x = p.x() - kMargin + horizontalScrollBar()->value();
        return Start(line) + layout.lineAt(0).xToCursor(x);
    }

    // The cursor keys, with Shift extending the selection; Ctrl+C copies.
    bool Move(QKeyEvent* e) {
        if (e->matches(QKeySequence::Copy) || (e->key() == Qt::Key_Insert && e->modifiers() == Qt::ControlModifier)) {
            CopySelection();
            return true;
        }
        if (e->matches(QKeySequence::SelectAll)) {
            Select(0, Length());
            return true;
        }
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        const LONG line = LineOf(cursor_);
        const LONG column = cursor_ - Start(line);
        // The same column in another line, or that line's end if it is shorter: from column 10 to
        // a line of 4 characters gives column 4. The column is taken from the cursor each time, so
        // the next move starts from 4.
        auto inLine = [&](LONG l) { return Start(l) + std::min(column, LineLength(l)); };
        LONG to = 0;
        switch (e->key()) {
        case Qt::Key_Left: to = std::max<LONG>(0, cursor_ - 1); break;
        case Qt::Key_Right: to = std::min(Length(), cursor_ + 1); break;
        case Qt::Key_Up: to = line > 0 ? inLine(line - 1) : cursor_; break;
        case Qt::Key_Down: to = line + 1 < LineCount() ? inLine(line + 1) : cursor_; break;
        case Qt::Key_PageUp: to = inLine(std::max<LONG>(0, line - VisibleLines())); break;
        case Qt::Key_PageDown: to = inLine(std::min(LineCount() - 1, line + VisibleLines())); break;
        case Qt::Key_Home: to = ctrl ? 0 : Start(line); break;
        case Qt::Key_End: to = ctrl ? Length() : Start(line) + LineLength(line); break;
        default: return false;
        }
        Select(e->modifiers() & Qt::ShiftModifier ? anchor_ : to, to);
        return true;
    }

    // Typing, deleting, cutting and pasting, when the edit is writable.
    bool Edit(QKeyEvent* e) {
        // Returning false lets the base class have the key, so Enter in a read-only edit can still
        // reach the parent.
        if (readOnly_) return false;
        if (e->matches(QKeySequence::Paste)) {
            const std::string s = Bytes(QApplication::clipboard()->text());
            // The clipboard may hold CR LF or NUL, which the stored text must not contain, as its
            // line starts are found from LF alone.
            Type(Normalized(s.data(), s.size()));
            return true;
        }
        if (e->matches(QKeySequence::Cut)) {
            CopySelection();
            Type("");
            return true;
        }
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: Type("\n"); return true;
        case Qt::Key_Backspace:
            // With nothing selected, the character before the cursor is made the selection for
            // Type to erase. A line break is one character, so at the start of a line this joins
            // it to the line above.
            if (SelMin() == SelMax() && cursor_ > 0) anchor_ = cursor_ - 1;
            Type("");
            return true;
        case Qt::Key_Delete:
            if (SelMin() == SelMax() && cursor_ < Length()) anchor_ = cursor_ + 1;
            Type("");
            return true;
        default: break;
        }
        const QString t = e->text();
        if (t.isEmpty() || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return false;
        // The text is kept one byte a character, so a key whose text has a control character or
        // one above 0xFF is not taken at all.
        for (QChar c : t)
            if (!c.isPrint() || c.unicode() > 0xFF) return false;
        Type(Bytes(t));
        return true;
    }

    HWND hwnd_;
    std::string text_;
    std::vector<std::uint32_t> starts_{0};  // offset of each line's first character
    LONG widest_ = 0;                       // the line with the most characters; -1: look again
    // The selection lies between these two offsets, in either order; equal means that nothing is
    // selected. Both stay within 0 to Length().
    LONG anchor_ = 0, cursor_ = 0;
    bool readOnly_ = false;
    bool tabChangesFocus_ = false;
    // An UpdateScrollBars call is queued and the ranges may be out of date.
    bool rangesPending_ = false;
};

// Null for a missing window, one of another kind, or one whose widget is gone; callers must check.
MleView* MleOf(const WindowPtr& w) {
    return w && w->kind == Kind::Mle ? dynamic_cast<MleView*>(w->widget.data()) : nullptr;
}

}  // namespace

QWidget* MakeMle(const WindowPtr& w, QWidget* parent) {
    auto* e = new MleView(w->hwnd, parent);
    // Lines are not wrapped: no program asks for MLS_WORDWRAP.
    e->setVerticalScrollBarPolicy((w->style & MLS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    e->setHorizontalScrollBarPolicy((w->style & MLS_HSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if (!(w->style & MLS_BORDER)) e->setFrameShape(QFrame::NoFrame);
    e->SetTabChangesFocus((w->style & (MLS_IGNORETAB | MLS_READONLY)) != 0);
    // Set without notice: the text a window is created with is not a change its owner should hear
    // of.
    e->SetText(Normalized(w->text.data(), w->text.size()), false);
    // Read-only text can still be selected, by mouse and keys, and copied.
    e->SetReadOnly((w->style & MLS_READONLY) != 0);
    NotifyFocus(e, w->hwnd, MLN_SETFOCUS, MLN_KILLFOCUS);
    return e;
}

std::string MleText(const WindowPtr& w) {
    MleView* e = MleOf(w);
    return e ? e->Text() : std::string();
}

void SetMleText(const WindowPtr& w, const std::string& text) {
    if (MleView* e = MleOf(w)) {
        e->SetText(Normalized(text.data(), text.size()));
        // The remembered position belongs to the old text. Kept, it could make the next import
        // drop an LF that is a line break of its own.
        w->crAt = -1;
    }
}

MRESULT MleProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    WindowPtr w = Find(hwnd);
    MleView* e = MleOf(w);
    if (!e) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case MLM_SETIMPORTEXPORT:
        // Only the pointer is kept. The buffer stays the program's and must remain valid for each
        // later import or export; a null one makes those return 0.
        w->xferBuf = static_cast<char*>(mp1);
        w->xferSize = LONGFROMMP(mp2);
        return MRFROMLONG(w->xferBuf != nullptr);
    // Any format is accepted and changes nothing: an import takes every kind of line break, and an
    // export gives LF.
    case MLM_FORMAT: return MRFROMLONG(TRUE);
    case MLM_IMPORT: {
        auto* pipt = static_cast<PIPT>(mp1);
        if (!w->xferBuf || !pipt) return MRFROMLONG(0);
        const ULONG n = std::min(LONGFROMMP(mp2), w->xferSize);
        const LONG at = e->Clamp(*pipt);
        bool endsOnCr = false;
        std::string text;
        text.reserve(n);
        // "ab\r" imported at 0 is stored as "ab\n" and leaves *pipt and crAt at 3. If the next
        // piece is "\ncd" at 3, its LF belongs to that CR and only "cd" is added.
        AppendText(text, w->xferBuf, n, w->crAt == at, &endsOnCr);
        e->Insert(at, text);
        *pipt = at + static_cast<LONG>(text.size());
        w->crAt = endsOnCr ? *pipt : -1;
        // Counts the bytes taken from the buffer, not the characters stored, which can be fewer;
        // the program needs it to find its next piece. *pipt moves by the characters.
        return MRFROMLONG(n);
    }
    case MLM_EXPORT: {
        auto* pipt = static_cast<PIPT>(mp1);
        auto* pcount = static_cast<PULONG>(mp2);
        if (!w->xferBuf || !pipt || !pcount) return MRFROMLONG(0);
        const LONG at = e->Clamp(*pipt);
        // The least of what is asked for, what the buffer holds and what is left. With 100
        // characters, *pipt 90, *pcount 50 and a buffer of 40, 10 bytes are copied, *pipt becomes
        // 100 and *pcount 40. No NUL is added.
        const ULONG n = std::min({*pcount, w->xferSize, static_cast<ULONG>(e->Length() - at)});
        std::memcpy(w->xferBuf, e->Text().data() + at, n);
        *pipt = at + static_cast<LONG>(n);
        *pcount -= n;
        return MRFROMLONG(n);
    }
    case MLM_QUERYTEXTLENGTH: return MRFROMLONG(static_cast<ULONG>(e->Length()));
    case MLM_QUERYLINECOUNT: return MRFROMLONG(static_cast<ULONG>(e->LineCount()));
    case MLM_SETREADONLY: {
        const bool was = e->ReadOnly();
        e->SetReadOnly(LONGFROMMP(mp1) != 0);
        return MRFROMLONG(was);
    }
    case MLM_QUERYREADONLY: return MRFROMLONG(e->ReadOnly());
    case MLM_SETSEL:
        e->Select(static_cast<LONG>(LONGFROMMP(mp1)), static_cast<LONG>(LONGFROMMP(mp2)));
        return MRFROMLONG(TRUE);
    case MLM_QUERYSEL:
        switch (SHORT1FROMMP(mp1)) {
        // Both ends share one result with 16 bits each; the queries below give one position in
        // full.
        case MLFQS_MINMAXSEL: return MRFROM2SHORT(static_cast<USHORT>(e->SelMin()), static_cast<USHORT>(e->SelMax()));
        case MLFQS_MINSEL: return MRFROMLONG(static_cast<ULONG>(e->SelMin()));
        case MLFQS_MAXSEL: return MRFROMLONG(static_cast<ULONG>(e->SelMax()));
        case MLFQS_ANCHORSEL: return MRFROMLONG(static_cast<ULONG>(e->Anchor()));
        case MLFQS_CURSORSEL: return MRFROMLONG(static_cast<ULONG>(e->Cursor()));
        default: return MRFROMLONG(0);
        }
    case MLM_COPY: {
        const LONG n = e->SelMax() - e->SelMin();
        e->CopySelection();
        return MRFROMLONG(static_cast<ULONG>(n));
    }
    case MLM_DELETE: {
        const LONG from = e->Clamp(static_cast<LONG>(LONGFROMMP(mp1)));
        const LONG to = e->Clamp(from + static_cast<LONG>(LONGFROMMP(mp2)));
        e->Erase(from, to);
        // What was really erased: in a text of 10 characters, 5 from position 8 end at 10 and give
        // 2.
        return MRFROMLONG(static_cast<ULONG>(to - from));
    }
    case MLM_INSERT: {
        const char* p = static_cast<const char*>(mp1);
        if (!p) return MRFROMLONG(0);
        // The result below counts characters as stored, so "a\r\nb" gives 3.
        const std::string text = Normalized(p, std::strlen(p));
        e->Type(text);
        return MRFROMLONG(static_cast<ULONG>(text.size()));
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace pm
