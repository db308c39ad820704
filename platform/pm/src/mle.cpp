// Multi-line edits on the toolkit's plain text editor. Positions (IPT) are the
// document's: a line break is one character.
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cstring>

#include "internal.h"

namespace pm {
namespace {

QPlainTextEdit* MleOf(const WindowPtr& w) {
    return w && w->kind == Kind::Mle ? qobject_cast<QPlainTextEdit*>(w->widget.data()) : nullptr;
}

LONG Length(QPlainTextEdit* e) { return std::max(0, e->document()->characterCount() - 1); }

LONG Clamp(QPlainTextEdit* e, LONG ipt) { return std::clamp<LONG>(ipt, 0, Length(e)); }

// Bytes to characters: CR LF, LF and CR each one line break; a NUL cannot be
// shown and is left out. endsOnCr: the bytes end with a CR whose LF may come
// in the next piece.
QString FromBytes(const char* p, size_t n, bool skipFirstLf, bool* endsOnCr) {
    QString out;
    out.reserve(static_cast<qsizetype>(n));
    size_t i = skipFirstLf && n > 0 && p[0] == '\n' ? 1 : 0;
    if (endsOnCr) *endsOnCr = false;
    for (; i < n; ++i) {
        const unsigned char ch = static_cast<unsigned char>(p[i]);
        if (ch == '\r') {
            out += QLatin1Char('\n');
            if (i + 1 < n && p[i + 1] == '\n') ++i;
            else if (i + 1 == n && endsOnCr) *endsOnCr = true;
        } else if (ch != 0) {
            out += QChar(ch);
        }
    }
    return out;
}


void SetReadOnly(QPlainTextEdit* e, bool on) {
    e->setReadOnly(on);
    // Read-only text can still be selected from the keyboard, to be copied.
    if (on) e->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

}  // namespace

QWidget* MakeMle(const WindowPtr& w, QWidget* parent) {
    auto* e = new QPlainTextEdit(parent);
    e->setLineWrapMode((w->style & MLS_WORDWRAP) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    e->setVerticalScrollBarPolicy((w->style & MLS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    e->setHorizontalScrollBarPolicy((w->style & MLS_HSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if (!(w->style & MLS_BORDER)) e->setFrameShape(QFrame::NoFrame);
    e->setTabChangesFocus((w->style & (MLS_IGNORETAB | MLS_READONLY)) != 0);
    e->setPlainText(QString::fromLatin1(w->text.c_str()));
    SetReadOnly(e, (w->style & MLS_READONLY) != 0);
    const HWND hwnd = w->hwnd;
    QObject::connect(e->document(), &QTextDocument::contentsChanged, [hwnd] { NotifyOwner(hwnd, MLN_CHANGE); });
    NotifyFocus(e, hwnd, MLN_SETFOCUS, MLN_KILLFOCUS);
    return e;
}

std::string MleText(const WindowPtr& w) {
    QPlainTextEdit* e = MleOf(w);
    return e ? Bytes(e->toPlainText()) : std::string();
}

void SetMleText(const WindowPtr& w, const std::string& text) {
    if (QPlainTextEdit* e = MleOf(w)) {
        e->setPlainText(FromBytes(text.data(), text.size(), false, nullptr));
        w->crAt = -1;
    }
}

MRESULT MleProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    WindowPtr w = Find(hwnd);
    QPlainTextEdit* e = MleOf(w);
    if (!e) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case MLM_SETIMPORTEXPORT:
        w->xferBuf = static_cast<char*>(mp1);
        w->xferSize = LONGFROMMP(mp2);
        return MRFROMLONG(w->xferBuf != nullptr);
    case MLM_FORMAT: return MRFROMLONG(TRUE);
    case MLM_IMPORT: {
        auto* pipt = static_cast<PIPT>(mp1);
        if (!w->xferBuf || !pipt) return MRFROMLONG(0);
        const ULONG n = std::min(LONGFROMMP(mp2), w->xferSize);
        const LONG at = Clamp(e, *pipt);
        bool endsOnCr = false;
        const QString text = FromBytes(w->xferBuf, n, w->crAt == at, &endsOnCr);
        QTextCursor c(e->document());
        c.setPosition(at);
        c.insertText(text);
        *pipt = at + static_cast<LONG>(text.size());
        w->crAt = endsOnCr ? *pipt : -1;
        return MRFROMLONG(n);
    }
    case MLM_EXPORT: {
        auto* pipt = static_cast<PIPT>(mp1);
        auto* pcount = static_cast<PULONG>(mp2);
        if (!w->xferBuf || !pipt || !pcount) return MRFROMLONG(0);
        const LONG at = Clamp(e, *pipt);
        const QString all = e->toPlainText();
        const ULONG n = std::min({*pcount, w->xferSize, static_cast<ULONG>(all.size() - at)});
        const std::string bytes = Bytes(all.mid(at, static_cast<qsizetype>(n)));
        std::memcpy(w->xferBuf, bytes.data(), bytes.size());
        *pipt = at + static_cast<LONG>(n);
        *pcount -= n;
        return MRFROMLONG(n);
    }
    case MLM_QUERYTEXTLENGTH: return MRFROMLONG(static_cast<ULONG>(Length(e)));
    case MLM_QUERYLINECOUNT: return MRFROMLONG(static_cast<ULONG>(e->document()->blockCount()));
    case MLM_SETREADONLY: {
        const bool was = e->isReadOnly();
        SetReadOnly(e, LONGFROMMP(mp1) != 0);
        return MRFROMLONG(was);
    }
    case MLM_QUERYREADONLY: return MRFROMLONG(e->isReadOnly());
    case MLM_SETSEL: {
        QTextCursor c(e->document());
        c.setPosition(Clamp(e, static_cast<LONG>(LONGFROMMP(mp1))));
        c.setPosition(Clamp(e, static_cast<LONG>(LONGFROMMP(mp2))), QTextCursor::KeepAnchor);
        e->setTextCursor(c);
        return MRFROMLONG(TRUE);
    }
    case MLM_QUERYSEL: {
        const QTextCursor c = e->textCursor();
        switch (SHORT1FROMMP(mp1)) {
        case MLFQS_MINMAXSEL:
            return MRFROM2SHORT(static_cast<USHORT>(c.selectionStart()), static_cast<USHORT>(c.selectionEnd()));
        case MLFQS_MINSEL: return MRFROMLONG(static_cast<ULONG>(c.selectionStart()));
        case MLFQS_MAXSEL: return MRFROMLONG(static_cast<ULONG>(c.selectionEnd()));
        case MLFQS_ANCHORSEL: return MRFROMLONG(static_cast<ULONG>(c.anchor()));
        case MLFQS_CURSORSEL: return MRFROMLONG(static_cast<ULONG>(c.position()));
        default: return MRFROMLONG(0);
        }
    }
    case MLM_COPY: {
        const QTextCursor c = e->textCursor();
        if (!c.hasSelection()) return MRFROMLONG(0);
        e->copy();
        return MRFROMLONG(static_cast<ULONG>(c.selectionEnd() - c.selectionStart()));
    }
    case MLM_DELETE: {
        const LONG from = Clamp(e, static_cast<LONG>(LONGFROMMP(mp1)));
        const LONG to = Clamp(e, from + static_cast<LONG>(LONGFROMMP(mp2)));
        QTextCursor c(e->document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        return MRFROMLONG(static_cast<ULONG>(to - from));
    }
    case MLM_INSERT: {
        const char* p = static_cast<const char*>(mp1);
        if (!p) return MRFROMLONG(0);
        const QString text = FromBytes(p, std::strlen(p), false, nullptr);
        QTextCursor c = e->textCursor();
        c.insertText(text);
        e->setTextCursor(c);
        return MRFROMLONG(static_cast<ULONG>(text.size()));
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

}  // namespace pm
