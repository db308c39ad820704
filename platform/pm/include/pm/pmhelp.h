// The help manager: a help instance shows panels of a help library, chosen
// through the program's help table.
//
// The help table (a resource, pmres.h) names for each application window
// (a frame or a dialog, by window id) a help subtable and an extended-help
// panel; the subtable maps item ids (menu items, controls, message-box ids)
// to panels. F1, a Help button (BS_HELP), a MIS_HELP menu item and the Help
// button of a message box all ask for the panel of their item in the active
// window's subtable, else for that window's extended-help panel.
//
// The help library is plain text: a line ".panel <id> <title>" starts a
// panel, the lines after it up to the next such line are its text (an empty
// line separates paragraphs); lines before the first panel are ignored. The
// library named in HELPINIT is the text registered under that name with
// PmRegisterHelpLibrary, else the file of that name in a directory of the
// environment variable HELP (host paths separated by ':' or ';'), beside the
// program, or in the current directory.
#pragma once

#include "pmwin.h"

struct HELPTABLE;  // a help table resource, pmres.h
typedef HELPTABLE* PHELPTABLE;
// The help table of the given resource id, for HELPINIT.phtHelpTable.
inline PHELPTABLE PHELPTABLE_FROMID(USHORT id) {
    return reinterpret_cast<PHELPTABLE>(static_cast<std::uintptr_t>(0xFFFF0000u | id));
}

inline constexpr LONG CMIC_HIDE_PANEL_ID = 0x0000;
inline constexpr LONG CMIC_SHOW_PANEL_ID = 0x0001;
inline constexpr LONG CMIC_TOGGLE_PANEL_ID = 0x0002;

struct HELPINIT {
    ULONG cb;
    ULONG ulReturnCode;          // out: 0, or the HMERR_* that kept the instance from working
    PSZ pszTutorialName;
    PHELPTABLE phtHelpTable;
    HMODULE hmodHelpTableModule;
    HMODULE hmodAccelActionBarModule;
    ULONG idAccelTable;
    ULONG idActionBar;
    PSZ pszHelpWindowTitle;
    ULONG fShowPanelId;          // CMIC_*
    PSZ pszHelpLibraryName;
};
typedef HELPINIT* PHELPINIT;

// The instance is a window that takes the HM_* messages below. Gives 0 when
// no instance can be made; else check hinit.ulReturnCode (a help library or
// help table that cannot be found gives a non-zero code).
HWND WinCreateHelpInstance(HAB hab, PHELPINIT phinitHMInitStructure);
BOOL WinDestroyHelpInstance(HWND hwndHelpInstance);
// Makes the instance answer the help requests of the frame and of its
// dialogs and message boxes; hwndHelpInstance 0 removes the association.
BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp);
HWND WinQueryHelpInstance(HWND hwndApp);

// Messages to the instance.
inline constexpr ULONG HM_DISMISS_WINDOW = 0x0221;
inline constexpr ULONG HM_DISPLAY_HELP = 0x0222;   // mp1 panel id (0: the help-on-help panel), mp2 HM_RESOURCEID
inline constexpr ULONG HM_EXT_HELP = 0x0223;       // extended help of the active window
inline constexpr ULONG HM_HELP_INDEX = 0x022A;     // the index of the library's panels
inline constexpr ULONG HM_HELP_CONTENTS = 0x022B;  // the library's panels in order
inline constexpr ULONG HM_KEYS_HELP = 0x022C;      // the panel the active window answers to HM_QUERY_KEYS_HELP
// Messages from the instance to the application's client window.
inline constexpr ULONG HM_ERROR = 0x022E;          // mp1 HMERR_* code
inline constexpr ULONG HM_QUERY_KEYS_HELP = 0x0230;// answer: the keys-help panel id

inline constexpr ULONG HM_RESOURCEID = 0;
inline constexpr ULONG HM_PANELNAME = 1;

inline constexpr ULONG HMERR_NO_FRAME_WND_IN_CHAIN = 0x00001001;
inline constexpr ULONG HMERR_INVALID_ASSOC_APP_WND = 0x00001002;
inline constexpr ULONG HMERR_LOAD_DLL = 0x00001003;
inline constexpr ULONG HMERR_NO_HELP_TABLE = 0x00001004;  // no help table of that id
inline constexpr ULONG HMERR_NO_MEMORY = 0x00001005;
inline constexpr ULONG HMERR_OPEN_LIB_FILE = 0x00001007;  // the help library cannot be found or read
inline constexpr ULONG HMERR_PANEL_NOT_FOUND = 0x0000100A;
