// Presentation spaces: painting in WM_PAINT, font metrics, fonts.
#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

#include <cstring>
#include <filesystem>

#include "internal.h"
#include "os2/drives.h"

namespace pm {
namespace {

// Draws text and fills for programs that measure from the bottom left, on top of Qt, which
// measures from the top left. A handle maps to a Space in g_spaces that keeps the window's font
// and height as they were at creation. Only a space begun while t_paint names the same window gets
// a painter; through the others, text can be measured, but drawing calls report success and draw
// nothing. SetPaintContext must therefore come before WinBeginPaint, and WinEndPaint or
// WinReleasePS drops the entry.
struct Space {
    HWND hwnd = 0;
    // Borrowed from the paint context, never deleted here.
    QPainter* painter = nullptr;  // only while painting
    QFont font;
    int height = 0;
};

// Painting happens on the window thread only.
thread_local const PaintContext* t_paint = nullptr;
std::map<HPS, Space> g_spaces;
// Starts at 1, so that 0 can mean failure to the callers.
HPS g_nextSpace = 1;

Space* SpaceOf(HPS hps) {
    auto it = g_spaces.find(hps);
    return it == g_spaces.end() ? nullptr : &it->second;
}

// Flips the y axis. In a window 100 high, yBottom 10 and yTop 30 give a Qt rectangle with top 70
// and height 20.
QRect ToQt(const Space& s, const RECTL& r) {
    return QRect(r.xLeft, s.height - r.yTop, r.xRight - r.xLeft, r.yTop - r.yBottom);
}

// The window colour of the scheme is the palette's colour behind content
// (white by default, as a list box's), not its grey of dialog faces; window
// text goes with it.
QColor ColorOf(const Space& s, LONG c, bool background) {
    // Without a widget, as in a space for the desktop, the application's palette stands in. The
    // background flag matters only to values the switch doesn't name, CLR_DEFAULT among them if it
    // has a value of its own.
    WindowPtr w = Find(s.hwnd);
    const QPalette pal = w && w->widget ? w->widget->palette() : QApplication::palette();
    switch (c) {
    case CLR_WHITE: return Qt::white;
    case CLR_BLACK: return Qt::black;
    case CLR_BACKGROUND:
    case SYSCLR_WINDOW: return pal.color(QPalette::Base);
    case CLR_NEUTRAL:
    case SYSCLR_WINDOWTEXT: return pal.color(QPalette::Text);
    default: return pal.color(background ? QPalette::Base : QPalette::Text);
    }
}

HPS NewSpace(HWND hwnd, QPainter* painter) {
    Space s;
    s.hwnd = hwnd;
    s.painter = painter;
    WindowPtr w = Find(hwnd);
    if (w && w->widget) {
        s.font = w->widget->font();
        s.height = w->widget->height();
    } else {
        s.font = QApplication::font();
    }
    // The counter only goes up, so a released handle isn't soon given to another space.
    const HPS h = g_nextSpace++;
    g_spaces[h] = s;
    return h;
}

}  // namespace

void SetPaintContext(const PaintContext* ctx) { t_paint = ctx; }

}  // namespace pm

using namespace pm;

HPS WinBeginPaint(HWND hwnd, HPS, PRECTL prclPaint) {
    WindowPtr w = Find(hwnd);
    if (!w) return 0;
    // A paint context of another window must not be used, or the drawing would land there.
    QPainter* painter = (t_paint && t_paint->hwnd == hwnd) ? t_paint->painter : nullptr;
    const HPS h = NewSpace(hwnd, painter);
    if (prclPaint) {
        // The update rectangle goes back bottom up: with height 100, a Qt rectangle at y 10 and 20
        // high becomes yBottom 70 and yTop 90. With no paint context the whole window is reported.
        const Space& s = g_spaces[h];
        if (t_paint && t_paint->hwnd == hwnd) {
            const QRect r = t_paint->rect;
            *prclPaint = RECTL{r.x(), s.height - r.y() - r.height(), r.x() + r.width(), s.height - r.y()};
        } else {
            *prclPaint = RECTL{0, 0, w->widget ? w->widget->width() : 0, s.height};
        }
    }
    // Drawing must use the font that WinDrawText measures with, or extents and output would
    // differ.
    if (painter) painter->setFont(g_spaces[h].font);
    return h;
}

BOOL WinEndPaint(HPS hps) { return g_spaces.erase(hps) ? TRUE : FALSE; }

HPS WinGetPS(HWND hwnd) {
    if (hwnd != HWND_DESKTOP && !Find(hwnd)) return 0;
    return NewSpace(hwnd == HWND_DESKTOP ? 0 : hwnd, nullptr);
}

BOOL WinReleasePS(HPS hps) { return g_spaces.erase(hps) ? TRUE : FALSE; }

BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor) {
    Space* s = SpaceOf(hps);
    if (!s || !prcl) return FALSE;
    if (s->painter) s->painter->fillRect(ToQt(*s, *prcl), ColorOf(*s, lColor, true));
    return TRUE;
}

BOOL GpiErase(HPS hps) {
    Space* s = SpaceOf(hps);
    if (!s) return FALSE;
    if (s->painter) s->painter->fillRect(s->painter->viewport(), ColorOf(*s, CLR_BACKGROUND, true));
    return TRUE;
}

LONG WinDrawText(HPS hps, LONG cchText, PCSZ lpchText, PRECTL prcl, LONG clrFore, LONG clrBack, ULONG flCmd) {
    Space* s = SpaceOf(hps);
    if (!s || !lpchText || !prcl) return 0;
    // A negative count means the string ends at its NUL; otherwise the text need not be
    // terminated.
    const size_t n = cchText < 0 ? std::strlen(lpchText) : static_cast<size_t>(cchText);
    const QString text = QString::fromLatin1(lpchText, static_cast<qsizetype>(n));
    const QRect r = ToQt(*s, *prcl);
    int flags = Qt::AlignLeft;
    if (flCmd & DT_CENTER) flags = Qt::AlignHCenter;
    // DT_RIGHT wins if DT_CENTER is set too, and DT_VCENTER wins over DT_BOTTOM.
    if (flCmd & DT_RIGHT) flags = Qt::AlignRight;
    if (flCmd & DT_VCENTER) flags |= Qt::AlignVCenter;
    else if (flCmd & DT_BOTTOM) flags |= Qt::AlignBottom;
    else flags |= Qt::AlignTop;
    if (flCmd & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    // Measuring overwrites the caller's rectangle with the box the text would fill and returns
    // before anything is drawn, so it works without a painter.
    if (flCmd & DT_QUERYEXTENT) {
        const QRect used = QFontMetrics(s->font).boundingRect(r, flags, text);
        *prcl = RECTL{used.x(), s->height - used.y() - used.height(), used.x() + used.width(), s->height - used.y()};
        return static_cast<LONG>(n);
    }
    if (s->painter) {
        if (flCmd & DT_ERASERECT) s->painter->fillRect(r, ColorOf(*s, clrBack, true));
        s->painter->setPen(ColorOf(*s, clrFore, false));
        s->painter->drawText(r, flags, text);
    }
    return static_cast<LONG>(n);
}

LONG GpiCharStringAt(HPS hps, PPOINTL pptlPoint, LONG lCount, PCSZ pchString) {
    Space* s = SpaceOf(hps);
    if (!s || !pptlPoint || !pchString || lCount < 0) return 0;
    if (s->painter) {
        s->painter->setPen(ColorOf(*s, CLR_DEFAULT, false));
        // The point is the start of the base line.
        s->painter->drawText(QPoint(pptlPoint->x, s->height - pptlPoint->y),
                             QString::fromLatin1(pchString, static_cast<qsizetype>(lCount)));
    }
    return 1;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics) {
    Space* s = SpaceOf(hps);
    if (!s || !pfmMetrics || lMetricsLength <= 0) return FALSE;
    const QFontMetrics fm(s->font);
    FONTMETRICS m{};
    // The struct starts zeroed and one byte less than the array is copied, so a name that is too
    // long is cut but still terminated.
    std::strncpy(m.szFamilyname, s->font.family().toLatin1().constData(), sizeof m.szFamilyname - 1);
    std::strncpy(m.szFacename, s->font.family().toLatin1().constData(), sizeof m.szFacename - 1);
    m.lMaxAscender = fm.ascent();
    m.lMaxDescender = fm.descent();
    m.lMaxBaselineExt = fm.height();
    m.lAveCharWidth = fm.averageCharWidth();
    m.lMaxCharInc = fm.maxWidth();
    m.lEmHeight = fm.ascent();
    m.sNominalPointSize = static_cast<SHORT>(s->font.pointSize() * 10);
    // A caller with a shorter structure gets just the leading fields that fit; a longer one keeps
    // its extra bytes untouched.
    std::memcpy(pfmMetrics, &m, std::min<size_t>(sizeof m, static_cast<size_t>(lMetricsLength)));
    return TRUE;
}

BOOL GpiLoadFonts(HAB, PCSZ pszFilename) {
    if (!pszFilename) return FALSE;
    const std::string host = os2::HostPath(pszFilename);
    std::error_code ec;
    // The error_code overload makes a bad path return FALSE instead of throwing.
    if (host.empty() || !std::filesystem::is_regular_file(host, ec)) return FALSE;
    return QFontDatabase::addApplicationFont(QString::fromStdString(host)) >= 0;
}
