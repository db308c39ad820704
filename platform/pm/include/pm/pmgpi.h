// Presentation spaces: painting text in WM_PAINT and font metrics.
#pragma once

#include "pmwin.h"

// Colours for WinFillRect and WinDrawText.
inline constexpr LONG CLR_DEFAULT = -3;
inline constexpr LONG CLR_BACKGROUND = 0;
inline constexpr LONG CLR_WHITE = -2;
inline constexpr LONG CLR_BLACK = -1;
inline constexpr LONG CLR_NEUTRAL = 7;
inline constexpr LONG SYSCLR_WINDOW = -20;
inline constexpr LONG SYSCLR_WINDOWTEXT = -17;

// In WM_PAINT: the space to paint the window with; prclPaint receives the
// area to repaint. Outside WM_PAINT it may only be queried.
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL WinEndPaint(HPS hps);
// A space for queries (font metrics); HWND_DESKTOP gives the desktop's font.
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);

BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor);
// Fills the whole space with the background colour.
BOOL GpiErase(HPS hps);
// cchText -1: up to the NUL. Returns the characters drawn.
LONG WinDrawText(HPS hps, LONG cchText, PCSZ lpchText, PRECTL prcl, LONG clrFore, LONG clrBack,
                 ULONG flCmd);
// Text with its base line starting at the point.
LONG GpiCharStringAt(HPS hps, PPOINTL pptlPoint, LONG lCount, PCSZ pchString);

// The metrics the programs use; sizes in pixels.
struct FONTMETRICS {
    CHAR szFamilyname[32];
    CHAR szFacename[32];
    LONG lMaxAscender;
    LONG lMaxDescender;
    LONG lMaxBaselineExt;  // ascender + descender: one line
    LONG lAveCharWidth;
    LONG lMaxCharInc;
    LONG lEmHeight;
    SHORT sNominalPointSize;  // in tenths of a point
};
typedef FONTMETRICS* PFONTMETRICS;
BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics);

// Makes the fonts of a font file (an OS/2 path) available to the program;
// FALSE when it cannot be read.
BOOL GpiLoadFonts(HAB hab, PCSZ pszFilename);
